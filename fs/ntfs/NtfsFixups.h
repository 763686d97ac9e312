// Update sequence fix-ups of multi-sector NTFS structures (file records and
// index blocks). Each 512-byte stride of such a structure ends with the
// structure's update sequence number; the bytes that belong there are kept in
// the update sequence array. A stride that does not end with the number was
// not written with the rest (a torn write) and the structure is not trusted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

inline constexpr std::size_t kNtfsFixupStride = 512;

// Checks and applies the fix-ups of a structure of `size` bytes in place.
// False when the array does not fit the header's promises or a stride does
// not carry the update sequence number; the buffer may then be half fixed.
bool ApplyNtfsFixups(std::uint8_t* block, std::size_t size);

}  // namespace tarnwick
