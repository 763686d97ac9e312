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

}  // namespace tarnwick::test
