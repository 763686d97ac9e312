// Where a carved file really ends. The carver sizes its finds roughly (an
// approximate size, a footer seen only at a sector start); the file's own
// structure tells its exact end: JPEG markers, PNG chunks, GIF blocks, size
// fields (BMP, RIFF, SQLite, 7z), the last PDF "%%EOF", the ZIP end record
// with its comment, MP4/MOV boxes, MP3 frames, RAR blocks.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

class VolumeView;

// The exact length of the file that starts at `start`, looking no further than
// `limit` bytes; nullopt when its format is unknown or no end lies inside.
// Reads go through `volume` in bounded blocks.
std::optional<std::int64_t> FindTrueEnd(const VolumeView& volume, std::int64_t start,
                                        std::int64_t limit);

}  // namespace tarnwick
