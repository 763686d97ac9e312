#include "raw/RawParse.h"

#include <algorithm>
#include <limits>

#include "disk/VolumeRecord.h"
#include "raw/SignatureFile.h"

namespace tarnwick {

std::optional<std::vector<SignatureDefinition>> GatherSignatureDefinitions(
    const std::filesystem::path& defaultFile, bool loadDefault,
    const std::filesystem::path& userFile, Reporter& reporter) {
    std::vector<SignatureDefinition> definitions;
    if (loadDefault) {
        // A refused default file has said so; the user's file may still follow.
        if (auto loaded = LoadSignatureFile(defaultFile, true, reporter))
            definitions = std::move(*loaded);
    }
    if (!userFile.empty()) {
        auto loaded = LoadSignatureFile(userFile, false, reporter);
        if (!loaded) return std::nullopt;
        definitions.insert(definitions.end(), loaded->begin(), loaded->end());
    }
    return definitions;
}

std::int64_t RawVolumeBytes(const VolumeRecord& volume, std::int64_t mediumBytes,
                            std::int64_t baseOffset) {
    constexpr std::int64_t kMiB = 1048576;
    const std::int64_t mib =
        std::min(VolumeSizeMiB(volume), std::numeric_limits<std::int64_t>::max() / kMiB);
    std::int64_t bytes = mib * kMiB;
    if (bytes > 0 && mediumBytes > 0)
        bytes = std::min(bytes, std::max<std::int64_t>(mediumBytes - baseOffset, 0));
    return bytes;
}

std::vector<TreeItem> FileLeaves(const TreeCtrl& tree, TreeItem parent, int folderImage) {
    std::vector<TreeItem> leaves;
    for (TreeItem child = tree.GetChildItem(parent); child != kNoItem;
         child = tree.GetNextSiblingItem(child))
        if (tree.GetItemImage(child) != folderImage) leaves.push_back(child);
    return leaves;
}

std::vector<std::size_t> TickedCarvedItems(const TreeCtrl& tree, TreeItem root, int folderImage,
                                           std::size_t itemCount) {
    std::vector<std::size_t> items;
    if (root == kNoItem) return items;
    for (TreeItem category = tree.GetChildItem(root); category != kNoItem;
         category = tree.GetNextSiblingItem(category)) {
        for (TreeItem leaf : FileLeaves(tree, category, folderImage)) {
            if (!tree.GetCheck(leaf)) continue;
            const std::int64_t data = tree.GetItemData(leaf);
            if (data >= 0 && static_cast<std::uint64_t>(data) < itemCount)
                items.push_back(static_cast<std::size_t>(data));
        }
    }
    return items;
}

}  // namespace tarnwick
