// Advanced recovery of a damaged volume without widgets: the candidate search
// the advanced options page runs (where the FAT and the exFAT cluster heap may
// start), the texts of its lists, and the user's picks the advanced worker
// builds the tree from. A family with an advanced mode names its search in its
// descriptor (FamilyRegistry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class Reporter;
class WorkerControl;
struct ScanTarget;

// What the search found, with the texts of the page's lists.
struct CandidateLists {
    // What the candidates are, for the command line's lists ("FAT", "MFT").
    std::string candidateName = "FAT";
    // "TFS :" caption to use instead of the default ("" keeps it).
    std::string fatCaption;
    std::vector<std::int64_t> fats;   // FAT candidates, byte offsets in the volume
    std::vector<std::int64_t> heaps;  // exFAT heap candidates, byte offsets
    std::vector<std::string> fatTexts;
    std::vector<std::string> heapTexts;
    // Sectors per cluster (FAT12/16/32) or their shift (exFAT), as offered.
    std::vector<std::string> clusterChoices;
    bool hasHeap = false;            // the heap list is shown (exFAT)
    bool showClusterCaption = true;  // exFAT shows the cluster list without its caption
    // The message box at the end of the search, and the status after it ("" for none).
    std::string message;
    std::string finalStatus;
};

// What the user picked. The candidate lists are carried along so that the
// worker does not search again; when they are empty it searches itself for
// `maximum` candidates first (the command line has no options page).
struct AdvancedChoice {
    std::vector<std::int64_t> fats;
    std::vector<std::int64_t> heaps;
    std::size_t fatCandidate = 0;   // position in `fats`
    std::size_t heapCandidate = 0;  // position in `heaps`
    int clusterValue = 0;           // sectors per cluster, or their shift for exFAT
    std::int64_t maximum = 3;
};

// The number of candidates to search for: the user's number, or 3 when the
// text is empty, not a number, 0 or negative.
std::int64_t CandidateMaximum(const std::string& text);

using CandidateSearch = std::function<CandidateLists(const ScanTarget& target, std::int64_t maximum,
                                                     Reporter& reporter, WorkerControl& control)>;

}  // namespace tarnwick
