// tarnwick search: names matching a regular expression, with their columns.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CommandRegistry.h"
#include "cli/ScanOptions.h"
#include "scan/EntrySearch.h"

namespace tarnwick::cli {
namespace {

// Fields bound to the search subcommand; registration holds them in a shared_ptr that the callback
// captures, keeping them alive until the command runs.
struct SearchOptions {
    ScanOptions scan;
    std::string pattern;
    bool json = false;
};

int RunSearch(const SearchOptions& options) {
    int exitCode = kExitOk;
    // Opens quietly, so no bar or messages mix with the results; if the scan fails, Open still
    // replays the kept messages.
    auto scan = OpenedScan::Open(options.scan, true, exitCode);
    if (!scan) return exitCode;
    nlohmann::json rows = nlohmann::json::array();
    // Rows arrive one at a time through the callback. Text output prints each row at once, while
    // JSON collects them so the array is written whole at the end.
    SearchOutcome outcome =
        SearchEntries(scan->Scanner(), options.pattern, scan->Context(), [&](const FileRow& row) {
            const EntryColumns& c = row.columns;
            if (options.json) {
                nlohmann::json out = {
                    {"path", row.text},       {"deleted", scan->Scanner().IsDeleted(row.entry)},
                    {"created", c.created},   {"accessed", c.accessed},
                    {"modified", c.modified}, {"size", scan->Scanner().Size(row.entry)},
                    {"sizeText", c.size},     {"attributes", c.attributes}};
                const std::string note = scan->Scanner().Note(row.entry);
                if (!note.empty()) out["note"] = note;
                rows.push_back(out);
            } else {
                std::cout << row.text << '\t' << c.created << '\t' << c.accessed << '\t'
                          << c.modified << '\t' << c.size << '\t' << c.attributes;
                const std::string note = scan->Scanner().Note(row.entry);
                if (!note.empty()) std::cout << "\t[" << note << ']';
                std::cout << '\n';
            }
        });
    // Clears any bar left by the search before the error or the JSON goes out.
    scan->Reporter().ClearLine();
    if (outcome == SearchOutcome::InvalidPattern) {
        std::cerr << "such characters are not allowed for search.Try again with different "
                     "pattern.\n";
        return kExitUsage;
    }
    // dump(1) indents each level by one space.
    if (options.json) std::cout << rows.dump(1) << '\n';
    return kExitOk;
}

CommandRegistration registration(40, [](CLI::App& app) {
    auto options = std::make_shared<SearchOptions>();
    CLI::App* command = app.add_subcommand(
        "search",
        "Find files whose name contains a match of a regular expression (ECMAScript; "
        "\"jpg|png\" finds either)");
    AddScanOptions(*command, options->scan);
    command->add_option("REGEX", options->pattern, "The expression")->required();
    command->add_flag("--json", options->json, "JSON output");
    // SetExitCode carries the result out, since a CLI11 callback returns nothing.
    command->callback([options] { SetExitCode(RunSearch(*options)); });
});

}  // namespace
}  // namespace tarnwick::cli
