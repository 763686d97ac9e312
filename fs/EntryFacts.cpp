/*
 * Turns calendar dates and times into EntryTime values. DaysFromCivil counts days from the epoch
 * using years that start in March and 400-year eras. WallClockTime checks each field before
 * combining them into seconds, shifting by a recorded UTC offset. DosTime unpacks the FAT bit
 * fields and adds the hundredths byte.
 */
#include "fs/EntryFacts.h"

namespace tarnwick {

std::int64_t DaysFromCivil(int year, int month, int day) {
    // Counting years from March puts the leap day at the year's end, so January and February
    // belong to the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    // Floor division, so negative years fall into the era below.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    // Gives the days before the month in the March-based year: mp 1 (April) yields 155 / 5 = 31.
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 contributes
    // 584388 and doe is 135080, together 719468, so the result is 0.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

std::optional<EntryTime> WallClockTime(int year, int month, int day, int hour, int minute,
                                       int second, std::int32_t nanoseconds, EntryTime::Zone zone,
                                       std::int32_t offsetMinutes) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February has 29 days only in leap years, so 1900-02-29 is rejected and 2000-02-29 accepted.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    EntryTime t;
    t.zone = zone;
    t.seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    t.nanoseconds = nanoseconds;
    if (zone == EntryTime::Zone::Offset) {
        t.offsetMinutes = offsetMinutes;
        // The offset is in minutes east of UTC and is subtracted: 10:00 recorded at +60 becomes
        // 09:00 UTC.
        t.seconds -= static_cast<std::int64_t>(offsetMinutes) * 60;
    }
    return t;
}

std::optional<EntryTime> DosTime(std::uint16_t date, std::uint16_t time, int tenMs) {
    if (date == 0) return std::nullopt;
    // Up to 199 tens of milliseconds: the odd second the two-second field drops.
    const int extra = tenMs >= 0 && tenMs <= 199 ? tenMs : 0;
    // Whole hundreds of tenMs add seconds and the rest becomes nanoseconds: a seconds field of 5
    // with tenMs 150 gives second 11 and 500000000 ns.
    return WallClockTime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11,
                         (time >> 5) & 0x3F, (time & 0x1F) * 2 + extra / 100,
                         (extra % 100) * 10'000'000, EntryTime::Zone::Local);
}

}  // namespace tarnwick
