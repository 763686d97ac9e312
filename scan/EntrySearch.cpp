/*
 * Tests each file name found below the root against a user's ECMAScript pattern and hands every
 * match to a callback as a file-list row. Top-level items that are not save folders are tested
 * directly; save folders are walked depth-first with an explicit stack, and CountFiles sets the
 * progress range. The stop request is checked before each step, and both finish messages are sent
 * even after an early stop or an empty pattern.
 */
#include "scan/EntrySearch.h"

#include <regex>
#include <vector>

#include "core/Reporter.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "scan/SaveProcedure.h"

namespace tarnwick {
namespace {

bool Matches(const std::regex& expression, const std::string& name) {
    try {
        return std::regex_search(name, expression);
    } catch (const std::regex_error&) {
        return false;  // too complex for this name: no match rather than a crash
    }
}

}  // namespace

SearchOutcome SearchEntries(const FileSystemScanner& scanner, const std::string& pattern,
                            const ScanContext& context,
                            const std::function<void(const FileRow&)>& onHit) {
    // Without a reporter, status and message calls go to NullReporter.
    Reporter& reporter = context.reporter ? *context.reporter : NullReporter();
    auto stopped = [&] { return context.control && context.control->CheckPoint(); };
    long long matches = 0;
    // Only the entry's bare name is matched, never the built path, so folder names above it cannot
    // make a file match.
    auto test = [&](const std::regex& expression, EntryKey entry, const std::string& path) {
        if (!Matches(expression, scanner.Name(entry))) return;
        FileRow row;
        row.entry = entry;
        row.text = path;
        row.columns = scanner.Columns(entry);
        onHit(row);
        ++matches;
        reporter.SetStatus(Format("searched file %lld", matches));
    };

    if (!pattern.empty()) {
        std::regex expression;
        try {
            expression = std::regex(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            reporter.MessageBox(
                "such characters are not allowed for search.Try again with different pattern.");
            return SearchOutcome::InvalidPattern;
        }
        // Paths are backslash-joined from the root's display name; root "ROOT", folder "docs" and
        // file "a.txt" give ROOT\docs\a.txt.
        std::string base = context.rootName + "\\";
        for (EntryKey top : scanner.Children(scanner.RootEntry())) {
            if (stopped()) break;
            std::string topPath = base + scanner.Name(top);
            if (!scanner.IsSaveFolder(top)) {
                test(expression, top, topPath);
                continue;
            }
            std::int64_t count = CountFiles(scanner, top);
            reporter.SetProgressRange(0, count);
            std::int64_t visited = 0;
            struct Frame {
                std::vector<EntryKey> children;
                std::size_t next = 0;
                std::string path;
            };
            std::vector<Frame> stack;
            stack.push_back({scanner.Children(top), 0, topPath});
            // Each frame holds a folder's children and the index of the next one, and is popped
            // once the index passes the end, so entries come out in the scanner's order.
            while (!stack.empty() && !stopped()) {
                Frame& frame = stack.back();
                if (frame.next >= frame.children.size()) {
                    stack.pop_back();
                    continue;
                }
                EntryKey child = frame.children[frame.next++];
                std::string path = frame.path + "\\" + scanner.Name(child);
                if (scanner.IsSaveFolder(child)) {
                    stack.push_back({scanner.Children(child), 0, path});
                    continue;
                }
                // Progress moves once per non-folder child tested, and the position is set to the
                // full count after the folder is done.
                reporter.SetProgressPos(visited++);
                test(expression, child, path);
            }
            reporter.SetProgressPos(count);
        }
    }
    reporter.MessageBox("Searching Finished");
    reporter.SetStatus("Searching Finished");
    return SearchOutcome::Finished;
}

}  // namespace tarnwick
