// An icon lookup with fixed answers, for scans whose icons a test checks.
#pragma once

#include <string>

#include "core/IconLookup.h"

namespace tarnwick::test {

class FixedIcons : public IconLookup {
  public:
    int GetFolderIconIndex() override { return 7; }
    int GetFileIconIndex(const std::string&, bool) override { return 9; }
};

// Folder icon 7; a file's icon is 100 + the length of its name, so a test can
// tell which name an icon was asked for.
class NameLengthIcons : public IconLookup {
  public:
    int GetFolderIconIndex() override { return 7; }
    int GetFileIconIndex(const std::string& name, bool) override {
        return 100 + static_cast<int>(name.size());
    }
};

}  // namespace tarnwick::test
