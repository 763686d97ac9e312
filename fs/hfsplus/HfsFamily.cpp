// The HFS+ family: what it reads and how the pages show it.
#include <memory>

#include "fs/FamilyRegistry.h"
#include "fs/hfsplus/HfsProbe.h"
#include "fs/hfsplus/HfsScanner.h"

namespace tarnwick {
namespace {

FamilyDescriptor HfsFamily() {
    FamilyDescriptor d;
    d.name = "hfsplus";
    d.labels = {"HFS+"};
    d.kind = HfsPlusVolumeKind();
    // Standard walks the catalog tree; Deep searches every block for catalog
    // leaf nodes.
    d.modes = {RecoveryMode::Standard, RecoveryMode::Deep};
    d.createScanner = [](const ScanTarget& target, const ScanContext& context) {
        return std::unique_ptr<FileSystemScanner>(new HfsScanner(target, context));
    };
    // Its worker reports a missing volume itself, after this status.
    d.needsSharedReader = false;
    d.selectedStatus = "HFS+ partition selected....";
    // It ends every run alike, with its own status.
    d.failureEndsWorker = true;
    d.treatAsEntry = "HFS+";
    d.treatAsOrder = 50;
    d.treatAsLabel = "HFS+";
    return d;
}

const FamilyRegistration kHfsPlus(HfsFamily());

}  // namespace
}  // namespace tarnwick
