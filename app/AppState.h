// The values the whole application shares: the one sector reader and what the
// wizard's pages hand each other.
#pragma once

#include <cstdint>
#include <map>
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
    // GNU ddrescue mapfiles chosen for images on the first page, by image
    // path: their not-rescued areas read as unreadable sectors.
    std::map<std::string, std::string> badMaps;
};

// Opens `path` in the shared reader, with the mapfile chosen for it, if any;
// false when either cannot be read.
bool OpenSharedReader(AppState& state, const std::string& path);

}  // namespace tarnwick
