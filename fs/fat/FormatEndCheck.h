// Whether a file's bytes hold together as its format says: the carving end
// rules (raw/CarvedFileEnd) place the end exactly at the file's size, and
// where the end rule cannot see the middle of a file (PNG chunk lengths, a
// ZIP directory at the end) the chunk checksums and the members' local
// headers are checked too. Used to choose between layouts of a deleted file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class VolumeView;

// The first bytes of a file (16 or fewer) start a format whose structure
// tells where the file ends: JPEG, PNG, GIF, BMP, PDF, ZIP, RIFF, SQLite, 7z,
// RAR, MP3 with an ID3 tag, ISO media.
bool HasEndRule(const std::uint8_t* head, std::size_t count);

// The file `file` holds from its offset 0 on, `size` bytes long, ends exactly
// at `size` by its format's rules and its checked parts are sound. `inflated`,
// where given, counts up the bytes inflated on the way (ZIP members), work
// that reads no more of the file.
bool FormatHoldsTo(const VolumeView& file, std::uint64_t size, std::uint64_t* inflated = nullptr);

}  // namespace tarnwick
