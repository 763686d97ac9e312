// What a listing for other programs needs of an entry beside its display
// texts: its time stamps as the volume records them, its identity on the
// volume, and its raw attribute bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

struct EntryTime {
    enum class Zone : std::uint8_t {
        Utc,     // an instant (ext, HFS+, NTFS)
        Offset,  // a wall-clock time with the UTC offset it was recorded in (exFAT)
        Local,   // a wall-clock time of an unknown zone (FAT; exFAT without an offset)
    };
    // Utc and Offset: seconds since 1970-01-01 00:00 UTC of the instant.
    // Local: the wall-clock time counted as if it were UTC.
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    Zone zone = Zone::Utc;
    std::int32_t offsetMinutes = 0;  // Offset: minutes east of UTC
};

struct EntryTimes {
    std::optional<EntryTime> created;
    std::optional<EntryTime> accessed;
    std::optional<EntryTime> modified;
    std::optional<EntryTime> changed;  // metadata change (ext ctime, HFS+ attributeModDate)
};

// Where the entry lives on its volume, by the volume's own numbering.
struct EntryIdentity {
    std::string kind;  // "cluster" (first cluster), "inode", "catalog id", "MFT record"
    std::uint64_t number = 0;
};

struct EntryAttributeBits {
    std::optional<std::uint32_t> dos;   // FAT, exFAT and NTFS attribute bits
    std::optional<std::uint32_t> mode;  // POSIX file type and permission bits (ext, HFS+)
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
};

// Days from 1970-01-01 to a proleptic Gregorian date (no time zone involved).
std::int64_t DaysFromCivil(int year, int month, int day);

// A wall-clock time as an EntryTime of `zone` (for Offset, `offsetMinutes`
// east of UTC); nullopt for an impossible date or time.
std::optional<EntryTime> WallClockTime(int year, int month, int day, int hour, int minute,
                                       int second, std::int32_t nanoseconds, EntryTime::Zone zone,
                                       std::int32_t offsetMinutes = 0);

// A DOS date and time (FAT, exFAT) with its 10 ms increments, as a local
// wall-clock time; nullopt for a zero or impossible date.
std::optional<EntryTime> DosTime(std::uint16_t date, std::uint16_t time, int tenMs = 0);

}  // namespace tarnwick
