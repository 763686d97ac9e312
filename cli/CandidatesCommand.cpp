// tarnwick candidates: where a damaged FAT12/16, FAT32 or exFAT volume's FAT
// (and exFAT cluster heap) may start, or where a damaged NTFS volume's MFT
// lies, and the cluster sizes to try, as the advanced mode of ls, recover
// and search takes them.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/TerminalReporter.h"
#include "cli/VolumeSelection.h"
#include "core/WorkerControl.h"
#include "disk/sources/ImageSource.h"
#include "fs/FamilyRegistry.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick::cli {
namespace {

// The options one carve of "candidates" fills, shared between the setup lambda and the callback;
// maximum stays text until RunCandidates hands it to CandidateMaximum.
struct CandidatesOptions {
    VolumeOptions volume;
    std::string maximum = "3";
    bool json = false;
};

// Prints each candidate's index, text and byte offset, pairing the two lists by position, so
// entries past the shorter list are not printed. The sector is always the offset divided by 512,
// whatever the medium's sector size: byte 1048576 shows as sector 2048.
void PrintList(const char* title, const std::vector<std::string>& texts,
               const std::vector<std::int64_t>& offsets) {
    std::cout << title << '\n';
    for (std::size_t i = 0; i < texts.size() && i < offsets.size(); ++i)
        std::cout << "  " << i << '\t' << texts[i] << '\t' << "byte " << offsets[i] << " (sector "
                  << offsets[i] / 512 << ")\n";
}

// Selects the volume, runs the candidate search over it and prints the lists as JSON or text. It
// fails when the search cannot read the file system or finds no candidates.
int RunCandidates(const CandidatesOptions& options) {
    ImageSource reader;
    std::string error;
    auto volume = SelectVolume(options.volume, reader, error);
    if (!volume) {
        std::cerr << "tarnwick: " << error << '\n';
        return kExitFailure;
    }
    ScanTarget target = ScanTargetFor(&reader, *volume);

    TerminalReporter reporter(true);
    WorkerControl control;
    std::optional<CandidateLists> lists =
        RunCandidateSearch(target, CandidateMaximum(options.maximum), reporter, control);
    // Clears the progress line so that the error or the listing starts on a line of its own.
    reporter.ClearLine();
    if (!lists) {
        // A volume whose file system has no name reads as "this volume".
        std::cerr << "tarnwick: advanced mode does not read "
                  << (target.fileSystem.empty() ? "this" : target.fileSystem)
                  << " volume (use --as FAT32, FAT16, exFAT or NTFS to name its file system)\n";
        return kExitFailure;
    }
    if (options.json) {
        nlohmann::json out = {{"fileSystem", target.fileSystem},
                              {"fats", lists->fats},
                              {"fatTexts", lists->fatTexts},
                              {"clusterChoices", lists->clusterChoices},
                              {"message", lists->message}};
        // Heap lists appear only when the search reports a heap, so other volumes' JSON has no
        // heaps keys.
        if (lists->hasHeap) {
            out["heaps"] = lists->heaps;
            out["heapTexts"] = lists->heapTexts;
        }
        std::cout << out.dump(1) << '\n';
    } else {
        PrintList((lists->candidateName + " candidates (--candidate):").c_str(), lists->fatTexts,
                  lists->fats);
        if (lists->hasHeap) PrintList("Heap candidates (--heap):", lists->heapTexts, lists->heaps);
        std::cout << "Cluster choices (--cluster):";
        for (const std::string& choice : lists->clusterChoices) std::cout << ' ' << choice;
        std::cout << '\n' << lists->message << '\n';
    }
    // A run that prints fine but found no candidates still exits with a failure, so a script can
    // tell an empty search apart.
    return lists->fats.empty() ? kExitFailure : kExitOk;
}

// Order 25 places the command between ls (20) and recover (30) when RegisteredCommands sorts by
// order.
CommandRegistration registration(25, [](CLI::App& app) {
    // Held by a shared_ptr so that the options outlive this lambda: CLI11 writes into them while
    // parsing, and the callback reads them afterwards.
    auto options = std::make_shared<CandidatesOptions>();
    CLI::App* command = app.add_subcommand(
        "candidates",
        "Search a damaged FAT12/16, FAT32 or exFAT volume for where its FAT (and cluster heap) "
        "may start, or a damaged NTFS volume for its MFT, for ls/recover/search --mode advanced");
    AddVolumeOptions(command, options->volume);
    command->add_option("--max", options->maximum,
                        "How many candidates to search for (3 when 0 or not a number)");
    command->add_flag("--json", options->json, "JSON output");
    command->callback([options] { SetExitCode(RunCandidates(*options)); });
});

}  // namespace
}  // namespace tarnwick::cli
