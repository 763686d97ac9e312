/*
 * Runs the exFAT candidate search for the advanced options page and turns the results into the
 * page's list texts and message. SearchCandidates attaches a fresh Fat64Class to the caller's
 * reporter and control. It lets RunCandidateSearch fill the parser's FAT and heap candidates and
 * solved geometry, then copies those lists out. The text helpers depend only on counts, shifts and
 * flags.
 */
#include "fs/exfat/ExFatAdvancedOptions.h"

#include <algorithm>

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/FileSystemScanner.h"
#include "fs/exfat/Fat64Class.h"

namespace tarnwick::exfat {

CandidateLists SearchCandidates(const ScanTarget& target, std::int64_t maximum, Reporter& reporter,
                                WorkerControl& control) {
    Fat64Class parser;
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    parser.Attach(context);
    // Whether the boot sector was accepted decides if its cluster shift is offered among the
    // choices.
    bool accepted = RunCandidateSearch(parser, target.volume, maximum, reporter);
    CandidateLists lists;
    lists.fatCaption = "Total fat64 Entries Found:";
    lists.fats = parser.FatCandidates();
    lists.heaps = parser.HeapCandidates();
    lists.fatTexts = FatCandidateTexts(lists.fats.size());
    const auto& found = parser.FoundGeometry();
    lists.heapTexts = HeapCandidateTexts(lists.heaps.size(), found.has_value());
    lists.clusterChoices =
        ClusterShiftChoices(accepted, parser.BootClusterShift(), found ? found->clusterShift : -1);
    lists.hasHeap = true;
    lists.showClusterCaption = false;
    lists.message = CandidatesFoundMessage(lists.fats.size(), lists.heaps.size());
    lists.finalStatus = "Parsing done.Click Next to continue.";
    return lists;
}

std::vector<std::string> FatCandidateTexts(std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Format("FAT64_ENTRY:%d", static_cast<int>(i)));
    return out;
}

std::vector<std::string> HeapCandidateTexts(std::size_t count, bool found) {
    std::vector<std::string> out;
    // With a solved heap, the first candidate gets kFoundHeapText and numbering restarts at 0:
    // count 3 with found gives HEAP_OFFSET_FOUND, HEAP_OFFSET_ENTRY:0, HEAP_OFFSET_ENTRY:1.
    if (found && count > 0) {
        out.push_back(kFoundHeapText);
        --count;
    }
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Format("HEAP_OFFSET_ENTRY:%d", static_cast<int>(i)));
    return out;
}

std::vector<std::string> ClusterShiftChoices(bool bootAccepted, int bootShift, int foundShift) {
    std::vector<std::string> out;
    if (foundShift >= 0) out.push_back(Format("%d", foundShift));
    if (bootAccepted) out.push_back(Format("%d", bootShift));
    // The fixed shifts are added without a duplicate check, so found 3 and boot 8 give 3, 8, 8, 9,
    // 10, 11; the loop below then adds 0, 1, 2, 4 to 7 and 12 to 16.
    for (const char* shift : {"8", "9", "10", "11"}) out.push_back(shift);
    // Every other shift a cluster of 512 bytes to 32 MiB has, after the
    // usual ones.
    for (int shift = 0; shift <= 16; ++shift) {
        std::string text = Format("%d", shift);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    return out;
}

std::string CandidatesFoundMessage(std::size_t fatCount, std::size_t heapCount) {
    return Format(
        "Number of FAT64-ENTRY found = %d and Number of HeapOffset-ENTRY found =  %d  . "
        "Please select the choice from ( Entry and Heap ) Combobox and click Next button "
        "to proceed.",
        static_cast<int>(fatCount), static_cast<int>(heapCount));
}

bool RunCandidateSearch(Fat64Class& parser, const VolumeView& volume, std::int64_t maximum,
                        Reporter& reporter) {
    parser.Init(volume);
    bool accepted = parser.CheckBootSector();
    reporter.SetStatus("Finding Fat64 entries....");
    parser.FindFatCandidates(maximum);
    parser.FindHeapCandidates(maximum);
    // The replacement comes after the heap search so it acts on the list that search produced.
    if (accepted) parser.ReplaceFirstHeapCandidate(parser.BootHeapStart());
    parser.SolveGeometry();
    return accepted;
}

}  // namespace tarnwick::exfat
