// File-list texts and extraction times of FAT entries: DOS dates and times,
// attribute letters, sizes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/FatEntry.h"

namespace tarnwick {

// "MM/DD/YYYY  HH:MM AM" from a DOS date and time.
std::string FormatDosDateTime(std::uint16_t date, std::uint16_t time);
// Created, accessed, modified, attributes.
std::array<std::string, 4> FormatEntryDates(const FatEntry& entry);
std::string FormatEntrySize(std::uint64_t size);
std::string FormatEntrySize(const FatEntry& entry);
// "-R-H-S-A" letters of the attribute bits that are set.
std::string FormatAttributes(std::uint8_t attributes);

// A DOS date and time read as local time, as operating systems read FAT times;
// nullopt for an impossible date (such as 0).
std::optional<std::int64_t> DosTimeToUnix(std::uint16_t date, std::uint16_t time);

}  // namespace tarnwick
