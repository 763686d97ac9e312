// Scanning an image as the scan page does, and walking what the ext2/3/4
// parser lists, for the ext tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/IconLookup.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/ext2/Ext2Scanner.h"
#include "fs/ext2/ext2Class.h"
#include "scan/ScanSession.h"
#include "tests/support/FixedIcons.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {

struct Ext2Scanned {
    FileReadSeek reader;
    RecordingTree tree;
    NameLengthIcons icons;
    RecordingReporter reporter;
    WorkerControl control;
    std::unique_ptr<ScanSession> session;
    Ext2Scanner* scanner = nullptr;
    bool found = false;

    ScanContext Context() {
        ScanContext c;
        c.reporter = &reporter;
        c.control = &control;
        c.tree = &tree;
        c.icons = &icons;
        return c;
    }
    ext2Class& Parser() { return scanner->Parser(); }
};

// A scan of an image treated as "extX", as the scan page runs it (the volume
// list gives whole MiB).
inline std::unique_ptr<Ext2Scanned> ScanExt(const std::filesystem::path& image) {
    auto s = std::make_unique<Ext2Scanned>();
    EXPECT_TRUE(s->reader.Open(image.string()));
    s->session = std::make_unique<ScanSession>(s->Context());
    ScanTarget target;
    target.volume = VolumeView(
        &s->reader, 0,
        static_cast<std::int64_t>(std::filesystem::file_size(image) / (1 << 20) * (1 << 20)));
    target.fileSystem = "extX";
    EXPECT_EQ(s->session->Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    s->scanner = dynamic_cast<Ext2Scanner*>(s->session->Scanner());
    if (!s->scanner) {
        ADD_FAILURE() << "extX did not make an Ext2Scanner";
        return s;
    }
    s->found = s->Parser().Geometry().blockSize != 0;
    return s;
}

enum class Which { Live, Deleted, All };

// Records reachable from "ROOT", by "/"-separated path. Live: what is not
// deleted, outside "ORPHAN ENTRY"; Deleted: deleted records outside it.
inline std::map<std::string, const Ext2Entry*> ExtListing(const ext2Class& parser, Which which) {
    std::map<std::string, const Ext2Entry*> out;
    const Ext2Entry* root = parser.FindEntry(kExt2RootKey);
    if (!root) return out;
    std::vector<std::pair<const Ext2Entry*, std::string>> stack{{root, ""}};
    while (!stack.empty()) {
        auto [folder, path] = stack.back();
        stack.pop_back();
        for (const Ext2Entry* c : parser.Children(*folder)) {
            std::string p = path.empty() ? c->name : path + "/" + c->name;
            bool orphans = path.empty() && c->name == "ORPHAN ENTRY" && c->inode == 0;
            if (which != Which::All && orphans) continue;
            bool wanted = which == Which::All || (which == Which::Live) != c->deleted;
            if (wanted) {
                EXPECT_FALSE(out.count(p)) << p << " listed twice";
                out[p] = c;
            }
            if (ext2Class::IsFolder(*c) && (which != Which::Live || !c->deleted))
                stack.push_back({c, p});
        }
    }
    return out;
}

// `fls -r -p` of The Sleuth Kit: path -> inode, live or deleted entries
// (without its virtual "$OrphanFiles" folder).
inline std::map<std::string, std::uint64_t> FlsListing(const std::filesystem::path& image,
                                                       bool deleted) {
    auto r = Run("fls -r -p " + std::string(deleted ? "-d " : "-u ") + Quote(image.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::uint64_t> out;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        std::string line = r.output.substr(start, end - start);
        start = end + 1;
        // "r/r 12:\tname", "d/d * 13(realloc):\tdocs/a"; the type by entry, then by inode.
        auto tab = line.find('\t');
        if (tab == std::string::npos || line.rfind("V/V", 0) == 0) continue;
        std::string path = line.substr(tab + 1);
        if (path.rfind("$OrphanFiles", 0) == 0) continue;
        std::size_t number = line.find_first_of("0123456789", 3);
        out[path] = std::stoull(line.substr(number));
    }
    return out;
}

}  // namespace tarnwick::test
