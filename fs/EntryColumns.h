// File-list texts every family shares: sizes, and the DOS date, time and
// attribute letters that FAT, exFAT and NTFS volumes record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// "%.2f GB", "%.2f MB", "%.2f KB" or "%lld Bytes".
std::string FormatEntrySize(std::uint64_t size);
// "MM/DD/YYYY  HH:MM AM" from a DOS date and time.
std::string FormatDosDateTime(std::uint16_t date, std::uint16_t time);
// The same shape for a Unix time, shown in local time ("" when the time
// cannot be shown).
std::string FormatLocalDateTime(std::int64_t seconds);
// "-R-H-S-A" letters of the attribute bits that are set.
std::string FormatAttributes(std::uint8_t attributes);
// A DOS date and time read as local time, as operating systems read FAT times;
// nullopt for an impossible date (such as 0).
std::optional<std::int64_t> DosTimeToUnix(std::uint16_t date, std::uint16_t time);

}  // namespace tarnwick
