/*
 * Decodes a 32-bit exFAT timestamp into calendar parts and rejects impossible dates. It turns the
 * rest into a FileTime, through the UTC offset when its valid bit is set and through
 * LocalTimeToUnix otherwise. The column texts are handed to the shared FAT-family formatters.
 */
#include "fs/exfat/ExFatTimes.h"

#include "core/Text.h"
#include "fs/EntryColumns.h"

namespace tarnwick::exfat {

DateTimeParts SplitTimestamp(std::uint32_t timestamp) {
    DateTimeParts p;
    // Seconds are stored in 2-second units, so 5 bits give 0 to 62; IsValidDateTime turns down 60
    // and 62.
    p.second = static_cast<int>(timestamp & 0x1F) * 2;
    p.minute = static_cast<int>((timestamp >> 5) & 0x3F);
    p.hour = static_cast<int>((timestamp >> 11) & 0x1F);
    p.day = static_cast<int>((timestamp >> 16) & 0x1F);
    p.month = static_cast<int>((timestamp >> 21) & 0x0F);
    // Seven year bits give 1980 to 2107.
    p.year = 1980 + static_cast<int>((timestamp >> 25) & 0x7F);
    return p;
}

bool IsValidDateTime(const DateTimeParts& p) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month 0 or 13 to 15 and day 0 fail here; hours 24 to 31 and minutes 60 to 63, which the bit
    // fields allow, fail below.
    if (p.month < 1 || p.month > 12 || p.day < 1) return false;
    // 2000 is a leap year, 2100 is not.
    bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    int days = kDays[p.month - 1] + (p.month == 2 && leap ? 1 : 0);
    return p.day <= days && p.hour <= 23 && p.minute <= 59 && p.second <= 59;
}

std::optional<FileTime> TimestampToFileTime(std::uint32_t timestamp, std::uint8_t tenMs,
                                            std::uint8_t utcOffset) {
    DateTimeParts p = SplitTimestamp(timestamp);
    if (!IsValidDateTime(p)) return std::nullopt;
    std::int64_t seconds = 0;
    if (utcOffset & 0x80) {
        // Seven-bit signed count of 15-minute steps east of UTC.
        int steps = utcOffset & 0x7F;
        if (steps >= 64) steps -= 128;
        // Days since the epoch from the civil date (no time zone involved).
        int y = p.year - (p.month <= 2 ? 1 : 0);
        int era = y / 400;
        int yoe = y - era * 400;
        int mp = (p.month + 9) % 12;
        int doy = (153 * mp + 2) / 5 + p.day - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
        seconds = days * 86400 + p.hour * 3600 + p.minute * 60 + p.second -
                  static_cast<std::int64_t>(steps) * 15 * 60;
    } else {
        std::optional<std::int64_t> local =
            LocalTimeToUnix(p.year, p.month, p.day, p.hour, p.minute, p.second);
        if (!local) return std::nullopt;
        seconds = *local;
    }
    FileTime t;
    // Increments above 199 (two seconds) are ignored. For example, 150 adds 1 second and
    // 500,000,000 ns.
    int extra = tenMs <= 199 ? tenMs : 0;
    t.seconds = seconds + extra / 100;
    t.nanoseconds = static_cast<std::int64_t>(extra % 100) * 10'000'000;
    return t;
}

// exFAT timestamps hold a DOS date and time: the column texts are FAT's.
std::string FormatDateTime(std::uint32_t timestamp) {
    return FormatDosDateTime(static_cast<std::uint16_t>(timestamp >> 16),
                             static_cast<std::uint16_t>(timestamp & 0xFFFF));
}

std::string FormatAttributes(std::uint8_t attributes) {
    return tarnwick::FormatAttributes(attributes);
}

std::string FormatSize(std::uint64_t size) {
    return FormatEntrySize(size);
}

}  // namespace tarnwick::exfat
