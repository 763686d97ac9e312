// tarnwick recover: saves a folder's subtree (the root by default) or one file.
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ScanOptions.h"
#include "disk/FileReadSeek.h"
#include "disk/VolumeView.h"
#include "report/SaveReport.h"
#include "scan/SaveProcedure.h"

namespace tarnwick::cli {
namespace {

// reportFormat holds "json" or "dfxml"; the option's transform maps any capitalisation onto one of
// these.
struct RecoverOptions {
    ScanOptions scan;
    std::string out;
    std::string path;
    bool json = false;
    std::string report;
    std::string reportFormat = "json";
};

// This process's command line, for the report's provenance.
std::string CommandLine() {
    // The kernel separates the arguments with NULs; joining them with single spaces turns
    // "tarnwick", "recover", "--out", "x" into "tarnwick recover --out x". An unreadable file
    // gives an empty string.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line, argument;
    while (std::getline(in, argument, '\0')) line += (line.empty() ? "" : " ") + argument;
    return line;
}

// The path on the volume of what is being saved, from its root.
std::string VolumePathOf(const std::string& path) {
    // Collapses repeated slashes and drops leading and trailing ones: "//docs//a/" becomes
    // "docs/a", and "/" becomes "".
    std::string out;
    for (char c : path)
        if (!(c == '/' && (out.empty() || out.back() == '/'))) out.push_back(c);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Creates the output folder, opens the scan, finds the path and starts the report if one is asked
// for. It then saves the folder or the file, retries the skipped stretches when allowed, and
// prints the summary. The exit code is 3 when anything stayed incomplete, failed or met unreadable
// sectors.
int RunRecover(const RecoverOptions& options) {
    std::error_code ec;
    // The folder is checked before the volume is opened, so a bad --out costs no scan.
    std::filesystem::create_directories(options.out, ec);
    if (!std::filesystem::is_directory(options.out, ec)) {
        std::cerr << "tarnwick: cannot create the output folder " << options.out << '\n';
        return kExitFailure;
    }
    int exitCode = kExitOk;
    // Everything the run reads, the volume's structures and the files alike.
    UnreadableWatch watch;
    auto scan = OpenedScan::Open(options.scan, true, exitCode);
    if (!scan) {
        // No reader is open yet to give the sector size, so 512 is used.
        PrintUnreadable(watch, 512);
        return exitCode;
    }
    FileSystemScanner& scanner = scan->Scanner();
    auto entry = FindByPath(scanner, options.path);
    if (!entry) {
        std::cerr << "tarnwick: nothing at " << options.path << " on the volume\n";
        PrintUnreadable(watch, scan->Reader().LogicalSectorSize());
        return kExitFailure;
    }
    // The report is opened before anything is saved: a report that cannot
    // be written stops the run before it starts.
    std::ofstream reportFile;
    std::unique_ptr<SaveReport> report;
    SaveObserver observer;
    const std::string base = VolumePathOf(options.path);
    // Rewrites the saved file's path relative to the volume's root and adds the file to the
    // report; it is used only once report is set.
    auto reportSaved = [&](const SavedFile& saved) {
        ReportedFile file = DescribeSaved(scanner, saved);
        // A single file's path is its own; a folder's files lie below it.
        if (scanner.IsSaveFolder(*entry))
            file.volumePath = base.empty() ? file.volumePath : base + '/' + file.volumePath;
        else
            file.volumePath = base;
        report->Add(file);
    };
    // An incomplete file may be saved again after the skipped stretches are
    // read again: its line in the report waits for its last save.
    const bool mayRetry = options.scan.volume.retrySkipped;
    std::vector<SavedFile> held;
    // Without --report the observer stays empty, so the save reports nothing.
    if (!options.report.empty()) {
        reportFile.open(options.report, std::ios::binary | std::ios::trunc);
        if (!reportFile) {
            std::cerr << "tarnwick: cannot write the report " << options.report << '\n';
            return kExitFailure;
        }
        report = MakeSaveReport(
            options.reportFormat == "dfxml" ? ReportFormat::Dfxml : ReportFormat::Json, reportFile);
        const ImageSource& source = scan->Source();
        ReportSource from;
        from.image = options.scan.volume.image;
        from.format = SourceFormatName(source.Format());
        from.segments = source.Segments();
        from.mediumBytes = source.MediumBytes();
        from.volumeOffset =
            SectorsToBytes(scan->Volume().startSector, scan->Volume().sectorSize).value_or(0);
        from.volumeBytes = scan->Volume().sizeBytes;
        from.fileSystem = scan->Volume().fileSystem;
        from.commandLine = CommandLine();
        report->Begin(from);
        observer = [&](const SavedFile& saved) {
            // Incomplete files wait in held until any retry is done; everything else goes into the
            // report at once.
            if (mayRetry && saved.result.status == SaveStatus::Incomplete)
                held.push_back(saved);
            else
                reportSaved(saved);
        };
    }
    SaveSummary summary;
    if (scanner.IsSaveFolder(*entry)) {
        summary = SaveFolder(scanner, *entry, options.out, scan->Context(), {}, observer);
        scan->Reporter().ClearLine();
    } else {
        SaveSingleFile(scanner, *entry, options.out, &summary, observer);
    }
    std::int64_t regained = 0;
    if (mayRetry && summary.incomplete > 0) {
        // Back for the stretches skipped in a dying region: what reads now
        // goes into the files it left incomplete.
        if (FileReadSeek* raw = scan->Reader().RawFile()) regained = raw->RetrySkipped();
        if (regained > 0) {
            // What reads now is no longer unreadable: the run reports what stays so.
            watch.KeepWithin(scan->Reader().BadSectors());
            std::map<EntryKey, std::size_t> heldAt;
            // Maps each held entry to its place in held, so a file saved again updates its own
            // line.
            for (std::size_t i = 0; i < held.size(); ++i) heldAt[held[i].entry] = i;
            SaveIncompleteAgain(scanner, summary, [&](const SavedFile& again) {
                auto at = heldAt.find(again.entry);
                // Only held files have a waiting line; other results from the second save are not
                // reported.
                if (at != heldAt.end()) held[at->second].result = again.result;
            });
        }
    }
    if (report) {
        // Held files go in after the retry, with their latest result.
        for (const SavedFile& saved : held) reportSaved(saved);
        report->End(summary);
        // Buffered writes can fail only at close, so the stream is checked after it.
        reportFile.close();
        if (!reportFile) {
            std::cerr << "tarnwick: writing the report " << options.report << " failed\n";
            return kExitFailure;
        }
    }
    if (options.json) {
        nlohmann::json out{{"output", options.out},           {"files", summary.files},
                           {"written", summary.written},      {"bytes", summary.bytes},
                           {"failures", summary.failures},    {"stopped", summary.stopped},
                           {"incomplete", summary.incomplete}};
        nlohmann::json problems = nlohmann::json::array();
        for (const SaveProblem& p : summary.problems) {
            nlohmann::json problem = {{"path", p.path.string()},
                                      {"status", SaveStatusText(p.status)},
                                      {"reason", p.reason}};
            if (p.unreadableBytes > 0) problem["unreadableBytes"] = p.unreadableBytes;
            problems.push_back(problem);
        }
        out["problems"] = problems;
        if (watch.Met())
            out["unreadable"] = UnreadableJson(watch, scan->Reader().LogicalSectorSize());
        if (regained > 0) out["regainedBytes"] = regained;
        std::cout << out.dump() << '\n';
    } else {
        std::cout << "files written: " << summary.written << ", bytes: " << summary.bytes
                  << ", failures: " << summary.failures;
        if (summary.incomplete > 0) std::cout << ", incomplete: " << summary.incomplete;
        std::cout << '\n';
        for (const SaveProblem& p : summary.problems)
            std::cout << SaveStatusText(p.status) << ": " << p.path.string() << " (" << p.reason
                      << ")\n";
        std::cout << "recovered into " << options.out << '\n';
    }
    PrintUnreadable(watch, scan->Reader().LogicalSectorSize());
    // The same rules the subcommand's help gives: 3 for incomplete or failed files, and also for
    // any unreadable sectors met.
    if (summary.incomplete > 0 || summary.failures > 0 || watch.Met()) return kExitIncomplete;
    return kExitOk;
}

// Order 30 places recover after candidates (25) and before carve (60).
CommandRegistration registration(30, [](CLI::App& app) {
    auto options = std::make_shared<RecoverOptions>();
    CLI::App* command = app.add_subcommand(
        "recover",
        "Save a folder's whole subtree (the root by default) or one file, with names "
        "and times, into an output folder. Exits 0 when every file came out whole, 3 when "
        "some are incomplete (unreadable sectors, cut chains) or failed");
    AddScanOptions(*command, options->scan, true);
    command->add_option("--out", options->out, "Output folder (created when missing)")->required();
    command->add_option("PATH", options->path,
                        "'/'-separated path of a folder or file on the volume");
    command->add_flag("--json", options->json, "JSON summary");
    command->add_option("--report", options->report,
                        "Write what was saved into FILE: each file's path and identity on the "
                        "volume, size, whole/incomplete/failed, MD5 and SHA-256 of the bytes "
                        "written");
    command->add_option("--report-format", options->reportFormat, "json (default) or dfxml")
        ->transform(CLI::IsMember({"json", "dfxml"}, CLI::ignore_case));
    command->callback([options] { SetExitCode(RunRecover(*options)); });
});

}  // namespace
}  // namespace tarnwick::cli
