// Search of the found names by an ECMAScript regular expression matched
// anywhere in the name; every file below the top item is tested.
#pragma once

#include <functional>
#include <string>

#include "fs/FileSystemScanner.h"
#include "scan/ResultTree.h"

namespace tarnwick {

enum class SearchOutcome { Finished, InvalidPattern };

// Calls `onHit` for each match with its row ("ROOT\folder\name" and columns),
// in tree order. Reports "searched file %lld", then "Searching Finished" (or
// the invalid-pattern message). Stops early at the context's stop request.
SearchOutcome SearchEntries(const FileSystemScanner& scanner, const std::string& pattern,
                            const ScanContext& context,
                            const std::function<void(const FileRow&)>& onHit);

}  // namespace tarnwick
