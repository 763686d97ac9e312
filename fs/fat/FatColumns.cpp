/*
 * Turns a FAT entry's DOS date, time and attribute fields into the file list's column texts;
 * shared helpers format the full stamps, attributes and sizes.
 */
#include "fs/fat/FatColumns.h"

#include "core/Text.h"

namespace tarnwick {

std::array<std::string, 4> FormatEntryDates(const FatEntry& entry) {
    // The access date has no time part: bits 0-4 hold the day, bits 5-8 the month, and bits 9-15
    // the years since 1980.
    int month = (entry.accessDate >> 5) & 0x0F;
    int day = entry.accessDate & 0x1F;
    int year = 1980 + (entry.accessDate >> 9);
    return {FormatDosDateTime(entry.createDate, entry.createTime),
            Format("%02d/%02d/%d ", month, day, year),
            FormatDosDateTime(entry.writeDate, entry.writeTime),
            FormatAttributes(entry.attributes)};
}

std::string FormatEntrySize(const FatEntry& entry) {
    return FormatEntrySize(entry.fileSize);
}

}  // namespace tarnwick
