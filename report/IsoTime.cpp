/*
 * Formats and converts EntryTime values. CivilFromSeconds splits a second count into proleptic
 * Gregorian fields. IsoTime first shifts by an offset zone's minutes, so the text shows the
 * recorded wall clock, then adds a fraction and a zone suffix. UnixSeconds reads local wall-clock
 * times back into instants through LocalTimeToUnix.
 */
#include "report/IsoTime.h"

#include <cstdio>
#include <ctime>

#include "core/OutputFiles.h"

namespace tarnwick {
namespace {

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
};

Civil CivilFromSeconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Turns truncation into floor division: -1 gives days -1 and rest 86399, which is
    // 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Inverse of DaysFromCivil (proleptic Gregorian calendar).
    days += 719468;
    // Each era is 400 years of 146097 days; subtracting 146096 makes the division floor for
    // negative days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Civil c{};
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February; those months belong to
    // the next year, hence the +1.
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

}  // namespace

std::string IsoTime(const EntryTime& time) {
    std::int64_t wall = time.seconds;
    // Shifts the seconds so the digits show the wall clock at that offset: 0 seconds at +60
    // minutes print "1970-01-01T01:00:00+01:00".
    if (time.zone == EntryTime::Zone::Offset) wall += std::int64_t{time.offsetMinutes} * 60;
    const Civil c = CivilFromSeconds(wall);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
    std::string out = text;
    // Nanoseconds outside 1..999999999 print no fraction. Trailing zeros are dropped, so 250000000
    // gives ".25"; a nonzero digit always stops the loop before the '.'.
    if (time.nanoseconds > 0 && time.nanoseconds < 1000000000) {
        std::snprintf(text, sizeof text, ".%09d", static_cast<int>(time.nanoseconds));
        std::string fraction = text;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    switch (time.zone) {
        case EntryTime::Zone::Utc:
            out += 'Z';
            break;
        case EntryTime::Zone::Offset: {
            // The sign is written separately, so -90 minutes gives "-01:30".
            const int minutes = time.offsetMinutes < 0 ? -time.offsetMinutes : time.offsetMinutes;
            std::snprintf(text, sizeof text, "%c%02d:%02d", time.offsetMinutes < 0 ? '-' : '+',
                          minutes / 60, minutes % 60);
            out += text;
            break;
        }
        case EntryTime::Zone::Local:
            break;
    }
    return out;
}

const char* ZoneName(EntryTime::Zone zone) {
    switch (zone) {
        case EntryTime::Zone::Utc:
            return "utc";
        case EntryTime::Zone::Offset:
            return "offset";
        case EntryTime::Zone::Local:
            return "local";
    }
    return "utc";
}

std::optional<std::int64_t> UnixSeconds(const EntryTime& time) {
    // UTC and offset times are already instants; the offset only changes how they are printed.
    if (time.zone != EntryTime::Zone::Local) return time.seconds;
    const Civil c = CivilFromSeconds(time.seconds);
    // Years outside 1900 to 9999 give nullopt, which the body file writes as 0.
    if (c.year < 1900 || c.year > 9999) return std::nullopt;
    return LocalTimeToUnix(static_cast<int>(c.year), c.month, c.day, c.hour, c.minute, c.second);
}

std::string IsoNow() {
    EntryTime now;
    now.seconds = static_cast<std::int64_t>(std::time(nullptr));
    return IsoTime(now);
}

}  // namespace tarnwick
