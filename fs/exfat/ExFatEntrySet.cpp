/*
 * Decodes the little-endian fields of 32-byte exFAT File, Stream Extension and File Name entries
 * into an ExFatEntry. It also classifies attribute values as whole numbers, so 0x30 counts as a
 * folder but 0x31 does not.
 */
#include "fs/exfat/ExFatEntrySet.h"

#include <algorithm>

#include "core/Bytes.h"

namespace tarnwick::exfat {

bool IsFolderAttributes(std::uint16_t a) {
    return (a >= 0x10 && a <= 0x16) || a == 0x30;
}

bool IsAdvancedFolderAttributes(std::uint16_t a) {
    return (a >= 0x10 && a <= 0x13) || a == 0x15 || a == 0x30;
}

bool IsFolderItemAttributes(std::uint16_t a) {
    // 0x14 (system folder) is walked but shown as a file item.
    return (a >= 0x10 && a <= 0x13) || a == 0x15 || a == 0x16 || a == 0x30;
}

void CopyFileEntry(const std::uint8_t* e, ExFatEntry& r) {
    r.entryType = e[0];
    r.attributes = Le16(e + 4);
    r.createTimestamp = Le32(e + 8);
    r.modifyTimestamp = Le32(e + 12);
    r.accessTimestamp = Le32(e + 16);
    r.create10ms = e[20];
    r.modify10ms = e[21];
    r.createUtcOffset = e[22];
    r.modifyUtcOffset = e[23];
    r.accessUtcOffset = e[24];
}

void CopyStreamEntry(const std::uint8_t* e, ExFatEntry& r) {
    r.streamType = e[0];
    r.streamFlags = e[1];
    r.nameLength = e[3];
    r.validDataLength = Le64(e + 8);
    r.firstCluster = Le32(e + 20);
    r.dataLength = Le64(e + 24);
}

int NameEntryLimit(const std::uint8_t* e) {
    const int secondaries = e[1];
    // Secondary count 3 (stream plus two names) allows 2 name entries; 0 or 1 allows 32, as does
    // anything above 33.
    return secondaries >= 2 ? std::min(secondaries - 1, kMaxNameEntries) : kMaxNameEntries;
}

bool NameEntryOfSet(std::uint8_t fileType, std::uint8_t nameType) {
    // Only the in-use bit 0x80 is compared: 0x85 accepts 0xC1 and rejects 0x41.
    return IsNameEntry(nameType) && (fileType & 0x80) == (nameType & 0x80);
}

void AppendNamePart(const std::uint8_t* e, std::u16string& name) {
    // Each name entry holds 15 UTF-16 units starting at byte 2.
    for (int i = 0; i < 15; ++i) {
        char16_t c = Le16(e + 2 + 2 * i);
        if (c == 0) break;
        name.push_back(c);
    }
}

}  // namespace tarnwick::exfat
