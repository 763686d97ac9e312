// What the scan page takes from the advanced options page that opened it: the
// candidate lists found and the positions the user picked. The scan page finds
// it by casting its parent page; any page offering advanced picks implements it.
#pragma once

#include "fs/AdvancedChoice.h"

namespace tarnwick {

class AdvancedChoiceSource {
  public:
    virtual ~AdvancedChoiceSource() = default;
    virtual AdvancedChoice Choice() const = 0;
};

}  // namespace tarnwick
