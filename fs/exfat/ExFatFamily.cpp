// The exFAT family: what it reads and how the pages show it.
#include <memory>

#include "fs/FamilyRegistry.h"
#include "fs/exfat/ExFatAdvancedOptions.h"
#include "fs/exfat/ExFatProbe.h"
#include "fs/exfat/ExFatScanner.h"

namespace tarnwick {
namespace {

FamilyDescriptor ExFatFamily() {
    FamilyDescriptor d;
    d.name = "exfat";
    // The volume list calls exFAT "FAT64".
    d.labels = {"FAT64", "exFAT"};
    d.kind = ExFatVolumeKind();
    d.modes = {RecoveryMode::Standard, RecoveryMode::Advanced};
    d.createScanner = [](const ScanTarget& target, const ScanContext& context) {
        return std::unique_ptr<FileSystemScanner>(new ExFatScanner(target, context));
    };
    d.searchCandidates = exfat::SearchCandidates;
    d.candidateCaption = "Total fat64 Entries Found:";
    d.heapList = true;
    d.opensFromVolumeList = true;
    d.formattedOption = true;
    d.treatAsEntry = "FAT64";
    d.treatAsOrder = 20;
    d.treatAsLabel = "fat64";
    return d;
}

const FamilyRegistration kExFat(ExFatFamily());

}  // namespace
}  // namespace tarnwick
