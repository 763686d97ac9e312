/*
 * Keeps a map from family name to factory, filled by static ScannerRegistration objects, and a
 * fixed table from volume labels to family names. CreateScanner chains the two, so a label yields
 * a scanner only if a table row names its family and that family has registered.
 */
#include "scan/ScannerRegistry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace tarnwick {
namespace {

// The map is a function-local static, so registrations made during other files' static
// initialization find it already constructed, whatever the order of initialization.
std::map<std::string, ScannerFactory>& Factories() {
    static std::map<std::string, ScannerFactory> factories;
    return factories;
}

struct LabelRow {
    std::vector<std::string> labels;  // lower case
    const char* family;
};

// In the order the labels are compared. "fat12" reads with the FAT12/16
// parser: the partition table labels type-0x01 volumes so.
const std::vector<LabelRow>& LabelTable() {
    static const std::vector<LabelRow> table = {
        {{"fat32"}, kFamilyFat32},  {{"fat16", "fat", "fat12"}, kFamilyFat16},
        {{"extx"}, kFamilyExt2},    {{"fat64", "exfat"}, kFamilyExFat},
        {{"hfs+"}, kFamilyHfsPlus},
    };
    return table;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

ScannerRegistration::ScannerRegistration(const std::string& family, ScannerFactory factory) {
    // A second registration under the same name replaces the first.
    Factories()[family] = std::move(factory);
}

std::string FamilyForLabel(const std::string& label) {
    // Matching ignores case: "FAT" becomes "fat", matches the second row and gives kFamilyFat16. A
    // label in no row gives "".
    std::string lower = Lower(label);
    for (const auto& row : LabelTable())
        if (std::find(row.labels.begin(), row.labels.end(), lower) != row.labels.end())
            return row.family;
    return "";
}

bool FamilySupportsMode(const std::string& family, RecoveryMode mode) {
    // HFS+ is checked first and passes in any mode. Standard accepts any non-empty family, and
    // Advanced only the three FAT families. Every other mode gets false.
    if (family == kFamilyHfsPlus) return true;
    if (mode == RecoveryMode::Standard) return !family.empty();
    if (mode == RecoveryMode::Advanced)
        return family == kFamilyFat32 || family == kFamilyFat16 || family == kFamilyExFat;
    return false;
}

std::unique_ptr<FileSystemScanner> CreateScanner(const ScanTarget& target,
                                                 const ScanContext& context) {
    // Both a label with no row and a family that never registered end in null.
    auto it = Factories().find(FamilyForLabel(target.fileSystem));
    if (it == Factories().end()) return nullptr;
    return it->second(target, context);
}

std::vector<std::string> RegisteredFamilies() {
    std::vector<std::string> out;
    // The names come out sorted, since std::map iterates in key order.
    for (const auto& [name, factory] : Factories()) out.push_back(name);
    return out;
}

}  // namespace tarnwick
