// The values the whole application shares: the one sector reader and what the
// wizard's pages hand each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "disk/sources/ImageSource.h"

namespace tarnwick {

struct AppState {
    bool driveFormatted = false;
    // Opens devices, raw images and container images alike.
    std::unique_ptr<ImageSource> reader;
    int sourcePageId = 0;
    bool volumeLetterChosen = false;
    std::string searchText;
    std::string rootName = "ROOT";
};

}  // namespace tarnwick
