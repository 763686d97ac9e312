// Icons for result items, looked up by type only (no file need exist).
#pragma once

#include <string>

namespace tarnwick {

class IconLookup {
  public:
    virtual ~IconLookup() = default;
    virtual int GetFolderIconIndex() = 0;
    virtual int GetFileIconIndex(const std::string& name, bool small = true) = 0;
};

}  // namespace tarnwick
