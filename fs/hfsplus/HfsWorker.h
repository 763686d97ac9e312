// The HFS+ worker sequence of the scan page, and the walks over the parser's
// linked records that the tree, saving and search need. None of them recurses,
// and none visits a record twice, so a crafted loop of parents cannot hang them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Reporter.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {

inline constexpr const char* kHfsWorkDone = "Work Done.";
inline constexpr const char* kHfsWorkAborted = "Work Aborted....";

// Runs the parser's steps for recovery mode 1 (Standard) or any other mode
// (Deep), up to the page's tree finishing. Returns the final status text;
// an aborted run has already reported it.
std::string RunHfsWorker(HFSP& parser, const VolumeView& volume, int recoveryMode,
                         Reporter* reporter);

// The IDs of the records shown on the first tree level (parent 2), ascending.
std::vector<std::uint32_t> HfsTopLevel(const HFSP& parser);
// The children of a folder record along its chain; a chain that comes back
// on itself ends there.
std::vector<std::uint32_t> HfsChildren(const HFSP& parser, std::uint32_t folderId);

// Depth-first over the records below `start` (the top level when `start` is
// 0), children in chain order. `path` holds the names of the folders between
// `start` and the record. Returning false from `visit` ends the walk.
using HfsVisitor =
    std::function<bool(const HfsRecord& record, const std::vector<std::u16string>& path)>;
void WalkHfsSubtree(const HFSP& parser, std::uint32_t start, const HfsVisitor& visit);

}  // namespace tarnwick
