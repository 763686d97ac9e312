/*
 * Runs advanced recovery through a ScanSession, as the command line does, and turns the resulting
 * tree into paths the tests can look up. RunAdvanced builds an AdvancedRun first, so the reader,
 * reporter, control and tree that the scan context points at live as long as the returned object.
 * RecoveredPaths walks the scanner from its root. FindRecovered and SomeSavesAs then look entries
 * up by path and check their saved contents.
 */
#include "tests/fat/FatAdvancedSupport.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

std::string Trimmed(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

std::unique_ptr<AdvancedRun> RunAdvanced(const std::filesystem::path& image,
                                         const std::string& label, int sectorsPerCluster,
                                         bool formatted, std::size_t candidate,
                                         std::vector<std::int64_t> fats) {
    auto run = std::make_unique<AdvancedRun>();
    EXPECT_TRUE(run->reader.Open(image.string()));
    ScanContext context;
    context.reporter = &run->reporter;
    context.control = &run->control;
    context.tree = &run->tree;
    run->session = std::make_unique<ScanSession>(context);
    ScanTarget target;
    // The volume spans the whole image file.
    target.volume =
        VolumeView(&run->reader, 0, static_cast<std::int64_t>(std::filesystem::file_size(image)));
    target.fileSystem = label;
    target.driveFormatted = formatted;
    AdvancedChoice choice;
    choice.fats = std::move(fats);
    choice.fatCandidate = candidate;
    choice.clusterValue = sectorsPerCluster;
    target.advanced = choice;
    run->outcome = run->session->Run(target, RecoveryMode::Advanced);
    return run;
}

std::multimap<std::string, EntryKey> RecoveredPaths(FileSystemScanner& scanner) {
    std::multimap<std::string, EntryKey> paths;
    // The walk keeps an explicit stack instead of recursing, so trees thousands of folders deep do
    // not deepen the call stack. The multimap keeps duplicate paths.
    std::vector<std::pair<EntryKey, std::string>> pending{{scanner.RootEntry(), ""}};
    while (!pending.empty()) {
        auto [folder, prefix] = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(folder)) {
            // A folder's children get the folder's path plus "/", so "Music" then "track01.mp3"
            // gives "Music/track01.mp3".
            std::string path = prefix + Trimmed(scanner.Name(child));
            paths.emplace(path, child);
            if (scanner.IsFolder(child)) pending.emplace_back(child, path + "/");
        }
    }
    return paths;
}

std::vector<EntryKey> FindRecovered(const std::multimap<std::string, EntryKey>& paths,
                                    const std::string& path) {
    std::vector<EntryKey> keys;
    auto take = [&](const std::string& p) {
        auto [from, to] = paths.equal_range(p);
        for (auto it = from; it != to; ++it) keys.push_back(it->second);
    };
    take(path);
    // For "A/B/C" this takes "ORPHAN ENTRY/B/C" and then "ORPHAN ENTRY/C". The exact path's keys
    // come first, and the whole path under "ORPHAN ENTRY" comes last.
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        take("ORPHAN ENTRY/" + path.substr(slash + 1));
    take("ORPHAN ENTRY/" + path);
    return keys;
}

bool SomeSavesAs(FileSystemScanner& scanner, const std::vector<EntryKey>& keys,
                 const std::vector<std::uint8_t>& bytes, const std::filesystem::path& scratch) {
    // Each key is saved in turn to the same scratch file. The result is true at the first key
    // whose reported length and written bytes both match, and false when keys is empty.
    for (EntryKey key : keys) {
        SaveResult written =
            SaveThrough(scratch, [&](RecoveredFile& f) { scanner.SaveEntry(key, f); });
        if (Saved(written) && written.bytes == bytes.size() && ReadFileBytes(scratch) == bytes)
            return true;
    }
    return false;
}

}  // namespace tarnwick::test
