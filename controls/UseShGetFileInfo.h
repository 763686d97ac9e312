// Icon lookup without a desktop: one index for folders and one stable index
// per file type (extension, compared without case). The desktop program maps
// the indices to real icons through GetSystemImageList.
//
// Scan workers and the user-interface thread may call it at the same time;
// a mutex guards the table.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/IconLookup.h"

namespace tarnwick {

// What the icon at an index stands for.
struct IconKind {
    bool folder = false;
    std::string extension;  // lower case, without the dot; empty: a generic file

    bool operator==(const IconKind&) const = default;
};

class CUseShGetFileInfo : public IconLookup {
  public:
    // Index 0 is the generic file icon (also what an unusable name gets), 1 the folder.
    static constexpr int kGenericFileIndex = 0;
    static constexpr int kFolderIndex = 1;
    // Bounds for names from damaged volumes: longer extensions and types
    // beyond the table's size get the generic file icon.
    static constexpr std::size_t kMaxExtensionLength = 16;
    static constexpr std::size_t kMaxKinds = 4096;

    CUseShGetFileInfo();

    // The kinds by index, as far as they have been handed out.
    std::vector<IconKind> GetSystemImageList() const;
    int GetFolderIconIndex() override;
    // Looked up by type only: no such file need exist, and a name that looks
    // like a folder is still a file. `small` only matters to the icon drawn.
    int GetFileIconIndex(const std::string& name, bool small = true) override;

    // The extension a name's icon is chosen by ("" for none).
    static std::string ExtensionOf(const std::string& name);

  private:
    mutable std::mutex mutex_;
    std::vector<IconKind> kinds_;
    std::map<std::string, int> byExtension_;
};

}  // namespace tarnwick
