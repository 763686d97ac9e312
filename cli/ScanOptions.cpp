/*
 * Registers the scan options that ls, recover and search share, and turns them into a scanned
 * volume. OpenedScan::Open selects the volume through SelectVolume and builds a ScanTarget. In
 * advanced mode it first runs a candidate search, whose lists and user picks PrepareAdvancedChoice
 * checks, before handing its own reporter and worker control to a ScanSession. Every failure path
 * prints to stderr, sets exitCode and returns null. FindByPath and PathName then walk and name the
 * entries of the finished scanner, treating trailing blanks in names as insignificant.
 */
#include "cli/ScanOptions.h"

#include <cstdlib>
#include <iostream>

#include "cli/CommandRegistry.h"
#include "disk/VolumeRecord.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick::cli {
namespace {

// Lowercases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values, which it does not accept.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops only trailing spaces and tabs, so "README  " becomes "README" while leading blanks are
// kept.
std::string TrimEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace

// `retry` is passed through to AddVolumeOptions, which adds --retry-skipped only when it is set.
// All options bind by reference into `options`, so it must stay alive until `command` has been
// parsed.
void AddScanOptions(CLI::App& command, ScanOptions& options, bool retry) {
    AddVolumeOptions(&command, options.volume, retry);
    command.add_flag("--formatted", options.formatted,
                     "The volume was formatted: ignore the FAT, take contents as consecutive "
                     "clusters");
    command
        .add_option("--mode", options.mode,
                    "standard; advanced: rebuild a damaged FAT12/16, FAT32, exFAT or NTFS "
                    "volume from a candidate FAT or MFT (see `tarnwick candidates`); deep: "
                    "search every block for catalog leaf nodes (HFS+)")
        ->transform(CLI::IsMember({"standard", "advanced", "deep"}, CLI::ignore_case));
    command.add_option("--candidate", options.candidate,
                       "Advanced: the FAT or MFT candidate to build from (its number in "
                       "`candidates`)");
    command.add_option("--heap", options.heap,
                       "Advanced, exFAT: the cluster heap candidate (its number in `candidates`)");
    // Left empty when not given; PrepareAdvancedChoice then falls back to the first cluster value
    // the candidate search offers.
    command.add_option("--cluster", options.cluster,
                       "Advanced: sectors per cluster (FAT12/16/32, NTFS) or their power of two "
                       "(exFAT); the first value `candidates` offers by default");
    command.add_option("--max", options.maximum,
                       "Advanced: how many candidates to search for (3 when 0 or not a number)");
}

// Runs the candidate search and checks the user's picks against its lists; any failure leaves a
// message in `error` and returns nullopt, so no scan starts. The order matters: a null result
// means this file system has no advanced search, and --candidate can only be checked once the list
// is known to be non-empty.
static std::optional<AdvancedChoice> PrepareAdvancedChoice(const ScanOptions& options,
                                                           const ScanTarget& target,
                                                           tarnwick::Reporter& reporter,
                                                           WorkerControl& control,
                                                           std::string& error) {
    AdvancedChoice choice;
    choice.maximum = CandidateMaximum(options.maximum);
    std::optional<CandidateLists> lists =
        RunCandidateSearch(target, choice.maximum, reporter, control);
    if (!lists) {
        error = "advanced mode does not read " + target.fileSystem + " volumes";
        return std::nullopt;
    }
    if (lists->fats.empty()) {
        error = "no " + lists->candidateName + " candidate found on the volume";
        return std::nullopt;
    }
    // Positions are zero-based: with 3 candidates, 0 through 2 pass and --candidate 3 is rejected.
    if (options.candidate >= lists->fats.size()) {
        error = "--candidate " + std::to_string(options.candidate) + " is not in the list of " +
                std::to_string(lists->fats.size()) + " " + lists->candidateName + " candidates";
        return std::nullopt;
    }
    // The heap pick is checked only when the search produced heap candidates; otherwise --heap is
    // copied through unchecked.
    if (lists->hasHeap && options.heap >= lists->heaps.size()) {
        error = "--heap " + std::to_string(options.heap) + " is not in the list of " +
                std::to_string(lists->heaps.size()) + " heap candidates";
        return std::nullopt;
    }
    // Copies the lists into the choice, because `lists` is local and ends with this function.
    choice.fats = lists->fats;
    choice.heaps = lists->heaps;
    choice.fatCandidate = options.candidate;
    choice.heapCandidate = options.heap;
    // An explicit --cluster wins. Otherwise the first offered choice is parsed with atoi, which
    // gives 0 for text that does not start with a number. With neither, clusterValue keeps the
    // default AdvancedChoice gives it.
    if (options.cluster)
        choice.clusterValue = *options.cluster;
    else if (!lists->clusterChoices.empty())
        choice.clusterValue = std::atoi(lists->clusterChoices.front().c_str());
    return choice;
}

std::unique_ptr<OpenedScan> OpenedScan::Open(const ScanOptions& options, bool quiet,
                                             int& exitCode) {
    // The constructor is private, hence the plain new. Keeping reader, reporter and control inside
    // this heap object keeps their addresses fixed while the session points at them.
    std::unique_ptr<OpenedScan> scan(new OpenedScan(quiet));
    std::string error;
    // SelectVolume also opens the image into reader_, and its error text already explains the
    // failure.
    auto volume = SelectVolume(options.volume, scan->reader_, error);
    if (!volume) {
        std::cerr << "tarnwick: " << error << '\n';
        exitCode = kExitFailure;
        return nullptr;
    }
    scan->volume_ = *volume;
    ScanTarget target = ScanTargetFor(&scan->reader_, *volume, options.formatted);

    // Any mode other than "deep" or "advanced" means standard; the --mode check limits the value
    // to these three.
    RecoveryMode mode = options.mode == "deep"       ? RecoveryMode::Deep
                        : options.mode == "advanced" ? RecoveryMode::Advanced
                                                     : RecoveryMode::Standard;
    if (mode == RecoveryMode::Advanced) {
        std::string advancedError;
        target.advanced =
            PrepareAdvancedChoice(options, target, scan->reporter_, scan->control_, advancedError);
        if (!target.advanced) {
            // Erases any progress bar the candidate search drew, so the error starts on a clean
            // stderr line.
            scan->reporter_.ClearLine();
            std::cerr << "tarnwick: " << advancedError << '\n';
            exitCode = kExitFailure;
            return nullptr;
        }
    }

    ScanContext context;
    context.reporter = &scan->reporter_;
    context.control = &scan->control_;
    // session_ is declared after reporter_ and control_, so it is destroyed before the objects its
    // context points at.
    scan->session_ = std::make_unique<ScanSession>(context);
    ScanOutcome outcome = scan->session_->Run(target, mode);
    scan->reporter_.ClearLine();
    // No worker for this mode and file system is a usage error, not a read failure, hence
    // kExitUsage.
    if (outcome == ScanOutcome::NoWorker) {
        std::cerr << "tarnwick: " << options.mode << " mode does not read " << target.fileSystem
                  << " volumes\n";
        exitCode = kExitUsage;
        return nullptr;
    }
    if (outcome != ScanOutcome::Done) {
        // A quiet reporter printed nothing, so its kept messages are replayed here to explain why
        // the scan failed.
        if (quiet)
            for (const auto& message : scan->reporter_.messages) std::cerr << message << '\n';
        std::cerr << "tarnwick: cannot read " << options.volume.image << " as "
                  << (target.fileSystem.empty() ? "an unknown file system" : target.fileSystem)
                  << '\n';
        exitCode = kExitFailure;
        return nullptr;
    }
    exitCode = kExitOk;
    return scan;
}

std::string PathName(const FileSystemScanner& scanner, EntryKey entry) {
    return TrimEnd(scanner.Name(entry));
}

// Splits at each '/' and skips empty parts, so "", "/", "/a/b" and "a//b/" all resolve. For
// example, "/DCIM/img" gives the parts "", "DCIM" and "img", and the empty one is skipped. At each
// level an exact name match is preferred over one that ignores case and trailing blanks.
std::optional<EntryKey> FindByPath(const FileSystemScanner& scanner, const std::string& path) {
    EntryKey current = scanner.RootEntry();
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        std::string part =
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        // After the last part, `at` becomes size()+1 and ends the loop. A path ending in '/' first
        // yields one more empty part at size(), which is skipped.
        at = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        // A further part below something that is not a folder cannot match anything.
        if (!scanner.IsFolder(current)) return std::nullopt;
        std::optional<EntryKey> exact, loose;
        for (EntryKey child : scanner.Children(current)) {
            std::string name = scanner.Name(child);
            // The loop does not stop at the first loose match, because an exact match later in the
            // list still wins over it.
            if (name == part && !exact) exact = child;
            if (!loose && Lower(TrimEnd(name)) == Lower(TrimEnd(part))) loose = child;
        }
        if (!exact && !loose) return std::nullopt;
        current = exact ? *exact : *loose;
    }
    return current;
}

}  // namespace tarnwick::cli
