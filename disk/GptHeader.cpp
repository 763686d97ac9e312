/*
 * Checks candidate GPT headers and infers a disk's logical sector size from where a sound one
 * lies. ReadGptHeader validates one sector by its signature, header size, CRC32 and the LBA it
 * records for itself. FindGptHeader tries each candidate size at LBA 1, then at each size's last
 * LBA. DiskSectorSize turns to that search only when no size is requested and the device reports
 * none other than 512.
 */
#include "disk/GptHeader.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "disk/ReadWriteInterface.h"

namespace tarnwick {
namespace {

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    // The CRC starts at all ones and is inverted at the end, so an empty input gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool IsSectorSize(std::int64_t size) {
    // size & (size - 1) clears the lowest set bit, so it is zero only for a power of two: 4096
    // passes, 1536 fails.
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

std::optional<GptHeader> ReadGptHeader(const VolumeView& disk, std::int64_t sectorSize,
                                       std::int64_t lba) {
    if (!IsSectorSize(sectorSize) || lba < 1) return std::nullopt;
    std::optional<std::int64_t> offset = SectorsToBytes(lba, sectorSize);
    if (!offset) return std::nullopt;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(sectorSize));
    disk.Read(*offset, sector.data(), sectorSize);
    const std::uint8_t* h = sector.data();
    if (std::memcmp(h, "EFI PART", 8) != 0) return std::nullopt;
    const std::uint32_t headerSize = Le32(h + 12);
    // The CRC spans headerSize bytes, which must reach the last field read (4 bytes at offset 88)
    // and fit within the sector read.
    if (headerSize < 92 || headerSize > sectorSize) return std::nullopt;
    const std::uint32_t stored = Le32(h + 16);
    std::vector<std::uint8_t> copy(h, h + headerSize);
    // The stored CRC was computed with its own field zeroed, so the copy is zeroed there before
    // comparing.
    PutLe32(copy.data() + 16, 0);
    if (Crc32(copy.data(), copy.size()) != stored) return std::nullopt;
    GptHeader header;
    header.sectorSize = sectorSize;
    header.myLba = static_cast<std::int64_t>(Le64(h + 24) & 0x7FFFFFFFFFFFFFFFull);
    header.entriesLba = static_cast<std::int64_t>(Le64(h + 72) & 0x7FFFFFFFFFFFFFFFull);
    header.entryCount = Le32(h + 80);
    header.entrySize = Le32(h + 84);
    header.entriesCrc = Le32(h + 88);
    // A header read at one place that says it lives at another is a stray
    // copy (or read at the wrong sector size).
    if (header.myLba != lba) return std::nullopt;
    if (header.entrySize < 128 || header.entrySize % 8 != 0 || header.entrySize > 4096)
        return std::nullopt;
    return header;
}

std::optional<GptHeader> FindGptHeader(const VolumeView& disk, std::int64_t sectorSize) {
    // A valid request is the only size tried. Otherwise a device size of 2048 gives 2048, 512,
    // 4096; 4096 gives 4096, 512; and 512 or no source gives 512, 4096.
    std::int64_t sizes[3] = {sectorSize, 0, 0};
    int count = 1;
    if (!IsSectorSize(sectorSize)) {
        count = 0;
        std::int64_t device = disk.Source() ? disk.Source()->LogicalSectorSize() : 512;
        if (IsSectorSize(device) && device != 512) sizes[count++] = device;
        sizes[count++] = 512;
        if (device != 4096) sizes[count++] = 4096;
    }
    // Every size's primary header is tried before any backup, so a sound primary always wins.
    for (int i = 0; i < count; ++i)
        if (auto primary = ReadGptHeader(disk, sizes[i], 1)) return primary;
    const std::int64_t medium = disk.BytesToMediumEnd();
    for (int i = 0; i < count; ++i) {
        // 1 MiB at 512-byte sectors gives last LBA 2047; a medium under three sectors of this size
        // is skipped.
        const std::int64_t last = medium / sizes[i] - 1;
        if (last < 2) continue;
        if (auto backup = ReadGptHeader(disk, sizes[i], last)) {
            backup->backup = true;
            return backup;
        }
    }
    return std::nullopt;
}

std::int64_t DiskSectorSize(const VolumeView& disk, std::int64_t requested) {
    if (IsSectorSize(requested)) return requested;
    std::int64_t device = disk.Source() ? disk.Source()->LogicalSectorSize() : 512;
    // 512 is also the fallback when there is no source, so it is checked against the GPT search,
    // which may find 4096.
    if (IsSectorSize(device) && device != 512) return device;
    if (auto header = FindGptHeader(disk, 0)) return header->sectorSize;
    return 512;
}

}  // namespace tarnwick
