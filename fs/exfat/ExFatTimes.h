// exFAT time stamps and the file-list column texts built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/OutputFiles.h"

namespace tarnwick::exfat {

// A 32-bit exFAT timestamp: DOS time in the low half, DOS date in the high half.
struct DateTimeParts {
    int year = 1980;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
DateTimeParts SplitTimestamp(std::uint32_t timestamp);

// True when the parts name a real calendar date and time of day.
bool IsValidDateTime(const DateTimeParts& parts);

// The instant a timestamp records. With a valid UTC offset (bit 7 set) the
// offset says which zone the local time was in; without one the time is read
// as local time, as operating systems do. `tenMs` adds the 10 ms increment.
// Nothing for an impossible date.
std::optional<FileTime> TimestampToFileTime(std::uint32_t timestamp, std::uint8_t tenMs,
                                            std::uint8_t utcOffset);

// "MM/DD/YYYY  hh:mm AM" (hours 0-12) or "... PM" (hours 13-23, less 12).
std::string FormatDateTime(std::uint32_t timestamp);
// "-R", "-H", "-S", "-A" for the bits 0x01, 0x02, 0x04, 0x20.
std::string FormatAttributes(std::uint8_t attributes);
// "%.2f GB", "%.2f MB", "%.2f KB" or "%lld Bytes".
std::string FormatSize(std::uint64_t size);

}  // namespace tarnwick::exfat
