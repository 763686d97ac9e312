// The HFS+ parser on a real volume made by xorriso (inside an Apple partition
// map), in Standard mode and in Deep mode after its catalog header is damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "controls/CheckTreeCtrl.h"
#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/FileReadSeek.h"
#include "fs/hfsplus/HFSP.h"
#include "fs/hfsplus/HfsScanner.h"
#include "fs/hfsplus/HfsWorker.h"
#include "scan/EntrySearch.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/hfsplus/HfsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

namespace fs = std::filesystem;

// The folder "many" is filled with this many files so that one catalog folder holds several
// hundred children; StandardListsWhatWasPutIn expects exactly this count back from it.
constexpr int kManyFiles = 300;
// "café.txt" as typed (precomposed); HFS+ stores it decomposed.
const std::string kAccentedName = "caf\xC3\xA9.txt";
// The same name with the accent as a separate combining mark after a plain 'e'. SourcePaths and
// the save test map between the two forms; each is compared byte for byte.
const std::string kAccentedStored = "cafe\xCC\x81.txt";

// State built once in SetUpTestSuite and shared by every test. startSector and sizeText are what
// Scan uses to place the volume inside the image file.
struct Fixture {
    TempDir dir;
    fs::path source;
    fs::path image;
    fs::path damaged;
    std::int64_t startSector = -1;
    std::string sizeText;
};

// Created in SetUpTestSuite and deleted in TearDownTestSuite, so tests and Scan may only use it in
// between.
Fixture* fixture = nullptr;

void WriteText(const fs::path& p, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step; an empty text gives a zero-length file.
    std::ofstream(p) << text;
}

// The volume starts 1024 bytes before its 'H+' header, on a sector boundary.
std::int64_t FindHfsVolume(const std::vector<std::uint8_t>& bytes) {
    // The scan starts at sector 2 so that the returned start, two sectors before the header, is
    // never negative; a header found at sector 10 gives start sector 8.
    for (std::size_t s = 2; s * 512 + 4 <= bytes.size(); ++s) {
        const std::uint8_t* p = bytes.data() + s * 512;
        if (p[0] == 'H' && p[1] == '+' && p[2] == 0 && p[3] == 4)
            return static_cast<std::int64_t>(s) - 2;
    }
    // No signature at any sector boundary: the caller's ASSERT_GT then fails.
    return -1;
}

class HfspXorriso : public ::testing::Test {
  protected:
    // Builds the source tree, the image and the damaged copy once for the whole suite. An ASSERT
    // failure here returns early and leaves the later fields unset.
    static void SetUpTestSuite() {
        fixture = new Fixture;
        Fixture& f = *fixture;
        f.source = f.dir / "src";
        fs::create_directories(f.source / "a" / "b" / "c");
        fs::create_directories(f.source / "many");
        WriteText(f.source / "a" / "b" / "c" / "deep.txt", "deep inside\n");
        WriteText(f.source / "a" / "note.txt", "a note\n");
        WriteText(f.source / "empty.txt", "");
        WriteText(f.source / kAccentedName, "accent\n");
        // A fixed seed makes big.bin the same on every run; its size of 1573641 bytes is not a
        // multiple of 512, so its last sector is only partly used.
        std::mt19937 rng(11);
        std::vector<std::uint8_t> big(1536 * 1024 + 777);
        for (auto& b : big) b = static_cast<std::uint8_t>(rng());
        WriteFileBytes(f.source / "big.bin", big);
        // File i holds i mod 50 'x' characters and then the number i, e.g. file57.txt is seven x's
        // followed by "57", so sizes and contents differ.
        for (int i = 0; i < kManyFiles; ++i)
            WriteText(f.source / "many" / ("file" + std::to_string(i) + ".txt"),
                      std::string(static_cast<std::size_t>(i % 50), 'x') + std::to_string(i));
        // The modification and access times are set apart; the save test compares only
        // modification times, and the literal checked there must match this one.
        MustRun("touch -m -d '2019-03-04 05:06:07 UTC' " +
                Quote((f.source / "a/b/c/deep.txt").string()));
        MustRun("touch -a -d '2021-08-09 10:11:12 UTC' " +
                Quote((f.source / "a/b/c/deep.txt").string()));
        MustRun("touch -d '2018-01-02 03:04:05 UTC' " + Quote((f.source / "empty.txt").string()));

        f.image = f.dir / "hfs.iso";
        MustRun("xorriso -as mkisofs -quiet -hfsplus -o " + Quote(f.image.string()) + " " +
                Quote(f.source.string()));
        auto bytes = ReadFileBytes(f.image);
        f.startSector = FindHfsVolume(bytes);
        // Greater than zero, not just found: the volume must lie past the start of the image.
        ASSERT_GT(f.startSector, 0);
        const std::uint8_t* header = bytes.data() + f.startSector * 512 + 1024;
        std::uint64_t volumeBytes =
            static_cast<std::uint64_t>(Be32(header + 40)) * Be32(header + 44);
        // Truncated to whole MiB, so a volume of 3.7 MiB gives "3"; Scan turns it back into bytes,
        // and its view can end up to just under 1 MiB short of the volume.
        f.sizeText = std::to_string(volumeBytes / 1048576);

        // The damaged copy: the catalog's header node loses its descriptor and
        // tree fields (its node size stays, as the block search needs it).
        std::uint64_t catalogHeader =
            f.startSector * 512 +
            static_cast<std::uint64_t>(Be32(header + 288)) * Be32(header + 40);
        // The first 32 bytes get a fixed pattern; bytes 32 to 35 are not written, and 36 to 43 are
        // set to zero.
        for (std::uint64_t i = 0; i < 32; ++i) bytes[catalogHeader + i] = 0xA5;
        for (std::uint64_t i = 36; i < 44; ++i) bytes[catalogHeader + i] = 0;
        f.damaged = f.dir / "damaged.iso";
        WriteFileBytes(f.damaged, bytes);
    }
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
    }

    // Scans an image through the scan logic, as the scan page does.
    struct Scan {
        // The members below are constructed before this body runs, and context keeps their
        // addresses, so a Scan must not be copied or moved once built.
        Scan(const fs::path& image, RecoveryMode mode) {
            reader.Open(image.string());
            tree.Initialise();
            context.reporter = &reporter;
            context.control = &control;
            context.tree = &tree;
            context.icons = &icons;
            ScanTarget target;
            target.volume = VolumeView(&reader, fixture->startSector * 512,
                                       std::stoll(fixture->sizeText) * 1048576);
            target.fileSystem = "HFS+";
            session = std::make_unique<ScanSession>(context);
            outcome = session->Run(target, mode);
            // Null if the session picked another scanner; parser() and the tests dereference it
            // without checking.
            scanner = dynamic_cast<HfsScanner*>(session->Scanner());
        }
        const HFSP& parser() const { return scanner->Parser(); }
        std::string FinalStatus() const {
            return reporter.statuses.empty() ? "" : reporter.statuses.back();
        }
        FileReadSeek reader;
        CCheckTreeCtrl tree;
        FixedIcons icons;
        RecordingReporter reporter;
        WorkerControl control;
        ScanContext context;
        std::unique_ptr<ScanSession> session;
        // Stays at this value unless Run returns something else.
        ScanOutcome outcome = ScanOutcome::NotValidDrive;
        HfsScanner* scanner = nullptr;
    };

    // Relative paths of the files below `start`, as the parser links them.
    static std::set<std::string> FilePaths(const HFSP& parser, std::uint32_t start) {
        // Only file records are collected, each as its parent folder names joined with '/' and
        // then its own name; folders appear only as parts of those paths.
        std::set<std::string> paths;
        WalkHfsSubtree(parser, start,
                       [&](const HfsRecord& r, const std::vector<std::u16string>& path) {
                           if (!r.IsFile()) return true;
                           std::string p;
                           for (const auto& part : path) p += Utf16ToUtf8(part) + "/";
                           paths.insert(p + Utf16ToUtf8(r.name));
                           return true;
                       });
        return paths;
    }

    static std::set<std::string> SourcePaths() {
        std::set<std::string> paths;
        // Only regular files are listed, matching FilePaths, which drops folder records.
        for (const auto& e : fs::recursive_directory_iterator(fixture->source))
            if (e.is_regular_file()) {
                std::string p = fs::relative(e.path(), fixture->source).string();
                // Only the whole relative path is compared, which works because the accented file
                // sits directly in the source root.
                if (p == kAccentedName) p = kAccentedStored;
                paths.insert(p);
            }
        return paths;
    }
};

TEST_F(HfspXorriso, StandardListsWhatWasPutIn) {
    Scan run(fixture->image, RecoveryMode::Standard);
    ASSERT_EQ(run.outcome, ScanOutcome::Done);
    ASSERT_NE(run.scanner, nullptr);
    EXPECT_EQ(run.FinalStatus(), "Work Done.");
    EXPECT_TRUE(run.reporter.messages.empty());  // no completion box for HFS+
    EXPECT_EQ(FilePaths(run.parser(), 0), SourcePaths());
    // First level in ascending catalog ID order, with lazy markers on folders that have children.
    TreeItem top = run.session->RootItem();
    std::vector<std::string> texts;
    std::vector<std::int64_t> ids;
    for (TreeItem item = run.tree.GetChildItem(top); item != kNoItem;
         item = run.tree.GetNextSiblingItem(item)) {
        texts.push_back(run.tree.GetItemText(item));
        ids.push_back(run.tree.GetItemData(item));
        const HfsRecord* r = run.parser().FindRecord(ids.back());
        ASSERT_NE(r, nullptr);
        TreeItem child = run.tree.GetChildItem(item);
        // A folder must have a first child whose text is the placeholder "..DUMY..", and a file
        // must have neither.
        EXPECT_EQ(child != kNoItem && run.tree.GetItemText(child) == "..DUMY..", r->IsFolder())
            << texts.back();
    }
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()),
              (std::set<std::string>{"a", "big.bin", "empty.txt", "many", kAccentedStored}));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // The folder of several hundred files: children highest ID first.
    const HfsRecord* many = nullptr;
    for (const auto& [id, r] : run.parser().Records())
        if (r.IsFolder() && Utf16ToUtf8(r.name) == "many") many = &r;
    ASSERT_NE(many, nullptr);
    auto children = HfsChildren(run.parser(), many->cnid);
    EXPECT_EQ(children.size(), static_cast<std::size_t>(kManyFiles));
    // Checking the reversed range for ascending order means the list itself runs from highest to
    // lowest.
    EXPECT_TRUE(std::is_sorted(children.rbegin(), children.rend()));
}

TEST_F(HfspXorriso, ListingAgreesWithTheSleuthKit) {
    // fls is asked for a recursive listing of files only, with full paths, starting at the sector
    // offset found in the image.
    CommandResult fls = test::Run("fls -r -p -F -o " + std::to_string(fixture->startSector) + " " +
                                  Quote(fixture->image.string()));
    ASSERT_EQ(fls.exitCode, 0) << fls.output;
    std::set<std::string> expected;
    std::istringstream lines(fls.output);
    for (std::string line; std::getline(lines, line);) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string path = line.substr(tab + 1);
        // Each useful line has a tab before the path; lines without one, and paths starting with
        // '$', are left out.
        if (!path.empty() && path[0] != '$') expected.insert(path);
    }
    Scan run(fixture->image, RecoveryMode::Standard);
    std::set<std::string> ours = FilePaths(run.parser(), 0);
    // The Sleuth Kit shows names composed or decomposed as stored; compare the ASCII ones.
    std::erase_if(ours, [](const std::string& p) { return p == kAccentedStored; });
    // Every path starting with "caf" is dropped here, in whichever form fls printed it.
    std::erase_if(expected, [](const std::string& p) { return p.find("caf") == 0; });
    EXPECT_EQ(ours, expected);
}

TEST_F(HfspXorriso, RecoversEveryFileByteIdenticalWithItsTimes) {
    Scan run(fixture->image, RecoveryMode::Standard);
    TempDir out;
    SaveSummary summary =
        SaveFolder(*run.scanner, run.scanner->RootEntry(), out.path(), run.context);
    // Each source file must be counted as saved, with none failing, before the files are checked
    // one by one.
    EXPECT_EQ(summary.files, static_cast<std::int64_t>(SourcePaths().size()));
    EXPECT_EQ(summary.failures, 0);
    for (const std::string& rel : SourcePaths()) {
        fs::path saved = out.path() / rel;
        // The saved copy carries the decomposed name, so the original is looked up under the name
        // as it was typed.
        fs::path original = fixture->source / (rel == kAccentedStored ? kAccentedName : rel);
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat(saved.c_str(), &a), 0) << rel;
        ASSERT_EQ(::stat(original.c_str(), &b), 0) << rel;
        EXPECT_EQ(a.st_mtime, b.st_mtime) << rel;
        EXPECT_TRUE(ReadFileBytes(saved) == ReadFileBytes(original)) << rel;
    }
    struct stat deep {};
    ASSERT_EQ(::stat((out.path() / "a/b/c/deep.txt").c_str(), &deep), 0);
    EXPECT_EQ(deep.st_mtime, 1551675967);  // 2019-03-04 05:06:07 UTC
    EXPECT_EQ(fs::file_size(out.path() / "empty.txt"), 0u);
}

TEST_F(HfspXorriso, DeepModeFindsTheFilesOfADamagedCatalog) {
    Scan standard(fixture->damaged, RecoveryMode::Standard);
    EXPECT_EQ(standard.FinalStatus(), "Work Done.");
    // The damaged catalog leaves Standard mode with no records at all, yet the scan still reports
    // completion.
    EXPECT_TRUE(standard.parser().Records().empty());

    Scan deep(fixture->damaged, RecoveryMode::Deep);
    ASSERT_EQ(deep.FinalStatus(), "Work Done.");
    std::set<std::string> names;
    for (const auto& [id, r] : deep.parser().Records())
        if (r.IsFile()) names.insert(Utf16ToUtf8(r.name));
    for (const std::string& rel : SourcePaths())
        EXPECT_EQ(names.count(fs::path(rel).filename().string()), 1u) << rel;
    std::vector<std::string> top;
    for (EntryKey key : deep.scanner->Children(deep.scanner->RootEntry()))
        top.push_back(deep.scanner->Name(key));
    EXPECT_NE(std::find(top.begin(), top.end(), "ORPHAN_ENTRY"), top.end());
    // A file found can be saved whole.
    TempDir out;
    for (const auto& [id, r] : deep.parser().Records()) {
        // Only the record named big.bin is saved, and it is compared with the source file byte for
        // byte.
        if (!r.IsFile() || Utf16ToUtf8(r.name) != "big.bin") continue;
        ASSERT_TRUE(test::Saved(test::SaveThrough(
            out / "big.bin", [&](RecoveredFile& f) { deep.scanner->SaveEntry(id, f); })));
        EXPECT_TRUE(ReadFileBytes(out / "big.bin") == ReadFileBytes(fixture->source / "big.bin"));
    }
}

TEST_F(HfspXorriso, SearchFindsNamesByPattern) {
    Scan run(fixture->image, RecoveryMode::Standard);
    struct Case {
        const char* pattern;
        std::size_t hits;
        const char* oneRow;
    };
    // Patterns are regular expressions: the first matches file10 to file19 only, since ".txt" must
    // follow a single digit after "file1", and "BIG" finds nothing against the lowercase big.bin.
    const Case cases[] = {
        {"file1[0-9]\\.txt$", 10, "ROOT\\many\\file15.txt"},
        {"deep|note", 2, "ROOT\\a\\b\\c\\deep.txt"},
        {"BIG", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        SearchOutcome outcome =
            SearchEntries(*run.scanner, c.pattern, run.context,
                          [&](const FileRow& row) { rows.push_back(row.text); });
        // Every pattern must end the search normally; a pattern that matches nothing still counts
        // as finished.
        EXPECT_EQ(outcome, SearchOutcome::Finished) << c.pattern;
        EXPECT_EQ(rows.size(), c.hits) << c.pattern;
        // Rows start with "ROOT" and use backslashes between folder names, as the expected rows
        // show.
        if (c.oneRow)
            EXPECT_NE(std::find(rows.begin(), rows.end(), c.oneRow), rows.end()) << c.pattern;
    }
}

}  // namespace
}  // namespace tarnwick::test
