// The ext2/3/4 family: what it reads and how the pages show it.
#include <memory>

#include "fs/FamilyRegistry.h"
#include "fs/ext2/Ext2Probe.h"
#include "fs/ext2/Ext2Scanner.h"

namespace tarnwick {
namespace {

FamilyDescriptor Ext2Family() {
    FamilyDescriptor d;
    d.name = "ext2";
    // The partition table labels type-0x83 volumes "extX"; users name the
    // versions (`--as ext4`), which one reader reads alike.
    d.labels = {"extX", "ext2", "ext3", "ext4"};
    d.kind = ExtVolumeKind();
    d.modes = {RecoveryMode::Standard};
    d.createScanner = [](const ScanTarget& target, const ScanContext& context) {
        return std::unique_ptr<FileSystemScanner>(new Ext2Scanner(target, context));
    };
    d.emptyListOnExpand = false;
    d.treatAsEntry = "EXTX";
    d.treatAsOrder = 10;
    d.treatAsLabel = "extX";
    return d;
}

const FamilyRegistration kExt2(Ext2Family());

}  // namespace
}  // namespace tarnwick
