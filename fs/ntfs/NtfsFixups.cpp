/*
 * Checks that each 512-byte stride of a record or index block ends with the update sequence number
 * and puts the bytes kept in the update sequence array back there, in place.
 */
#include "fs/ntfs/NtfsFixups.h"

#include "core/Bytes.h"

namespace tarnwick {

bool ApplyNtfsFixups(std::uint8_t* block, std::size_t size) {
    // The structure must be whole strides, at least one.
    if (size < kNtfsFixupStride || size % kNtfsFixupStride != 0) return false;
    const std::size_t offset = Le16(block + 4);
    const std::size_t count = Le16(block + 6);
    const std::size_t strides = size / kNtfsFixupStride;
    // The number itself plus one entry per stride.
    if (count < 2 || count - 1 != strides) return false;
    // The array must sit past the header fields it is read from, be aligned to 2 bytes and fit in
    // the block.
    if (offset < 8 || offset % 2 != 0 || offset + 2 * count > size) return false;
    const std::uint16_t number = Le16(block + offset);
    for (std::size_t i = 1; i < count; ++i) {
        std::uint8_t* end = block + i * kNtfsFixupStride - 2;
        if (Le16(end) != number) return false;
        // Strides are restored as they are checked, so a later mismatch leaves the earlier ones
        // already fixed.
        end[0] = block[offset + 2 * i];
        end[1] = block[offset + 2 * i + 1];
    }
    return true;
}

}  // namespace tarnwick
