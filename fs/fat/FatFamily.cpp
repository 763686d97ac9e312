// The FAT12/16 and FAT32 families: what they read and how the pages show them.
#include <memory>

#include "fs/FamilyRegistry.h"
#include "fs/fat/FatAdvancedOptions.h"
#include "fs/fat/FatProbe.h"
#include "fs/fat/FatScanner.h"

namespace tarnwick {
namespace {

FamilyDescriptor FatFamily(bool fat32) {
    FamilyDescriptor d;
    d.name = fat32 ? "fat32" : "fat16";
    // The partition table labels type-0x01 volumes "FAT12"; they read with
    // the FAT12/16 parser.
    d.labels = fat32 ? std::vector<std::string>{"FAT32"}
                     : std::vector<std::string>{"FAT16", "FAT", "FAT12"};
    d.kind = FatVolumeKind(fat32);
    d.modes = {RecoveryMode::Standard, RecoveryMode::Advanced};
    d.createScanner = [fat32](const ScanTarget& target, const ScanContext& context) {
        return std::unique_ptr<FileSystemScanner>(new FatScanner(fat32, target, context));
    };
    d.searchCandidates = [fat32](const ScanTarget& target, std::int64_t maximum, Reporter& reporter,
                                 WorkerControl& control) {
        return fat::SearchCandidates(fat32, target, maximum, reporter, control);
    };
    if (!fat32) d.candidateCaption = "Total fat16 Entries Found:";
    d.opensFromVolumeList = true;
    d.formattedOption = true;
    d.treatAsEntry = fat32 ? "FAT32" : "FAT16";
    d.treatAsOrder = fat32 ? 30 : 40;
    d.treatAsLabel = fat32 ? "fat32" : "fat16";
    d.announcesSingleSave = false;
    return d;
}

const FamilyRegistration kFat32(FatFamily(true));
const FamilyRegistration kFat16(FatFamily(false));

}  // namespace
}  // namespace tarnwick
