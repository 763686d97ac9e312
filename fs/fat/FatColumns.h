// File-list texts of FAT entries.
#pragma once

#include <array>
#include <string>

#include "fs/EntryColumns.h"
#include "fs/fat/FatEntry.h"

namespace tarnwick {

// Created, accessed, modified, attributes.
std::array<std::string, 4> FormatEntryDates(const FatEntry& entry);
std::string FormatEntrySize(const FatEntry& entry);

}  // namespace tarnwick
