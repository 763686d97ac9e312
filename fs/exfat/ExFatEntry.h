// One exFAT directory entry set (File + Stream Extension + File Name entries),
// live or deleted, as the exFAT parser lists it.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

struct ExFatEntry {
    // From the File entry.
    std::uint8_t entryType = 0;  // 0x85 live, 0x05 deleted
    std::uint16_t attributes = 0;
    std::uint32_t createTimestamp = 0;
    std::uint32_t modifyTimestamp = 0;
    std::uint32_t accessTimestamp = 0;
    std::uint8_t create10ms = 0;
    std::uint8_t modify10ms = 0;
    std::uint8_t createUtcOffset = 0;
    std::uint8_t modifyUtcOffset = 0;
    std::uint8_t accessUtcOffset = 0;
    // From the Stream Extension entry.
    std::uint8_t streamType = 0;   // 0xC0 live, 0x40 deleted
    std::uint8_t streamFlags = 0;  // bit 1: contiguous, no FAT chain
    std::uint8_t nameLength = 0;
    std::uint64_t validDataLength = 0;  // the size shown and extracted
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;

    std::u16string name;
    // It lies inside a deleted folder: deleted too, whatever its own type says.
    bool inDeletedFolder = false;
    std::uint32_t parentIndex = 0;
    std::uint32_t selfIndex = 0;
    // Indices into the same entry list; -1 for none. Set by LinkTree.
    std::int64_t firstChild = -1;
    std::int64_t nextSibling = -1;

    bool IsDeleted() const { return entryType == 0x05 || inDeletedFolder; }
};

}  // namespace tarnwick
