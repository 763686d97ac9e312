// A disk as a tree of layers: the medium at the root (a file, a device, a
// container); below it the volume system that finds its volumes (a
// partition table or the boot-record scan); below a volume what a nested
// volume system or a transform finds in it; file systems at the leaves.
// Every node is readable through its view: a range of its parent's, or of a
// reader made for it (decrypted, assembled) whose unreadable ranges are the
// parent's, passed up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disk/VolumeKind.h"
#include "disk/VolumeRecord.h"
#include "disk/VolumeView.h"

namespace tarnwick {

class readWriteInterface;

struct VolumeNode {
    LayerRole role = LayerRole::Medium;
    // What the node's bytes hold (a file-system family, a nested volume
    // system, a transform); null when nothing is recognised.
    const VolumeKind* kind = nullptr;
    // Further kinds whose probes match as strongly (an old file system under
    // a new one): offered, never silently dropped.
    std::vector<const VolumeKind*> alsoMatches;
    // The volume's number among its siblings, as listed ("2"); empty for the
    // medium and the volume system directly below it, which paths pass over.
    std::string number;
    // A name the layer gives the node (a logical volume's; "mbr", "gpt" or
    // "scan" for the disk's volume system), usable in paths.
    std::string name;
    // The row a list shows: label, size text, start sector on the medium, and
    // what the user must give before it reads.
    VolumeRecord record;
    // The medium's and a volume system's own words ("raw image, 104857600
    // bytes", "MBR partition table").
    std::string description;
    VolumeView view;

    VolumeNode* parent = nullptr;
    std::vector<std::unique_ptr<VolumeNode>> children;

    VolumeNode& AddChild(std::unique_ptr<VolumeNode> child);
    // The numbers from the outermost numbered ancestor down, '/'-separated
    // ("2", "2/1"); empty for unnumbered nodes.
    std::string Path() const;
    // Numbered nodes below this one, through unnumbered ones.
    std::vector<VolumeNode*> Volumes() const;
};

// The volume a path names: '/'-separated numbers (or names) of volumes,
// from the top ("2", "2/1", "vg0/root"), optionally led by the name of the
// disk's volume system ("mbr/2", "gpt/0", "scan/1"). Null when none has
// that path.
const VolumeNode* FindVolume(const VolumeNode& root, const std::string& path);

// Every numbered node below `root`, parents before their children.
std::vector<const VolumeNode*> ListedVolumes(const VolumeNode& root);

// How deep layers nest at most (a crafted volume that holds itself).
inline constexpr int kMaxNesting = 8;

// Looks into a volume for a nested volume system or a transform and adds
// what it holds below it, `depth` levels and kMaxNestedNodes nodes at most
// (a crafted table of tables). A layer that needs something from the user is
// left with what it needs said.
inline constexpr int kMaxNestedNodes = 1000;
void OpenNestedLayers(VolumeNode& volume, int depth = kMaxNesting);

}  // namespace tarnwick
