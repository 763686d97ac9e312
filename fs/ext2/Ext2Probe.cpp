/*
 * Recognises ext volumes from superblock bytes and describes them as a VolumeKind.
 * TestExtSuperblock checks a superblock that must belong to group 0. HasExtSuperblockCopy looks
 * for the group-1 backup with 1, 2 or 4 KiB blocks by reading where that group starts.
 * ExtVolumeKind wires the two in as its sector test and its whole-volume test.
 */
#include "fs/ext2/Ext2Probe.h"

#include "core/Bytes.h"
#include "disk/VolumeView.h"

namespace tarnwick {
namespace {

// The superblock test for the copy kept in block group `group`.
ProbeMatch TestExtSuperblockIn(const std::uint8_t* s, const std::uint8_t* highHalf,
                               std::uint16_t group) {
    // The match is returned unchanged on failure. The magic alone makes it Weak, and passing every
    // check makes it Strong, with a size.
    ProbeMatch match;
    if (Le16(s + 56) != 0xEF53) return match;
    match.confidence = ProbeConfidence::Weak;
    const std::uint32_t logBlock = Le32(s + 24);
    if (logBlock > 6) return match;  // 1 KiB to 64 KiB blocks
    const std::uint64_t blockSize = 1024ull << logBlock;
    const std::uint32_t blocksPerGroup = Le32(s + 32);
    const std::uint32_t inodesPerGroup = Le32(s + 40);
    // A zero inode count, zero or oversized group counts, or a revision above 1 are refused.
    if (Le32(s + 0) == 0 || blocksPerGroup == 0 || blocksPerGroup > blockSize * 8 ||
        inodesPerGroup == 0 || Le32(s + 76) > 1)
        return match;
    // A 1 KiB-block volume keeps block 0 for the boot record.
    if (Le32(s + 20) != (blockSize == 1024 ? 1u : 0u)) return match;
    if (Le16(s + 90) != group) return match;  // a copy kept in another group
    std::uint64_t blocks = Le32(s + 4);
    const bool bits64 = (Le32(s + 96) & 0x80) != 0;
    // highHalf points at the superblock's second 512 bytes, so subtracting 512 turns the
    // superblock offset into one within that half.
    if (bits64 && highHalf)
        blocks |= static_cast<std::uint64_t>(Le32(highHalf + 0x150 - 512)) << 32;
    // The cap keeps blocks times blockSize within 2^62, so the byte size fits in int64. With 4 KiB
    // blocks that allows at most 2^50 blocks.
    if (blocks == 0 || blocks > (std::uint64_t{1} << 62) / blockSize) return match;
    match.confidence = ProbeConfidence::Strong;
    match.sizeBytes = static_cast<std::int64_t>(blocks * blockSize);
    return match;
}

}  // namespace

ProbeMatch TestExtSuperblock(const std::uint8_t* s, const std::uint8_t* highHalf) {
    return TestExtSuperblockIn(s, highHalf, 0);
}

bool HasExtSuperblockCopy(const VolumeView& volume) {
    // A disk's partition table is no lost superblock.
    std::uint8_t first[512] = {};
    volume.Read(0, first, sizeof first);
    if (first[510] == 0x55 && first[511] == 0xAA) return false;
    for (std::uint32_t logBlock = 0; logBlock <= 2; ++logBlock) {
        // Group 1 starts 8 x block size blocks in, after the boot block on
        // a 1 KiB-block volume.
        const std::int64_t blockSize = std::int64_t{1024} << logBlock;
        // This assumes 8 * blockSize blocks per group, so group 1 starts 8 * blockSize^2 bytes in.
        // With 4 KiB blocks that is 128 MiB; with 1 KiB blocks it is 8 MiB plus the boot block's
        // 1024 bytes.
        const std::int64_t at = 8 * blockSize * blockSize + (logBlock == 0 ? 1024 : 0);
        std::uint8_t copy[1024] = {};
        // A length of 0 gives no bound to check, so the read is still tried.
        const bool past = volume.Length() > 0 && at + 1024 > volume.Length();
        if (past || !volume.Read(at, copy, sizeof copy)) continue;
        // The copy must be Strong for group 1 and match the block size and group size the offset
        // assumed.
        if (TestExtSuperblockIn(copy, copy + 512, 1).Strong() && Le32(copy + 24) == logBlock &&
            Le32(copy + 32) == 8 * blockSize)
            return true;
    }
    return false;
}

VolumeKind ExtVolumeKind() {
    VolumeKind kind;
    kind.name = "ext";
    kind.role = LayerRole::FileSystem;
    kind.label = "extX";
    kind.displayName = "extX";
    kind.probeOrder = 60;
    kind.signatureOffset = 1024;
    kind.testSector = [](const std::uint8_t* s, const std::uint8_t* next) {
        return TestExtSuperblock(s, next);
    };
    // This is Strong only when a group-1 backup is found; otherwise the match is returned
    // unchanged.
    kind.testVolume = [](const VolumeView& volume) {
        ProbeMatch match;
        if (HasExtSuperblockCopy(volume)) match.confidence = ProbeConfidence::Strong;
        return match;
    };
    kind.weakOpens = true;
    kind.gptListsOwnLabel = false;
    kind.foundStatus = "found extX...";
    kind.mbrTypes = {{0x83, "extX", "found ext2...", "found extx..."}};
    kind.systemTypes = {{"ext2", ""}, {"ext3", ""}, {"ext4", ""}};
    return kind;
}

}  // namespace tarnwick
