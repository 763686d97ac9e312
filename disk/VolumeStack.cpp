#include "disk/VolumeStack.h"

#include "disk/KindRegistry.h"
#include "disk/ReadWriteInterface.h"

namespace tarnwick {

std::string VolumeSystemText(const Partition& partition, bool scan) {
    if (scan) return "boot-record scan";
    if (partition.ReadGpt())
        return partition.UsedBackupGpt() ? "GUID partition table (its backup copy)"
                                         : "GUID partition table";
    return "MBR partition table";
}

std::unique_ptr<VolumeNode> VolumeStackBuilder::Build(readWriteInterface& medium,
                                                      const std::string& name,
                                                      const std::string& description, int& rc) {
    auto root = std::make_unique<VolumeNode>();
    root->role = LayerRole::Medium;
    root->record.volumeName = name;
    root->description = description;
    root->view = VolumeView(&medium, 0, medium.MediumBytes());
    auto system = std::make_unique<VolumeNode>();
    system->role = LayerRole::VolumeSystem;
    system->view = root->view;
    VolumeNode& table = root->AddChild(std::move(system));

    int position = 0;
    partition.onVolumeFound = [&](const VolumeRecord& record) {
        auto volume = std::make_unique<VolumeNode>();
        volume->role = LayerRole::FileSystem;
        volume->kind = record.kind;
        // Volumes are numbered by their place in the list, as `--volume` counts.
        volume->number = std::to_string(position++);
        volume->record = record;
        volume->view = ViewOfVolume(&medium, record);
        VolumeNode& added = table.AddChild(std::move(volume));
        // A volume that looks like two file systems is offered as both.
        for (const ProbeMatch& match : IdentifyFileSystems(added.view))
            if (match.Strong() && match.kind != added.kind) added.alsoMatches.push_back(match.kind);
        OpenNestedLayers(added);
        if (onVolume) onVolume(added);
    };
    const VolumeView disk(&medium, 0, medium.MediumBytes());
    rc = scan ? partition.ScanForVolumes(disk) : partition.ReadPartitionTables(disk);
    partition.onVolumeFound = nullptr;
    table.description = VolumeSystemText(partition, scan);
    table.name = scan ? "scan" : partition.ReadGpt() ? "gpt" : "mbr";
    return root;
}

}  // namespace tarnwick
