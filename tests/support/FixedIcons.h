// Icon lookup for tests: one folder icon, one file icon.
#pragma once

#include <string>

#include "core/IconLookup.h"

namespace tarnwick::test {

class FixedIcons : public IconLookup {
  public:
    int GetFolderIconIndex() override { return 7; }
    int GetFileIconIndex(const std::string&, bool) override { return 9; }
};

}  // namespace tarnwick::test
