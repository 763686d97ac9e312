/*
 * Runs one scan of in-memory bytes through ScanSession, then uses the finished scanner as the
 * interface would. It fills and labels tree items on demand, walks the entries through the
 * scanner, searches, and saves the root into a scratch folder. The scratch folder lies inside a
 * per-process fence folder; after each save, anything in the fence other than out aborts the
 * process, and out is then emptied. ExerciseAdvanced runs a family's candidate search, then one
 * advanced scan per cluster choice plus one with no candidates.
 */
#include "fuzz/ScanHarness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "controls/CheckTreeCtrl.h"
#include "core/Reporter.h"
#include "core/WorkerControl.h"
#include "disk/MemoryReader.h"
#include "fs/FamilyRegistry.h"
#include "scan/EntrySearch.h"
#include "scan/ResultTree.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"

namespace tarnwick::fuzz {
namespace {

namespace fs = std::filesystem;

// Bounds on the harness's own walks, so that one input stays fast; the
// parsers' walks are not bounded here.
constexpr int kMaxTreeItems = 4000;
constexpr int kMaxEntries = 20000;

// A fence folder holding only the scratch output folder; made once per process
// and left to the end of the process (removed at exit).
const fs::path& Fence() {
    // The path is heap-allocated and never destroyed, so Fence() stays usable inside the exit
    // handler registered below.
    static const fs::path* fence = [] {
        std::error_code ec;
        fs::path base =
            fs::exists("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // The process id in the folder name keeps parallel fuzzing processes apart.
        auto* path = new fs::path(base / ("tarnwick-fuzz-" + std::to_string(::getpid())));
        // Removes what a previous process with the same id may have left behind.
        fs::remove_all(*path, ec);
        fs::create_directories(*path / "out", ec);
        std::atexit([] {
            std::error_code e;
            fs::remove_all(Fence(), e);
        });
        return path;
    }();
    return *fence;
}

// Saves everything from the root, then checks the fence and empties the output folder.
void SaveEverything(FileSystemScanner& scanner, const ScanContext& context) {
    SaveFolder(scanner, scanner.RootEntry(), ScratchOutput(), context);
    CheckAndClearScratch();
}

}  // namespace

std::filesystem::path ScratchOutput() {
    std::error_code ec;
    // Recreated on each call in case something removed it.
    fs::create_directories(Fence() / "out", ec);
    return Fence() / "out";
}

void CheckAndClearScratch() {
    std::error_code ec;
    // Errors are collected in ec, and a failed iteration just yields no entries.
    for (const auto& entry : fs::directory_iterator(Fence(), ec)) {
        if (entry.path().filename() != "out") {
            std::fprintf(stderr, "a save wrote outside the output folder: %s\n",
                         entry.path().c_str());
            std::abort();
        }
    }
    // Empties out but keeps the folder itself for the next save.
    for (const auto& entry : fs::directory_iterator(Fence() / "out", ec))
        fs::remove_all(entry.path(), ec);
}

namespace {

// A depth-first walk over the tree control, capped at kMaxTreeItems. Each item is filled and
// labelled before its children are read, so the items inserted by filling are walked too; the root
// is only read.
void WalkTree(CCheckTreeCtrl& tree, const FileSystemScanner& scanner, TreeItem root) {
    std::vector<TreeItem> pending{root};
    int visited = 0;
    while (!pending.empty() && visited < kMaxTreeItems) {
        TreeItem item = pending.back();
        pending.pop_back();
        ++visited;
        if (item != root) {
            FillOnDemand(tree, nullptr, scanner, item, false);
            LabelClickRows(tree, nullptr, scanner, item);
        }
        for (TreeItem child = tree.GetChildItem(item); child != kNoItem;
             child = tree.GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

// Walks the scanner's entries directly rather than through the tree. The cap counts children, so
// one huge folder uses up the whole allowance.
void WalkEntries(FileSystemScanner& scanner) {
    std::vector<EntryKey> pending{scanner.RootEntry()};
    int visited = 0;
    while (!pending.empty() && visited < kMaxEntries) {
        EntryKey folder = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(folder)) {
            // The count is raised before the check, so at most kMaxEntries - 1 children are
            // examined.
            if (++visited >= kMaxEntries) break;
            scanner.Name(child);
            scanner.Columns(child);
            scanner.IsDeleted(child);
            scanner.ShowRed(child, folder);
            if (scanner.IsFolder(child))
                pending.push_back(child);
            else
                scanner.ReadSmallFile(child, 1 << 12);
        }
    }
}

}  // namespace

bool ExerciseScan(const std::uint8_t* data, std::size_t size, ScanTarget target,
                  RecoveryMode mode) {
    MemoryReader reader(data, size);
    // The caller gives the volume's length; the bytes are read from here.
    target.volume = VolumeView(&reader, 0, target.volume.Length());
    CCheckTreeCtrl tree;
    WorkerControl control;
    ScanContext context;
    context.reporter = &NullReporter();
    context.control = &control;
    context.tree = &tree;
    ScanSession session(context);
    // Nothing is exercised unless the scan finished and left a scanner.
    if (session.Run(target, mode) != ScanOutcome::Done || !session.Scanner()) return false;
    FileSystemScanner& scanner = *session.Scanner();
    WalkTree(tree, scanner, session.RootItem());
    WalkEntries(scanner);
    // The callback discards each matching row; only the search itself is exercised.
    SearchEntries(scanner, "a|\\.", session.Context(), [](const FileRow&) {});
    SaveEverything(scanner, session.Context());
    return true;
}

bool ExerciseAdvanced(const std::uint8_t* data, std::size_t size, const std::string& label) {
    MemoryReader reader(data, size);
    WorkerControl control;
    ScanTarget target;
    target.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(size));
    target.fileSystem = label;
    auto lists = RunCandidateSearch(target, 3, NullReporter(), control);
    if (!lists) return false;
    std::vector<int> clusterValues;
    // Up to three cluster choices are parsed with atoi, so text that is not a number becomes 0.
    for (const std::string& text : lists->clusterChoices) {
        if (clusterValues.size() >= 3) break;
        clusterValues.push_back(std::atoi(text.c_str()));
    }
    // Ensures at least one value, so that front() below is always valid.
    if (clusterValues.empty()) clusterValues.push_back(0);
    for (int value : clusterValues) {
        AdvancedChoice choice;
        choice.fats = lists->fats;
        choice.heaps = lists->heaps;
        choice.clusterValue = value;
        // Each run carries the search's full lists and differs only in its cluster value.
        target.advanced = choice;
        ExerciseScan(data, size, target, RecoveryMode::Advanced);
    }
    // With no candidates carried along the worker searches on its own.
    AdvancedChoice own;
    // An empty choice apart from the first cluster value.
    own.clusterValue = clusterValues.front();
    target.advanced = own;
    ExerciseScan(data, size, target, RecoveryMode::Advanced);
    return true;
}

}  // namespace tarnwick::fuzz
