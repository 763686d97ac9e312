// Time stamps as programs read them: ISO 8601 texts that keep the zone a
// volume recorded (UTC, an offset, or a local wall-clock time), and Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fs/EntryFacts.h"

namespace tarnwick {

// "2024-03-05T10:20:30Z", "2024-03-05T10:20:30.25+01:00", or for a local
// wall-clock time without a zone "2024-03-05T10:20:30" (ISO 8601's local time).
std::string IsoTime(const EntryTime& time);
// "utc", "offset" or "local".
const char* ZoneName(EntryTime::Zone zone);
// The instant as Unix seconds; a local wall-clock time is read in this
// machine's time zone, as the operating system reads FAT times.
std::optional<std::int64_t> UnixSeconds(const EntryTime& time);
// The current time as "YYYY-MM-DDThh:mm:ssZ".
std::string IsoNow();

}  // namespace tarnwick
