// Desktop icons for the icon lookup's indices: the folder icon and, per file
// type, the icon theme's icon for the type's MIME type (QMimeDatabase), with
// drawn fallbacks where no theme is installed. User-interface thread only;
// the indices themselves come from CUseShGetFileInfo on any thread.
#pragma once

#include <QIcon>
#include <map>
#include <string>

#include "controls/UseShGetFileInfo.h"

namespace tarnwick {

class QtIconLookup {
  public:
    // `lookup` must outlive this object.
    explicit QtIconLookup(const CUseShGetFileInfo& lookup);

    QIcon Icon(int index);
    // The theme icon name chosen for an index ("folder", "image-jpeg", ...).
    std::string IconName(int index) const;

  private:
    struct Names {
        std::string icon;
        std::string generic;
        bool folder = false;
    };
    Names NamesOf(int index) const;

    const CUseShGetFileInfo& lookup_;
    std::map<int, QIcon> icons_;
};

}  // namespace tarnwick
