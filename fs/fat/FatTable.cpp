/*
 * Reads FAT entries for chain walks through a cache of 64 KiB blocks of the FAT, with blocks of
 * both copies held in one map. Setup fixes the geometry and empties the cache, and it must run
 * before any lookup. RawEntry finds and masks an entry and gets its bytes from BlockAt. Entry
 * weighs the first copy against the second, and Next turns an entry into a chain step.
 */
#include "fs/fat/FatTable.h"

#include <algorithm>

#include "core/Bytes.h"

namespace tarnwick {

void FatTable::Setup(const VolumeView& volume, const FatGeometry& geometry) {
    volume_ = volume;
    type_ = geometry.type;
    fatStart_ = geometry.fatStart;
    fatBytes_ = geometry.fatBytes;
    clusterCount_ = geometry.clusterCount;
    // Copies kept in step: a FAT32 volume may say it uses one copy only.
    secondStart_ = geometry.numberOfFats == 2 && geometry.fatsMirrored
                       ? geometry.fatStart + geometry.fatBytes
                       : 0;
    // Blocks cached for an earlier volume would otherwise answer lookups for this one.
    ForgetBlocks();
    secondAnswers_ = 0;
}

void FatTable::SetSecondCopy(std::uint64_t offset) {
    secondStart_ = offset;
    // Second-copy blocks are keyed by copy, not by offset, so blocks read at the old offset must
    // go.
    ForgetBlocks();
}

void FatTable::ForgetBlocks() {
    blocks_.clear();
    for (int copy = 0; copy < 2; ++copy) {
        lastKey_[copy] = ~0ull;
        last_[copy] = nullptr;
    }
}

const FatTable::Block& FatTable::BlockAt(std::uint64_t start, std::uint64_t block) {
    // Any start other than the first FAT's counts as the second copy. The key packs block and copy
    // so both share blocks_: block 3 of the second copy is key 7.
    const int copy = start == fatStart_ ? 0 : 1;
    const std::uint64_t key = block * 2 + static_cast<std::uint64_t>(copy);
    // A repeat lookup in the same block skips the map. There is one slot per copy, so a check that
    // reads both copies keeps both shortcuts.
    if (key == lastKey_[copy]) return *last_[copy];
    auto it = blocks_.find(key);
    if (it == blocks_.end()) {
        // At the bound the whole cache is dropped at once. This also clears last_, whose pointers
        // would otherwise dangle.
        if (blocks_.size() >= kMaxBlocks) ForgetBlocks();
        Block data;
        data.bytes.assign(kBlockBytes, 0);
        std::uint64_t at = block * kBlockBytes;
        // The last block may be shorter than kBlockBytes, and its tail stays zero. RawEntry's
        // range check keeps `at` below fatBytes_.
        std::uint64_t length = std::min<std::uint64_t>(kBlockBytes, fatBytes_ - at);
        data.readable = volume_.Read(static_cast<std::int64_t>(start + at), data.bytes.data(),
                                     static_cast<std::int64_t>(length));
        it = blocks_.emplace(key, std::move(data)).first;
    }
    lastKey_[copy] = key;
    last_[copy] = &it->second;
    return it->second;
}

bool FatTable::RawEntry(std::uint64_t start, std::uint32_t cluster, std::uint32_t& value) {
    value = 0;
    std::uint64_t offset = 0;
    int bytes = 2;
    switch (type_) {
        case FatType::Fat12:
            // FAT12 packs two entries in three bytes: cluster 5 starts at byte 7 and cluster 4 at
            // byte 6.
            offset = static_cast<std::uint64_t>(cluster) * 3 / 2;
            break;
        case FatType::Fat16:
            offset = static_cast<std::uint64_t>(cluster) * 2;
            break;
        case FatType::Fat32:
            offset = static_cast<std::uint64_t>(cluster) * 4;
            bytes = 4;
            break;
    }
    // With no source, or an entry past the FAT's end, the value is 0 and reported readable, so the
    // cluster looks free.
    if (!volume_.HasSource() || offset + bytes > fatBytes_) return true;
    // An entry inside one block (all but the FAT12 entries across a block
    // edge) costs one block lookup.
    if (offset / kBlockBytes == (offset + bytes - 1) / kBlockBytes) {
        const Block& block = BlockAt(start, offset / kBlockBytes);
        const std::uint8_t* p = block.bytes.data() + offset % kBlockBytes;
        value = bytes == 4 ? Le32(p) : Le16(p);
        // Odd FAT12 clusters take the top 12 bits of their two bytes and even ones the low 12.
        // FAT32 keeps only the low 28 bits.
        if (type_ == FatType::Fat12) value = (cluster & 1) ? (value >> 4) : (value & 0x0FFF);
        if (type_ == FatType::Fat32) value &= 0x0FFFFFFF;
        return block.readable;
    }
    // Only a FAT12 entry at byte 65535 of a block spans two blocks. It is built byte by byte,
    // little-endian, and is unreadable if either block is.
    bool readable = true;
    for (int i = 0; i < bytes; ++i) {
        std::uint64_t at = offset + static_cast<std::uint64_t>(i);
        const Block& block = BlockAt(start, at / kBlockBytes);
        readable = readable && block.readable;
        value |= static_cast<std::uint32_t>(block.bytes[at % kBlockBytes]) << (8 * i);
    }
    if (type_ == FatType::Fat12) value = (cluster & 1) ? (value >> 4) : (value & 0x0FFF);
    if (type_ == FatType::Fat32) value &= 0x0FFFFFFF;
    return readable;
}

bool FatTable::Plausible(std::uint32_t value) const {
    // Values from this one up are the bad mark and the end marks. Values between the last cluster
    // and this one are what no sound FAT holds.
    const std::uint32_t bad = type_ == FatType::Fat12   ? 0xFF7
                              : type_ == FatType::Fat16 ? 0xFFF7
                                                        : 0x0FFFFFF7;
    return value == 0 || IsDataCluster(value) || value >= bad;
}

std::uint32_t FatTable::Entry(std::uint32_t cluster) {
    std::uint32_t first = 0;
    const bool firstRead = RawEntry(fatStart_, cluster, first);
    if (secondStart_ == 0) return first;
    const bool firstSound = firstRead && Plausible(first);
    if (firstSound && first != 0) return first;
    // The first copy is unreadable here, holds what no FAT holds, or calls the
    // cluster free: a second copy that holds a sound link knows better (a
    // deleted file frees its clusters in both copies).
    std::uint32_t second = 0;
    const bool secondRead = RawEntry(secondStart_, cluster, second);
    // The second copy answers when it is readable and plausible, and either links the cluster or
    // the first copy was unsound. Two free entries leave the first's 0 standing.
    if (secondRead && Plausible(second) && (second != 0 || !firstSound)) {
        if (second != first) ++secondAnswers_;
        return second;
    }
    // When neither copy is sound, the first's value is used if it was read; otherwise 0, so an
    // unreadable entry reads as free.
    return firstRead ? first : 0;
}

std::uint32_t FatTable::Next(std::uint32_t cluster) {
    if (!IsDataCluster(cluster)) return 0;
    std::uint32_t value = Entry(cluster);
    // End marks, bad, free and out-of-range values all become 0, which is never a data cluster.
    return IsDataCluster(value) ? value : 0;
}

}  // namespace tarnwick
