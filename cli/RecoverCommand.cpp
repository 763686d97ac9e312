// tarnwick recover: saves a folder's subtree (the root by default) or one file.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/ScanOptions.h"
#include "scan/SaveProcedure.h"

namespace tarnwick::cli {
namespace {

struct RecoverOptions {
    ScanOptions scan;
    std::string out;
    std::string path;
    bool json = false;
};

int RunRecover(const RecoverOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(options.out, ec);
    if (!std::filesystem::is_directory(options.out, ec)) {
        std::cerr << "tarnwick: cannot create the output folder " << options.out << '\n';
        return kExitFailure;
    }
    int exitCode = kExitOk;
    auto scan = OpenedScan::Open(options.scan, true, exitCode);
    if (!scan) return exitCode;
    FileSystemScanner& scanner = scan->Scanner();
    auto entry = FindByPath(scanner, options.path);
    if (!entry) {
        std::cerr << "tarnwick: nothing at " << options.path << " on the volume\n";
        return kExitFailure;
    }
    SaveSummary summary;
    if (scanner.IsSaveFolder(*entry)) {
        summary = SaveFolder(scanner, *entry, options.out, scan->Context());
        scan->Reporter().ClearLine();
    } else {
        SaveSingleFile(scanner, *entry, options.out, &summary);
    }
    if (options.json) {
        nlohmann::json out{{"output", options.out},        {"files", summary.files},
                           {"written", summary.written},   {"bytes", summary.bytes},
                           {"failures", summary.failures}, {"stopped", summary.stopped}};
        if (summary.incomplete > 0 || !summary.problems.empty()) {
            out["incomplete"] = summary.incomplete;
            nlohmann::json problems = nlohmann::json::array();
            for (const SaveProblem& p : summary.problems)
                problems.push_back({{"path", p.path.string()},
                                    {"status", SaveStatusText(p.status)},
                                    {"reason", p.reason}});
            out["problems"] = problems;
        }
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
    return summary.failures > 0 ? kExitFailure : kExitOk;
}

CommandRegistration registration(30, [](CLI::App& app) {
    auto options = std::make_shared<RecoverOptions>();
    CLI::App* command = app.add_subcommand(
        "recover",
        "Save a folder's whole subtree (the root by default) or one file, with names "
        "and times, into an output folder");
    AddScanOptions(*command, options->scan);
    command->add_option("--out", options->out, "Output folder (created when missing)")->required();
    command->add_option("PATH", options->path,
                        "'/'-separated path of a folder or file on the volume");
    command->add_flag("--json", options->json, "JSON summary");
    command->callback([options] { SetExitCode(RunRecover(*options)); });
});

}  // namespace
}  // namespace tarnwick::cli
