// Saving a folder's subtree of HFS+ records below an output folder: folders
// recreated, files extracted by the parser with their times. Every name from
// the volume becomes one safe path component, so nothing lands outside.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "core/Reporter.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {

struct HfsSaveCounts {
    std::int64_t files = 0;   // files handled
    std::int64_t failed = 0;  // files the parser could not write
};

// The number of files below `start` (the top level when 0), folders not counted.
std::int64_t CountHfsFiles(const HFSP& parser, std::uint32_t start);

// Recreates the subtree below `start` (the top level when 0) inside `outputFolder`.
// Stops between files when `stop` is raised.
HfsSaveCounts SaveHfsSubtree(HFSP& parser, std::uint32_t start,
                             const std::filesystem::path& outputFolder, Reporter* reporter,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace tarnwick
