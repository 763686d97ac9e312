// Where a carved file really ends, for callers that hold only a reader and a
// rough item: the file's first bytes name its format, and that format's
// structure check (FormatCheck.h) walks it to its end.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

class VolumeView;

// The exact length of the file that starts at `start`, looking no further than
// `limit` bytes; nullopt when its format is unknown or no end lies inside.
std::optional<std::int64_t> FindTrueEnd(const VolumeView& volume, std::int64_t start,
                                        std::int64_t limit);

}  // namespace tarnwick
