// The NTFS family: what it reads and how the pages show it.
#include <memory>

#include "fs/FamilyRegistry.h"
#include "fs/ntfs/NtfsAdvanced.h"
#include "fs/ntfs/NtfsProbe.h"
#include "fs/ntfs/NtfsScanner.h"

namespace tarnwick {
namespace {

FamilyDescriptor NtfsFamily() {
    FamilyDescriptor d;
    d.name = "ntfs";
    d.labels = {"NTFS"};
    d.kind = NtfsVolumeKind();
    // Standard follows the boot sector and the MFT; Advanced finds the MFT
    // without a boot sector.
    d.modes = {RecoveryMode::Standard, RecoveryMode::Advanced};
    d.createScanner = [](const ScanTarget& target, const ScanContext& context) {
        return std::unique_ptr<FileSystemScanner>(new NtfsScanner(target, context));
    };
    d.searchCandidates = ntfs::SearchCandidates;
    d.candidateCaption = "Total MFT Entries Found:";
    d.opensFromVolumeList = true;
    d.treatAsEntry = "NTFS";
    d.treatAsOrder = 60;
    d.treatAsLabel = "NTFS";
    return d;
}

const FamilyRegistration kNtfs(NtfsFamily());

}  // namespace
}  // namespace tarnwick
