// A double click on a folder of the result tree: its children are created
// when it has none yet, each new subfolder is filled one level further by
// opening and closing it, and the file list gets the names of its file items.
#pragma once

#include <optional>
#include <vector>

#include "scan/ResultTree.h"

namespace tarnwick {

// Rows for the folder `item` (text and tree item only, no column texts):
// every child item whose image is not `folderIcon`. nullopt when `item` is
// not a folder record or still has no children, so the list stays as it was.
std::optional<std::vector<FileRow>> DoubleClickFolder(TreeCtrl& tree, IconLookup* icons,
                                                      const FileSystemScanner& scanner,
                                                      TreeItem item, int folderIcon);

}  // namespace tarnwick
