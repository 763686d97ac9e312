/*
 * Holds a freshly formatted FAT32 image entirely in memory, so tests can write directory entries
 * and FAT links by hand and then save the image with Write. The geometry parsed once from the boot
 * sector gives the FAT and data offsets that every other method uses.
 */
#include "tests/support/FatVolume.h"

#include <cstring>
#include <fstream>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {

FatVolume::FatVolume(const std::filesystem::path& image, std::uint32_t sizeKiB) : image_(image) {
    MustRun("mkfs.fat -C -F 32 -s 1 " + Quote(image_.string()) + " " + std::to_string(sizeKiB) +
            " >/dev/null");
    bytes_ = ReadFileBytes(image_);
    // The geometry is read only here, so later edits to the boot sector bytes do not change these
    // offsets.
    geometry_ = *ParseFatBootSector(bytes_.data());
}

void FatVolume::SetFat(std::uint32_t cluster, std::uint32_t value) {
    // Writes the 4-byte entry in the FAT that starts at fatStart; any other FAT copy keeps its
    // mkfs contents.
    PutLe32(&bytes_[geometry_.fatStart + 4ull * cluster], value);
}

std::uint8_t* FatVolume::Slot(std::uint32_t cluster, int index) {
    // Data clusters are numbered from 2. Example: cluster 2, index 3 is dataStart + 96.
    return &bytes_[geometry_.dataStart + (cluster - 2ull) * geometry_.clusterSize + 32ull * index];
}

void FatVolume::Short(std::uint32_t cluster, int index, const char* name11, std::uint8_t attributes,
                      std::uint32_t first, std::uint32_t size) {
    std::uint8_t* slot = Slot(cluster, index);
    std::memset(slot, 0, 32);
    std::memcpy(slot, name11, 11);
    slot[11] = attributes;
    // FAT date packing with year field 40, month 1 and day 1; the time field stays zero.
    PutLe16(slot + 24, (40 << 9) | (1 << 5) | 1);
    // The first cluster is split, with the high 16 bits at 20 and the low 16 bits at 26.
    PutLe16(slot + 20, static_cast<std::uint16_t>(first >> 16));
    PutLe16(slot + 26, static_cast<std::uint16_t>(first));
    PutLe32(slot + 28, size);
}

void FatVolume::DotEntries(std::uint32_t cluster, std::uint32_t parent) {
    Short(cluster, 0, ".          ", 0x10, cluster);
    Short(cluster, 1, "..         ", 0x10, parent);
    // The end-of-chain value makes the folder exactly one cluster long.
    SetFat(cluster, 0x0FFFFFFF);
}

void FatVolume::Long(std::uint32_t cluster, int index, const std::u16string& name,
                     const char* short11) {
    std::uint8_t sum = 0;
    // Long-name checksum of the 11 short-name bytes: rotate right by one bit, then add the next
    // byte.
    for (int i = 0; i < 11; ++i)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                        static_cast<std::uint8_t>(short11[i]));
    std::uint8_t* slot = Slot(cluster, index);
    std::memset(slot, 0xFF, 32);
    // Sequence 1 with the last-entry flag, so the whole name must fit this one slot. The 0xFF fill
    // leaves the unused units after the zero terminator as 0xFFFF; a 13-unit name gets no
    // terminator, and longer names are cut at 13.
    slot[0] = 0x41;
    slot[11] = 0x0F;
    slot[12] = 0;
    slot[13] = sum;
    slot[26] = slot[27] = 0;
    static constexpr int kOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t i = 0; i <= name.size() && i < 13; ++i)
        PutLe16(slot + kOffsets[i], i < name.size() ? name[i] : 0);
}

const std::filesystem::path& FatVolume::Write() {
    // Edits reach the file only here, and the whole image is rewritten each time.
    WriteFileBytes(image_, bytes_);
    return image_;
}

}  // namespace tarnwick::test
