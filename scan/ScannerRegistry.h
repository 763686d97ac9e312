// Dispatch from a volume's label to the file-system family that reads it.
// Each family registers a factory under its family name from its own source
// file; the label table (which labels mean which family, in which order) is
// the dispatch's own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scan/FileSystemScanner.h"

namespace tarnwick {

using ScannerFactory =
    std::function<std::unique_ptr<FileSystemScanner>(const ScanTarget&, const ScanContext&)>;

// Family names used for registration.
inline constexpr const char* kFamilyFat32 = "fat32";
inline constexpr const char* kFamilyFat16 = "fat16";
inline constexpr const char* kFamilyExt2 = "ext2";
inline constexpr const char* kFamilyExFat = "exfat";
inline constexpr const char* kFamilyHfsPlus = "hfsplus";

// A static object of this type in a family's source registers its factory.
struct ScannerRegistration {
    ScannerRegistration(const std::string& family, ScannerFactory factory);
};

// The family whose labels match `label` (compared ignoring case, first row of
// the table wins), or "" for a label the scan page does not read.
std::string FamilyForLabel(const std::string& label);

// Whether the family runs a worker in `mode` (Standard for all; Advanced for
// the FAT family; HFS+ in any mode).
bool FamilySupportsMode(const std::string& family, RecoveryMode mode);

// A scanner for the label, or null when the label is unknown or its family has
// not registered (not built in).
std::unique_ptr<FileSystemScanner> CreateScanner(const ScanTarget& target,
                                                 const ScanContext& context);

// Registered family names (for diagnostics and tests).
std::vector<std::string> RegisteredFamilies();

}  // namespace tarnwick
