#include "disk/VolumeNode.h"

#include "disk/KindRegistry.h"

namespace tarnwick {

VolumeNode& VolumeNode::AddChild(std::unique_ptr<VolumeNode> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return *children.back();
}

std::string VolumeNode::Path() const {
    if (number.empty()) return "";
    std::string above = parent ? parent->Path() : "";
    // An unnumbered parent (a layer between two volumes) adds nothing.
    for (const VolumeNode* up = parent; above.empty() && up; up = up->parent) above = up->Path();
    return above.empty() ? number : above + "/" + number;
}

std::vector<VolumeNode*> VolumeNode::Volumes() const {
    std::vector<VolumeNode*> out;
    for (const auto& child : children) {
        if (!child->number.empty()) {
            out.push_back(child.get());
        } else {
            std::vector<VolumeNode*> below = child->Volumes();
            out.insert(out.end(), below.begin(), below.end());
        }
    }
    return out;
}

const VolumeNode* FindVolume(const VolumeNode& root, const std::string& path) {
    const VolumeNode* at = &root;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::string segment =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (segment.empty()) return nullptr;
        const VolumeNode* next = nullptr;
        // An unnumbered layer (the disk's volume system) may be named on the
        // way: "mbr/2" is volume 2 of the MBR.
        for (const auto& child : at->children)
            if (child->number.empty() && !child->name.empty() && child->name == segment)
                next = child.get();
        for (const VolumeNode* volume : at->Volumes())
            if (volume->number == segment) next = volume;
        if (!next)
            for (const VolumeNode* volume : at->Volumes())
                if (!volume->name.empty() && volume->name == segment) next = volume;
        if (!next) return nullptr;
        at = next;
        if (slash == std::string::npos) return at;
        from = slash + 1;
    }
    return nullptr;
}

std::vector<const VolumeNode*> ListedVolumes(const VolumeNode& root) {
    std::vector<const VolumeNode*> out;
    for (const VolumeNode* volume : root.Volumes()) {
        out.push_back(volume);
        std::vector<const VolumeNode*> below = ListedVolumes(*volume);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

namespace {

void OpenLayers(VolumeNode& volume, int depth, int& budget) {
    if (depth <= 0 || budget <= 0) return;
    const ProbeMatch layer = NestedLayerOf(volume.view);
    if (!layer || !layer.kind->openLayer) return;
    volume.kind = layer.kind;
    volume.role = layer.kind->role;
    volume.alsoMatches.clear();
    volume.record.kind = layer.kind;
    volume.record.fileSystem = layer.kind->label;
    layer.kind->openLayer(volume);
    // What a crafted volume claims to hold is bounded in count as in depth.
    const int added = static_cast<int>(volume.children.size());
    if (added > budget) volume.children.resize(static_cast<std::size_t>(budget));
    budget -= added;
    for (VolumeNode* inner : volume.Volumes()) OpenLayers(*inner, depth - 1, budget);
}

}  // namespace

void OpenNestedLayers(VolumeNode& volume, int depth) {
    int budget = kMaxNestedNodes;
    OpenLayers(volume, depth, budget);
}

}  // namespace tarnwick
