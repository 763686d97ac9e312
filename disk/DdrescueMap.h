// GNU ddrescue mapfiles: the usual way to recover from a dying disk is to
// image it with ddrescue first and recover from the image; the mapfile says
// which areas of the image were never read from the disk. Those are recorded
// in the image's bad-sector map, so they read as zeros and every file that
// touches them is reported incomplete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "disk/BadSectorMap.h"

namespace tarnwick {

struct DdrescueMapLoad {
    bool ok = false;
    std::string error;       // why the file was refused ("" when ok)
    std::int64_t areas = 0;  // not-rescued areas recorded
    std::int64_t unreadableBytes = 0;
};

// Reads the mapfile and adds every area whose status is not "+" (finished)
// to `map`: "?" non-tried, "*" non-trimmed, "/" non-scraped, "-" bad sectors.
// A line that is not a mapfile line refuses the whole file (nothing is added).
DdrescueMapLoad LoadDdrescueMap(const std::filesystem::path& file, BadSectorMap& map);

}  // namespace tarnwick
