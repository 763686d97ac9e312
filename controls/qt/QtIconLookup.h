// Icons for result items from the desktop's icon theme, by file type
// (QMimeDatabase), with drawn fallbacks where no theme is installed. Indices
// are handed out from any thread; icons are made on the user-interface thread.
#pragma once

#include <QIcon>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "controls/IconLookup.h"

namespace tarnwick {

class QtIconLookup : public IconLookup {
  public:
    static constexpr int kFolderIndex = 0;
    static constexpr int kGenericFileIndex = 1;

    QtIconLookup();

    int GetFolderIconIndex() override;
    // Looked up by the name's type only; no such file need exist.
    int GetFileIconIndex(const std::string& name, bool small = true) override;

    // The icon of an index; user-interface thread only.
    QIcon Icon(int index);
    // The theme icon name behind an index (empty for an unknown index).
    std::string IconName(int index) const;

  private:
    struct Entry {
        std::string iconName;
        std::string genericName;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<std::string, int> byMimeType_;
    std::map<int, QIcon> icons_;
};

}  // namespace tarnwick
