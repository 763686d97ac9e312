// What the raw recovery page decides without widgets: which definitions a
// Parse loads, how many bytes of the volume the carver reads, and which
// carved items the ticks of the result tree stand for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/TreeCtrl.h"
#include "raw/SignatureDefinition.h"

namespace tarnwick {

class Reporter;
class VolumeView;
struct VolumeRecord;

// The default file's definitions (when `loadDefault`), then those of
// `userFile` (when not empty), in that order. nullopt when the user's file is
// refused (its message already shown; the default ones are dropped too). A
// missing default file adds nothing and says nothing.
std::optional<std::vector<SignatureDefinition>> GatherSignatureDefinitions(
    const std::filesystem::path& defaultFile, bool loadDefault,
    const std::filesystem::path& userFile, Reporter& reporter);

// The bytes the carver reads: the volume's size, but never past the end of
// the medium as `view` sees it (no clipping when the medium's size is
// unknown). 0 for a volume of size 0.
std::int64_t RawVolumeBytes(const VolumeRecord& volume, const VolumeView& view);

// The children of `parent` that are files (their image is not `folderImage`),
// in tree order.
std::vector<TreeItem> FileLeaves(const TreeCtrl& tree, TreeItem parent, int folderImage);

// The carved items whose leaves are ticked: the item data of the ticked file
// leaves below the category nodes of `root`, in tree order. Data outside
// 0..itemCount-1 is left out.
std::vector<std::size_t> TickedCarvedItems(const TreeCtrl& tree, TreeItem root, int folderImage,
                                           std::size_t itemCount);

}  // namespace tarnwick
