// The exFAT side of the advanced options page without widgets: the candidate
// search its worker runs, and the texts of its lists and message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/AdvancedChoice.h"

namespace tarnwick {

class Fat64Class;
class Reporter;
class VolumeView;

namespace exfat {

// The text of a heap offset solved from the volume's own structures.
inline constexpr const char* kFoundHeapText = "HEAP_OFFSET_FOUND";

// "FAT64_ENTRY:%d" and "HEAP_OFFSET_ENTRY:%d" for each candidate; with a
// solved heap, kFoundHeapText first and the candidates after it.
std::vector<std::string> FatCandidateTexts(std::size_t count);
std::vector<std::string> HeapCandidateTexts(std::size_t count, bool found = false);
// Sectors-per-cluster shifts offered: the solved shift first when there is
// one, the boot sector's when it was accepted, then 8, 9, 10, 11 (a duplicate
// kept), then every other shift a cluster of up to 32 MiB has.
std::vector<std::string> ClusterShiftChoices(bool bootAccepted, int bootShift, int foundShift = -1);
std::string CandidatesFoundMessage(std::size_t fatCount, std::size_t heapCount);

// The page's worker: Init, volume size, boot sector test, both searches; a
// sound boot sector's heap start replaces the first heap candidate; a heap
// solved from the root's bitmap and up-case entries goes in front. The lists
// stay in the parser. Returns whether the boot sector was accepted.
bool RunCandidateSearch(Fat64Class& parser, const VolumeView& volume, std::int64_t maximum,
                        Reporter& reporter);

// The advanced options page's search, with the texts of its lists.
CandidateLists SearchCandidates(const ScanTarget& target, std::int64_t maximum, Reporter& reporter,
                                WorkerControl& control);

}  // namespace exfat
}  // namespace tarnwick
