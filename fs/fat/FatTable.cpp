#include "fs/fat/FatTable.h"

namespace tarnwick {

void FatTable::Setup(const VolumeView& volume, const FatGeometry& geometry) {
    volume_ = volume;
    type_ = geometry.type;
    fatStart_ = geometry.fatStart;
    fatBytes_ = geometry.fatBytes;
    clusterCount_ = geometry.clusterCount;
    blocks_.clear();
    lastBlock_ = ~0ull;
    last_ = nullptr;
}

std::uint8_t FatTable::ByteAt(std::uint64_t offset) {
    if (offset >= fatBytes_ || !volume_.HasSource()) return 0;
    std::uint64_t block = offset / kBlockBytes;
    if (block != lastBlock_) {
        auto it = blocks_.find(block);
        if (it == blocks_.end()) {
            if (blocks_.size() >= kMaxBlocks) blocks_.clear();
            std::vector<std::uint8_t> data(kBlockBytes, 0);
            std::uint64_t start = block * kBlockBytes;
            std::uint64_t length = std::min<std::uint64_t>(kBlockBytes, fatBytes_ - start);
            volume_.Read(static_cast<std::int64_t>(fatStart_ + start), data.data(),
                         static_cast<std::int64_t>(length));
            it = blocks_.emplace(block, std::move(data)).first;
        }
        lastBlock_ = block;
        last_ = it->second.data();
    }
    return last_[offset % kBlockBytes];
}

std::uint32_t FatTable::Entry(std::uint32_t cluster) {
    switch (type_) {
        case FatType::Fat12: {
            std::uint64_t offset = static_cast<std::uint64_t>(cluster) * 3 / 2;
            std::uint32_t pair = ByteAt(offset) | (ByteAt(offset + 1) << 8);
            return (cluster & 1) ? (pair >> 4) : (pair & 0x0FFF);
        }
        case FatType::Fat16: {
            std::uint64_t offset = static_cast<std::uint64_t>(cluster) * 2;
            return ByteAt(offset) | (ByteAt(offset + 1) << 8);
        }
        case FatType::Fat32: {
            std::uint64_t offset = static_cast<std::uint64_t>(cluster) * 4;
            std::uint32_t value = ByteAt(offset) | (ByteAt(offset + 1) << 8) |
                                  (ByteAt(offset + 2) << 16) |
                                  (static_cast<std::uint32_t>(ByteAt(offset + 3)) << 24);
            return value & 0x0FFFFFFF;
        }
    }
    return 0;
}

std::uint32_t FatTable::Next(std::uint32_t cluster) {
    if (!IsDataCluster(cluster)) return 0;
    std::uint32_t value = Entry(cluster);
    return IsDataCluster(value) ? value : 0;
}

}  // namespace tarnwick
