/*
 * Turns names read from a volume into single path components, finds free names in a folder, and
 * sets time stamps. SafeComponent underlies the rest: SafeChild joins its result to a folder, and
 * UniqueChild adds numbered suffixes until symlink_status finds no entry. SetFileTimes passes
 * utimensat UTIME_OMIT for any time it is not given. LocalTimeToUnix reads a recorded date through
 * mktime.
 */
#include "core/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace tarnwick {

std::string SafeComponent(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        // NUL is covered by the b < 0x20 test.
        out.push_back((c == '/' || b < 0x20 || b == 0x7F) ? '_' : c);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty() || out == "." || out == "..") return "_";
    // Stay below the usual 255-byte name limit without splitting a UTF-8 sequence.
    if (out.size() > 240) {
        std::size_t cut = 240;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::filesystem::path SafeChild(const std::filesystem::path& folder, const std::string& name) {
    return folder / SafeComponent(name);
}

std::filesystem::path UniqueChild(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path first = SafeChild(folder, name);
    // A name is taken by any entry, a dangling link included: writing through
    // a link would create its target, which may lie outside the folder.
    auto taken = [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    };
    if (!taken(first)) return first;
    // The std::filesystem split: "report.txt" gives "report (1).txt", and "archive.tar.gz" gives
    // "archive.tar (1).gz".
    std::string stem = first.stem().string();
    std::string ext = first.extension().string();
    // No upper bound; the loop ends only when it finds a free name.
    for (int n = 1;; ++n) {
        std::filesystem::path next = folder / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!taken(next)) return next;
    }
}

bool SetFileTimes(const std::filesystem::path& path, std::optional<FileTime> access,
                  std::optional<FileTime> modification) {
    timespec times[2];
    auto fill = [](timespec& ts, const std::optional<FileTime>& t) {
        if (t) {
            ts.tv_sec = static_cast<time_t>(t->seconds);
            ts.tv_nsec = static_cast<long>(t->nanoseconds);
        } else {
            ts.tv_sec = 0;
            // With UTIME_OMIT the time stays as it is and tv_sec is ignored.
            ts.tv_nsec = UTIME_OMIT;
        }
    };
    fill(times[0], access);
    fill(times[1], modification);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::optional<std::int64_t> LocalTimeToUnix(int year, int month, int day, int hour, int minute,
                                            int second) {
    // Only ranges are checked: a second of 60 or 61 passes for leap seconds, and 31 February
    // passes here and is rolled into March by mktime.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 61)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // -1 is also a real result (one second before the epoch in UTC), so it is accepted for years
    // next to the epoch.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

}  // namespace tarnwick
