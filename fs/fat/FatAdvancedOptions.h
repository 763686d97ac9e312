// The FAT12/16 and FAT32 side of the advanced options page without widgets:
// the candidate search its worker runs, and the texts of its lists and
// messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/AdvancedChoice.h"

namespace tarnwick {

class FatParser;
class Reporter;
class VolumeView;

namespace fat {

// "FAT_ENTRY:%d" (FAT12/16) or "FAT32_ENTRY:%d" for each candidate.
std::vector<std::string> FatCandidateTexts(bool fat32, std::size_t count);
// Sectors per cluster offered: the boot sector's first when it was accepted
// and the value is neither 0 nor odd, then the fixed list (a duplicate kept).
std::vector<std::string> SectorsPerClusterChoices(bool fat32, bool bootValid,
                                                  int bootSectorsPerCluster);
// The message at the end of the search.
std::string CandidatesFoundMessage(bool fat32, std::size_t count);

// The page's worker: Init, volume size, boot sector test, the FAT candidate
// search. The list stays in the parser. Returns whether the boot sector was
// accepted.
bool RunCandidateSearch(FatParser& parser, bool fat32, const VolumeView& volume,
                        std::int64_t maximum, Reporter& reporter);

// The advanced options page's search for a FAT12/16 (`fat32` false) or FAT32
// volume, with the texts of its lists.
CandidateLists SearchCandidates(bool fat32, const ScanTarget& target, std::int64_t maximum,
                                Reporter& reporter, WorkerControl& control);

}  // namespace fat
}  // namespace tarnwick
