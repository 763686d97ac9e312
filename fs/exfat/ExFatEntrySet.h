// Reading the fields of the 32-byte entries that make up an exFAT entry set.
#pragma once

#include <cstdint>
#include <string>

#include "fs/exfat/ExFatEntry.h"

namespace tarnwick::exfat {

inline constexpr std::uint8_t kFileLive = 0x85;
inline constexpr std::uint8_t kFileDeleted = 0x05;
inline constexpr std::uint8_t kStreamLive = 0xC0;
inline constexpr std::uint8_t kStreamDeleted = 0x40;
inline constexpr std::uint8_t kNameLive = 0xC1;
inline constexpr std::uint8_t kNameDeleted = 0x41;
// A set holds at most this many File Name entries (255 characters need 17).
inline constexpr int kMaxNameEntries = 32;

inline bool IsFileEntry(std::uint8_t type) {
    return type == kFileLive || type == kFileDeleted;
}
inline bool IsStreamEntry(std::uint8_t type) {
    return type == kStreamLive || type == kStreamDeleted;
}
inline bool IsNameEntry(std::uint8_t type) {
    return type == kNameLive || type == kNameDeleted;
}

// Attribute values walked as folders, compared as whole values.
bool IsFolderAttributes(std::uint16_t attributes);
// Folder values of the advanced build (whole values).
bool IsAdvancedFolderAttributes(std::uint16_t attributes);
// Attribute values that make a folder item on the tree's first level.
bool IsFolderItemAttributes(std::uint16_t attributes);

void CopyFileEntry(const std::uint8_t* entry, ExFatEntry& record);
void CopyStreamEntry(const std::uint8_t* entry, ExFatEntry& record);
// How many File Name entries may follow the Stream Extension of the set this
// File entry opens: its secondary count less the stream, where the count can
// hold a name at all; kMaxNameEntries where it cannot (a damaged entry).
int NameEntryLimit(const std::uint8_t* fileEntry);
// A File Name entry belongs to the set when it is in use as the File entry
// is: a shorter set written over a deleted longer one is followed by the old
// set's deleted name entries, which are not part of the new name.
bool NameEntryOfSet(std::uint8_t fileType, std::uint8_t nameType);
// Appends the 15 characters of a File Name entry up to the first zero.
void AppendNamePart(const std::uint8_t* entry, std::u16string& name);

}  // namespace tarnwick::exfat
