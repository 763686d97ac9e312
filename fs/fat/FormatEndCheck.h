// Whether a file's bytes hold together as its format says: its format's end
// rule (formats/) places the end exactly at the file's size, and where the
// format proves more than its end (a ZIP member's data against its CRC-32),
// that holds too. Used to choose between layouts of a deleted file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class VolumeView;

// The first bytes of a file (16 or fewer) start a format whose end rule
// chooses between a deleted file's layouts (JPEG, PNG, GIF, BMP, PDF, ZIP,
// RIFF, SQLite, 7z, RAR, MP3 with an ID3 tag, ISO media).
bool HasEndRule(const std::uint8_t* head, std::size_t count);

// The file `file` holds from its offset 0 on, `size` bytes long, ends exactly
// at `size` by its format's rules and its proved parts are sound. `inflated`,
// where given, counts up the bytes inflated on the way (ZIP members), work
// that reads no more of the file.
bool FormatHoldsTo(const VolumeView& file, std::uint64_t size, std::uint64_t* inflated = nullptr);

}  // namespace tarnwick
