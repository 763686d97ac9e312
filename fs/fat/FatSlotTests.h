// The tests the advanced entry scan applies to every 32-byte slot of a
// damaged volume: whether a slot looks enough like a directory entry to be
// taken as one, and (FAT32) whether it marks the root directory.
#pragma once

#include <cstdint>

namespace tarnwick {

// A DOS date with a day and a month 1-12; a DOS time below 24:00 with at most
// 59 minutes and 29 two-second steps.
bool AdvancedDateValid(std::uint16_t date);
bool AdvancedTimeValid(std::uint16_t time);

// FAT12/16: long-name slots, folders (attributes 0x10-0x12, 0x14-0x16, 0x30)
// and files (0x20, 0x26) with plausible names, dates and times; `clusters` is
// the number of clusters the volume holds at the chosen cluster size.
bool IsFat16EntrySlot(const std::uint8_t* slot, std::uint64_t clusters);
// FAT32: long-name slots, folders (0x10-0x12, 0x14-0x16, 0x30) and non-empty
// files (0x20) with a first cluster inside the volume and non-zero dates and
// times. The creation-tenths byte is not asked for: mtools, cameras and many
// devices write 0 there.
bool IsFat32EntrySlot(const std::uint8_t* slot, std::uint64_t clusters);
// FAT32: a volume label or a recycle-bin folder entry, which stand in the root
// directory and so mark where the data area may start.
bool MarksFat32Root(const std::uint8_t* slot);
// Whether the FAT32 scan looks at a slot with this attribute byte at all.
bool Fat32ScanExamines(std::uint8_t attributes);

}  // namespace tarnwick
