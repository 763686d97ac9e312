// NTFS times and attribute letters in the file list's shapes.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// A FILETIME (100 ns since 1601) as seconds since the Unix epoch.
std::int64_t NtfsTimeToUnix(std::uint64_t fileTime);
// "MM/DD/YYYY  HH:MM AM" in local time; "" for a time of 0 (never set).
std::string FormatNtfsTime(std::uint64_t fileTime);
// "-R-H-S-A-C-E-P-L": read-only, hidden, system, archive, compressed,
// encrypted, sparse (P) and reparse point (L), as Windows lists them.
std::string FormatNtfsAttributes(std::uint32_t attributes);

}  // namespace tarnwick
