/*
 * Runs the advanced options page's FAT candidate search and builds the texts the page shows from
 * its result. SearchCandidates creates a FAT32 or FAT12/16 parser and attaches the page's reporter
 * and worker control to it. It then calls RunCandidateSearch, which opens the volume, tests the
 * boot sector and searches for sectors that look like a FAT start. The candidate offsets stay in
 * the parser and are read back from it. The remaining functions turn the candidate count, the boot
 * sector verdict and its sectors per cluster into list items and messages.
 */
#include "fs/fat/FatAdvancedOptions.h"

#include <memory>

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/FileSystemScanner.h"
#include "fs/fat/Fat16Class.h"
#include "fs/fat/Fat32Class.h"

namespace tarnwick::fat {

CandidateLists SearchCandidates(bool fat32, const ScanTarget& target, std::int64_t maximum,
                                Reporter& reporter, WorkerControl& control) {
    // The parser is destroyed when this function returns, so everything the page needs is put into
    // the returned lists first.
    std::unique_ptr<FatParser> parser;
    if (fat32)
        parser = std::make_unique<Fat32Class>();
    else
        parser = std::make_unique<Fat16Class>();
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    // Attaching comes before the search, because the search reports progress through the parser's
    // reporter and checks its stop test between blocks.
    parser->Attach(context);
    bool accepted = RunCandidateSearch(*parser, fat32, target.volume, maximum, reporter);
    CandidateLists lists;
    if (!fat32) lists.fatCaption = "Total fat16 Entries Found:";
    lists.fats = parser->FatCandidates();
    // One text per candidate, numbered from 0 in the order the search found them, so an item's
    // index is also its index in lists.fats.
    lists.fatTexts = FatCandidateTexts(fat32, lists.fats.size());
    lists.clusterChoices =
        SectorsPerClusterChoices(fat32, accepted, parser->BootSectorsPerCluster());
    lists.message = CandidatesFoundMessage(fat32, lists.fats.size());
    // With no FAT32 candidate the page keeps its status and cannot go on.
    if (!fat32 || !lists.fats.empty()) lists.finalStatus = "Parsing done.Click Next to continue.";
    return lists;
}

std::vector<std::string> FatCandidateTexts(bool fat32, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Format(fat32 ? "FAT32_ENTRY:%d" : "FAT_ENTRY:%d", static_cast<int>(i)));
    return out;
}

std::vector<std::string> SectorsPerClusterChoices(bool fat32, bool bootValid,
                                                  int bootSectorsPerCluster) {
    std::vector<std::string> out;
    // A value of 0, or any odd value (1 included), is left out. For example, an accepted FAT32
    // sector with 8 sectors per cluster gives 8, 2, 4, 16, 32, 64, 8.
    if (bootValid && bootSectorsPerCluster != 0 && bootSectorsPerCluster % 2 == 0)
        out.push_back(Format("%d", bootSectorsPerCluster));
    if (fat32)
        for (const char* v : {"2", "4", "16", "32", "64", "8"}) out.push_back(v);
    else
        for (const char* v : {"4", "8", "16", "2", "32", "64", "128"}) out.push_back(v);
    return out;
}

std::string CandidatesFoundMessage(bool fat32, std::size_t count) {
    // Only FAT32 has a separate text for zero. A FAT12/16 search that finds nothing still reads
    // "Number of FAT-ENTRY found = 0 ...".
    if (fat32 && count == 0) return "NO FAT  FAT32-ENTRY found ..";
    return Format(fat32 ? "Number of FAT32-ENTRY found = %d . Please select the choice from combo "
                          "box and click Next button to proceed."
                        : "Number of FAT-ENTRY found = %d . Please select the choice from combo "
                          "box and click Next button to proceed.",
                  static_cast<int>(count));
}

bool RunCandidateSearch(FatParser& parser, bool fat32, const VolumeView& volume,
                        std::int64_t maximum, Reporter& reporter) {
    parser.Init(volume);
    // The boot sector verdict is only passed back to the caller; the candidate search runs
    // whatever it is.
    bool accepted = parser.CheckBootSector();
    if (!fat32) reporter.SetStatus("Finding Fat entries....");
    parser.FindFatCandidates(maximum);
    return accepted;
}

}  // namespace tarnwick::fat
