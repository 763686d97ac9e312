/*
 * Decides which signature definitions to load, how much of a volume to read raw, and which carved
 * items ticked tree leaves stand for. The functions keep no state between calls.
 */
#include "raw/RawParse.h"

#include <algorithm>
#include <limits>

#include "disk/ReadWriteInterface.h"
#include "disk/VolumeRecord.h"
#include "disk/VolumeView.h"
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
        // A refused user file returns nullopt, discarding defaults already loaded.
        if (!loaded) return std::nullopt;
        definitions.insert(definitions.end(), loaded->begin(), loaded->end());
    }
    return definitions;
}

std::int64_t RawVolumeBytes(const VolumeRecord& volume, const VolumeView& view) {
    // A negative recorded size counts as 0.
    std::int64_t bytes = std::max<std::int64_t>(volume.sizeBytes, 0);
    const bool mediumKnown = view.Source() && view.Source()->MediumBytes() > 0;
    // Clipping applies only when both sizes are positive, so an unknown medium leaves the recorded
    // size.
    if (bytes > 0 && mediumKnown) bytes = std::min(bytes, view.BytesToMediumEnd());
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
            // The check for data >= 0 comes first so the unsigned cast cannot wrap; for example,
            // data -1 is dropped instead of becoming a huge index.
            if (data >= 0 && static_cast<std::uint64_t>(data) < itemCount)
                items.push_back(static_cast<std::size_t>(data));
        }
    }
    return items;
}

}  // namespace tarnwick
