// Gives items in the recycle bin back the names they had before deletion:
// each "$R..." file takes the original name recorded in its "$I..." partner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/FileSystemScanner.h"

namespace tarnwick {

// The original file name (after the last '\') recorded in a "$I" file, in
// either layout; nullopt when the bytes hold none.
std::optional<std::string> RecycleInfoName(const std::vector<std::uint8_t>& info);

// Renames the "$R" partners in a top-level "$RECYCLE.BIN" (or "$RECYCLEBIN",
// in any letter case) folder and its per-user subfolders. Returns the number of renamed entries.
int RestoreRecycleNames(FileSystemScanner& scanner);

}  // namespace tarnwick
