// A partition table inside a volume (a whole disk's image written into one
// of its partitions, a virtual machine's disk kept raw on a partition): a
// volume system of the stack, its volumes numbered from 1 below the volume
// that holds it.
#include <string>

#include "core/Bytes.h"
#include "disk/KindRegistry.h"
#include "disk/Partition.h"
#include "disk/VolumeNode.h"

namespace tarnwick {
namespace {

// An MBR sector that is a table and not a file system's boot record (those
// end in 0x55 0xAA too): every used entry is a sane partition of a volume of
// `volumeSectors`, and at least one is used.
bool IsPartitionTable(const std::uint8_t* s, std::int64_t volumeSectors) {
    if (s[510] != 0x55 || s[511] != 0xAA) return false;
    int used = 0;
    for (int e = 0; e < 4; ++e) {
        const std::uint8_t* entry = s + 446 + 16 * e;
        if (entry[4] == 0x00) continue;
        if (entry[0] != 0x00 && entry[0] != 0x80) return false;
        const std::int64_t first = Le32(entry + 8);
        const std::int64_t count = Le32(entry + 12);
        if (first < 1 || count < 1) return false;
        if (volumeSectors > 0 && first + count > volumeSectors) return false;
        ++used;
    }
    return used > 0;
}

VolumeKind NestedTableKind() {
    VolumeKind kind;
    kind.name = "nested-table";
    kind.role = LayerRole::VolumeSystem;
    kind.label = "partition table";
    kind.displayName = "partition table inside a volume";
    kind.probeOrder = 90;
    kind.testVolume = [](const VolumeView& volume) {
        ProbeMatch match;
        std::uint8_t sector[512] = {};
        volume.Read(0, sector, sizeof sector);
        // A volume that starts with a file system's boot record is that file
        // system, whatever its last bytes say.
        if (FileSystemOf(volume.Slice(0, volume.Length()))) return match;
        if (IsPartitionTable(sector, volume.Length() / 512)) {
            match.confidence = ProbeConfidence::Strong;
            match.sizeBytes = volume.Length();
        }
        return match;
    };
    kind.openLayer = [](VolumeNode& node) {
        Partition walk;
        walk.ReadPartitionTables(node.view);
        node.description = walk.ReadGpt() ? "GUID partition table" : "MBR partition table";
        int number = 1;
        for (const VolumeRecord& found : walk.volumes) {
            auto volume = std::make_unique<VolumeNode>();
            volume->role = LayerRole::FileSystem;
            volume->kind = found.kind;
            volume->number = std::to_string(number++);
            volume->record = found;
            // Its place on the reader the holding volume is read from.
            const std::int64_t holder = node.record.startSector * node.record.sectorSize;
            volume->record.startSector = holder / found.sectorSize + found.startSector;
            volume->record.layer = node.record.layer;
            volume->record.volumeName = volume->number;
            volume->view = node.view.Slice(found.startSector * found.sectorSize, found.sizeBytes);
            node.AddChild(std::move(volume));
        }
    };
    return kind;
}

const VolumeKind kNestedTable = NestedTableKind();
const bool kRegistered = (RegisterVolumeKind(&kNestedTable), true);

}  // namespace
}  // namespace tarnwick
