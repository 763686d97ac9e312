// tarnwick ls: the tree of a volume with times, sizes, attributes and deleted marks.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CommandRegistry.h"
#include "cli/ScanOptions.h"
#include "report/BodyFile.h"
#include "report/EntryJson.h"

namespace tarnwick::cli {
namespace {

constexpr std::size_t kMaxListedPath = 4096;
constexpr std::size_t kFlushBytes = 256 << 10;

struct LsOptions {
    ScanOptions scan;
    bool recursive = false;
    bool deletedOnly = false;
    bool json = false;
    bool bodyFile = false;
    std::string path;
};

// Appends the entry's row, without its line end.
void AppendRow(const FileSystemScanner& scanner, EntryKey entry, const std::string& path,
               std::string& row) {
    const EntryColumns columns = scanner.Columns(entry);
    row += scanner.IsDeleted(entry) ? "deleted" : "-";
    for (const std::string* column : {&columns.created, &columns.accessed, &columns.modified,
                                      &columns.size, &columns.attributes, &path}) {
        row += '\t';
        row += *column;
    }
    if (scanner.IsFolder(entry)) row += '/';
    const std::string note = scanner.Note(entry);
    if (!note.empty()) {
        row += "\t[";
        row += note;
        row += ']';
    }
}

nlohmann::json JsonRow(const FileSystemScanner& scanner, EntryKey entry, const std::string& path) {
    EntryColumns columns = scanner.Columns(entry);
    nlohmann::json row = {{"path", path},
                          {"name", scanner.Name(entry)},
                          {"folder", scanner.IsFolder(entry)},
                          {"deleted", scanner.IsDeleted(entry)},
                          {"created", columns.created},
                          {"accessed", columns.accessed},
                          {"modified", columns.modified},
                          {"size", scanner.Size(entry)},
                          {"sizeText", columns.size},
                          {"attributes", columns.attributes}};
    const std::string note = scanner.Note(entry);
    if (!note.empty()) row["note"] = note;
    // Beside the display texts: times as ISO 8601 with their zone, the raw
    // attribute bits and the entry's number on the volume.
    nlohmann::json times = TimesJson(scanner.Times(entry));
    if (!times.empty()) row["times"] = times;
    nlohmann::json bits = AttributeBitsJson(scanner.AttributeBits(entry));
    if (!bits.empty()) row["attributeBits"] = bits;
    if (auto identity = scanner.Identity(entry)) row["identity"] = IdentityJson(*identity);
    return row;
}

int RunLs(const LsOptions& options) {
    int exitCode = kExitOk;
    // What the listing's reads meet: a folder whose sectors cannot be read
    // lists what its readable sectors hold, and the listing says so.
    UnreadableWatch watch;
    auto scan = OpenedScan::Open(options.scan, true, exitCode);
    if (!scan) {
        PrintUnreadable(watch, 512);
        return exitCode;
    }
    FileSystemScanner& scanner = scan->Scanner();
    auto start = FindByPath(scanner, options.path);
    if (!start || !scanner.IsFolder(*start)) {
        std::cerr << "tarnwick: no folder " << options.path << " on the volume\n";
        return kExitFailure;
    }
    std::string prefix;
    for (char c : options.path)
        if (!(c == '/' && (prefix.empty() || prefix.back() == '/'))) prefix.push_back(c);
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');

    nlohmann::json rows = nlohmann::json::array();
    // Depth-first with an explicit stack: children in order, each folder's
    // contents right after it. One path string grows and shrinks with the
    // stack, so a deep tree costs memory in proportion to its depth only.
    struct Frame {
        std::vector<EntryKey> children;
        std::size_t next = 0;
        std::size_t pathLength = 0;  // of the folder's path with its '/'
    };
    std::string path = prefix;
    // Rows gather in one buffer that goes out in large writes (a large
    // volume lists many short lines); it is also written out before anything
    // goes to stderr, so that the two keep their order.
    std::string out;
    out.reserve(kFlushBytes + kMaxListedPath);
    auto flush = [&out] {
        std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
        std::cout.flush();
        out.clear();
    };
    std::vector<Frame> stack;
    stack.push_back({scanner.Children(*start), 0, prefix.size()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.children.size()) {
            stack.pop_back();
            continue;
        }
        EntryKey entry = frame.children[frame.next++];
        path.resize(frame.pathLength);
        path += PathName(scanner, entry);
        if (!options.deletedOnly || scanner.IsDeleted(entry)) {
            if (options.json && !options.bodyFile) {
                rows.push_back(JsonRow(scanner, entry, path));
            } else {
                if (options.bodyFile)
                    out += BodyLine(scanner, entry, '/' + path);
                else
                    AppendRow(scanner, entry, path, out);
                out += '\n';
                if (out.size() >= kFlushBytes) flush();
            }
        }
        if (options.recursive && scanner.IsFolder(entry)) {
            // No file system path is longer; a damaged volume can nest
            // folders far deeper, and every row would repeat the whole path.
            if (path.size() >= kMaxListedPath) {
                flush();
                std::cerr << "tarnwick: " << path.substr(0, 64)
                          << "...: folders nested too deep to list further\n";
                continue;
            }
            path += '/';
            std::vector<EntryKey> children = scanner.Children(entry);
            stack.push_back({std::move(children), 0, path.size()});
        }
    }
    flush();
    if (options.json && !options.bodyFile)
        std::cout << rows.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    PrintUnreadable(watch, scan->Reader().LogicalSectorSize());
    return watch.Met() ? kExitIncomplete : kExitOk;
}

CommandRegistration registration(20, [](CLI::App& app) {
    auto options = std::make_shared<LsOptions>();
    CLI::App* command = app.add_subcommand(
        "ls", "List a volume's files and folders, live and deleted, with their times and sizes");
    AddScanOptions(*command, options->scan);
    command->add_option("--path", options->path,
                        "Folder to list ('/'-separated; the root by default)");
    command->add_flag("-r,--recursive", options->recursive, "List every level below");
    command->add_flag("--deleted", options->deletedOnly, "Only deleted entries");
    auto* json = command->add_flag(
        "--json", options->json,
        "JSON output: display texts, times as ISO 8601 with their zone (FAT's local times "
        "without one), attribute bits and the entry's number on the volume");
    command
        ->add_flag("--bodyfile", options->bodyFile,
                   "The Sleuth Kit's body format (MD5|name|inode|mode|UID|GID|size|atime|mtime|"
                   "ctime|crtime) for mactime -b; FAT's local times in this machine's zone")
        ->excludes(json);
    command->callback([options] { SetExitCode(RunLs(*options)); });
});

}  // namespace
}  // namespace tarnwick::cli
