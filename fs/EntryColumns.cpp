/*
 * Builds the texts of a file listing's columns: sizes scaled to KB, MB or GB with two decimals,
 * DOS and Unix times as MM/DD/YYYY on a twelve-hour clock, and attribute letters. It also converts
 * a DOS date and time to a Unix time, rejecting impossible fields. Sizes below 2^53 bytes and Unix
 * times are formatted by hand; larger sizes and DOS times go through Format.
 */
#include "fs/EntryColumns.h"

#include <ctime>

#include "core/OutputFiles.h"
#include "core/Text.h"

namespace tarnwick {

namespace {
// `size` / 2^`shift` with two decimals and `unit`, rounded as printf's "%.2f"
// rounds the exactly held quotient (halves to even), without its cost:
// listings format one size per file.
std::string Hundredths(std::uint64_t size, int shift, const char* unit) {
    // size * 100 / 2^shift, as size * 25 / 2^(shift - 2).
    const std::uint64_t scaled = size * 25;
    // This is half the divisor 2^(shift - 2). size * 25 cannot overflow, because callers pass
    // sizes below 2^53.
    const std::uint64_t half = std::uint64_t{1} << (shift - 3);
    std::uint64_t q = scaled >> (shift - 2);
    const std::uint64_t r = scaled & ((half << 1) - 1);
    // Rounds half to even. For 1152 with shift 10, scaled is 28800, q is 112 and r equals half
    // (128), so q stays even and the text is 1.12 KB. For 1536, q is 150 and r is 0, giving 1.50
    // KB.
    if (r > half || (r == half && (q & 1))) ++q;
    std::string out = std::to_string(q / 100);
    out.push_back('.');
    // q counts hundredths, so the tens and units of q % 100 are the two decimals.
    out.push_back(static_cast<char>('0' + q % 100 / 10));
    out.push_back(static_cast<char>('0' + q % 10));
    out += unit;
    return out;
}
}  // namespace

std::string FormatEntrySize(std::uint64_t size) {
    // Below 2^53 bytes a double holds the size and its quotients exactly.
    if (size < 1024) return std::to_string(size) + " Bytes";
    if (size < (std::uint64_t{1} << 20)) return Hundredths(size, 10, " KB");
    if (size < (std::uint64_t{1} << 30)) return Hundredths(size, 20, " MB");
    if (size < (std::uint64_t{1} << 53)) return Hundredths(size, 30, " GB");
    double s = static_cast<double>(size);
    if (s / 1073741824.0 >= 1) return Format("%.2f GB", s / 1073741824.0);
    if (s / 1048576.0 >= 1) return Format("%.2f MB", s / 1048576.0);
    if (s / 1024.0 >= 1) return Format("%.2f KB", s / 1024.0);
    return Format("%lld Bytes", static_cast<long long>(size));
}

std::string FormatDosDateTime(std::uint16_t date, std::uint16_t time) {
    // Date bits 9-15 are years since 1980, bits 5-8 the month and bits 0-4 the day; time bits
    // 11-15 are the hour and bits 5-10 the minute.
    int month = (date >> 5) & 0x0F;
    int day = date & 0x1F;
    int year = 1980 + (date >> 9);
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    // Hours 0 to 12 read AM, so 12:30 shows as 12:30 AM and 15:05 as 03:05 PM.
    if (hour <= 12) return Format("%02d/%02d/%d  %02d:%02d AM", month, day, year, hour, minute);
    return Format("%02d/%02d/%d  %02d:%02d PM", month, day, year, hour - 12, minute);
}

std::string FormatLocalDateTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A time that localtime_r cannot convert yields the empty string.
    if (!localtime_r(&t, &tm)) return std::string();
    // Hours above 12 are afternoon hours, as the DOS times show them.
    int hour = tm.tm_hour;
    const char* half = "AM";
    if (hour > 12) {
        hour -= 12;
        half = "PM";
    }
    // Built by hand: listings format three per file.
    std::string out;
    out.reserve(24);
    // Writes two zero-padded digits of v; month, day, hour and minute all stay below 100.
    auto two = [&out](int v) {
        out.push_back(static_cast<char>('0' + v / 10 % 10));
        out.push_back(static_cast<char>('0' + v % 10));
    };
    two(tm.tm_mon + 1);
    out.push_back('/');
    two(tm.tm_mday);
    out.push_back('/');
    out += std::to_string(tm.tm_year + 1900);
    out += "  ";
    two(hour);
    out.push_back(':');
    two(tm.tm_min);
    out.push_back(' ');
    out += half;
    return out;
}

std::string FormatAttributes(std::uint8_t attributes) {
    std::string text;
    // Read-only, hidden, system and archive; bits 0x08 and 0x10 give no letter.
    if (attributes & 0x01) text += "-R";
    if (attributes & 0x02) text += "-H";
    if (attributes & 0x04) text += "-S";
    if (attributes & 0x20) text += "-A";
    return text;
}

std::optional<std::int64_t> DosTimeToUnix(std::uint16_t date, std::uint16_t time) {
    int day = date & 0x1F;
    int month = (date >> 5) & 0x0F;
    int year = 1980 + (date >> 9);
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    // The field counts two-second steps, so it can hold 0 to 62; 60 and 62 fail the check below.
    int second = (time & 0x1F) * 2;
    if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return LocalTimeToUnix(year, month, day, hour, minute, second);
}

}  // namespace tarnwick
