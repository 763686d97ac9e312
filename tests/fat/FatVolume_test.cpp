// FAT12, FAT16 and FAT32 volumes made by mkfs.fat and mtools, read in Standard
// mode: listing, extraction with times, the first tree level, recycle-bin
// names, and a cross-check of the live entries with The Sleuth Kit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/FatImages.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick {
namespace {

using test::FatFixture;

// One image variant: the FAT width and the OEM name written into the boot sector.
struct VolumeCase {
    int fatBits;
    const char* oem;  // "" keeps mkfs.fat's own
};

// Gives names such as Fat16Msdos or Fat32Mkfs, so each instance shows its width and whether an OEM
// name was forced.
std::string CaseName(const ::testing::TestParamInfo<VolumeCase>& info) {
    return "Fat" + std::to_string(info.param.fatBits) + (*info.param.oem ? "Msdos" : "Mkfs");
}

// Images are built once per case and shared by the tests of that case.
const FatFixture& Fixture(const VolumeCase& c) {
    // Both statics live until the process ends, so each image is built on first use and reused by
    // every later test of that case. The key is, for example, "16MSDOS5.0" or "32". std::map keeps
    // references to existing values valid when keys are added, so the returned reference stays
    // good.
    static test::TempDir folder;
    static std::map<std::string, FatFixture> built;
    std::string key = std::to_string(c.fatBits) + c.oem;
    auto it = built.find(key);
    if (it == built.end()) {
        auto sub = folder.path() / key;
        std::filesystem::create_directories(sub);
        it = built.emplace(key, test::MakeFatFixture(sub, c.fatBits, c.oem)).first;
    }
    return it->second;
}

// The context gets pointers to reporter, control and tree, and the target is made from reader. The
// struct is therefore kept on the heap so those addresses stay fixed after it is returned, and
// session is declared last so it is destroyed before them.
struct Scanned {
    FileReadSeek reader;
    test::RecordingTree tree;
    test::RecordingReporter reporter;
    WorkerControl control;
    std::unique_ptr<ScanSession> session;
    // Stays NotValidDrive unless Run sets it.
    ScanOutcome outcome = ScanOutcome::NotValidDrive;
    FileSystemScanner& scanner() { return *session->Scanner(); }
};

// label picks which FAT parser runs; OtherFatParserRefusesTheVolume passes the other width's label
// to make the scan fail.
std::unique_ptr<Scanned> Scan(const FatFixture& fx, const std::string& label) {
    auto s = std::make_unique<Scanned>();
    EXPECT_TRUE(s->reader.Open(fx.image.string()));
    ScanContext context;
    context.reporter = &s->reporter;
    context.control = &s->control;
    context.tree = &s->tree;
    s->session = std::make_unique<ScanSession>(context);
    ScanTarget target = test::WholeTarget(s->reader, label);
    s->outcome = s->session->Run(target, RecoveryMode::Standard);
    return s;
}

std::string Label(int fatBits) {
    return fatBits == 32 ? "FAT32" : fatBits == 16 ? "FAT16" : "FAT12";
}

std::string TrimEnd(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Every entry below the root by path (folder names without trailing blanks).
std::map<std::string, EntryKey> AllEntries(const FileSystemScanner& scanner) {
    std::map<std::string, EntryKey> out;
    std::vector<std::pair<EntryKey, std::string>> pending{{scanner.RootEntry(), ""}};
    while (!pending.empty()) {
        auto [folder, prefix] = pending.back();
        pending.pop_back();
        for (EntryKey child : scanner.Children(folder)) {
            std::string path = prefix + TrimEnd(scanner.Name(child));
            out[path] = child;
            if (scanner.IsFolder(child)) pending.push_back({child, path + "/"});
        }
    }
    return out;
}

// mtools writes an all-lower or all-upper 8.3 name as a short entry only; a
// deleted short entry shows U+FFE5 as its first character.
std::string ExpectedName(const std::string& name, bool deleted) {
    if (!deleted) return name;
    std::size_t dot = name.find('.');
    bool fits = name.size() <= 12 &&
                (dot == std::string::npos ? name.size() <= 8 : dot <= 8 && name.size() - dot <= 4);
    bool oneCase = std::none_of(name.begin(), name.end(), ::islower) ||
                   std::none_of(name.begin(), name.end(), ::isupper);
    // For example, a deleted "notes.txt" fits 8.3 (dot at 5, ".txt" is 4 characters) and is all
    // lower-case, so it is expected as U+FFE5 followed by "otes.txt". A deleted mixed-case name
    // keeps its long entry and so its whole name.
    return fits && oneCase ? "\xef\xbf\xa5" + name.substr(1) : name;
}

std::string ExpectedPath(const std::string& path, bool deleted) {
    // Only the last component changes: "Music/a.txt" splits into "Music/" and "a.txt", and a path
    // with no slash has an empty folder part.
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return folder + ExpectedName(path.substr(folder.size()), deleted);
}

class FatVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FatVolume, ListsLiveAndDeletedEntriesAsPutIn) {
    const FatFixture& fx = Fixture(GetParam());
    auto s = Scan(fx, Label(fx.fatBits));
    ASSERT_EQ(s->outcome, ScanOutcome::Done);
    auto entries = AllEntries(s->scanner());
    for (const auto& file : fx.files) {
        std::string path = ExpectedPath(file.path, file.deleted);
        // On FAT32 the recycle-bin step renames $R files, so they are missing under the names put
        // in; RecycleBinNamesRestoredOnFat32 checks those.
        if (fx.fatBits == 32 && path.find("$R") != std::string::npos) continue;  // renamed
        auto it = entries.find(path);
        ASSERT_NE(it, entries.end()) << path;
        EXPECT_FALSE(s->scanner().IsFolder(it->second)) << path;
        EXPECT_EQ(s->scanner().IsDeleted(it->second), file.deleted) << path;
        EXPECT_EQ(s->scanner().Size(it->second), file.bytes.size()) << path;
    }
    for (const auto& folder : fx.folders) {
        ASSERT_TRUE(entries.count(folder)) << folder;
        EXPECT_TRUE(s->scanner().IsFolder(entries[folder])) << folder;
        EXPECT_FALSE(s->scanner().IsDeleted(entries[folder])) << folder;
    }
    for (const auto& folder : fx.deletedFolders) {
        ASSERT_TRUE(entries.count(folder)) << folder;
        EXPECT_TRUE(s->scanner().IsDeleted(entries[folder])) << folder;
    }
}

TEST_P(FatVolume, ExtractsFilesByteIdenticalWithModificationTimes) {
    const FatFixture& fx = Fixture(GetParam());
    auto s = Scan(fx, Label(fx.fatBits));
    ASSERT_EQ(s->outcome, ScanOutcome::Done);
    test::TempDir out;
    SaveSummary summary =
        SaveFolder(s->scanner(), s->scanner().RootEntry(), out.path(), s->session->Context());
    EXPECT_EQ(summary.failures, 0);
    EXPECT_EQ(summary.files, CountFiles(s->scanner(), s->scanner().RootEntry()));
    ASSERT_FALSE(s->reporter.questions.empty());
    // rfind from position 0 is a prefix test: the last question asked must begin with this text.
    EXPECT_EQ(s->reporter.questions.back().rfind("number of files found inside this folder = ", 0),
              0u);
    for (const auto& file : fx.files) {
        // Skips files whose contents are unknown and files in the recycle bin, whose saved names
        // may differ from the names put in.
        if (!file.contentsKnown || file.path.rfind("$Recycle.Bin", 0) == 0) continue;
        auto path = out.path() / ExpectedPath(file.path, file.deleted);
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_TRUE(test::ReadFileBytes(path) == file.bytes) << path;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Only live files are checked for times; deleted ones are checked for their bytes alone.
        if (!file.deleted) {
            EXPECT_EQ(info.st_mtime, file.mtime) << path;
        }
    }
}

TEST_P(FatVolume, LiveEntriesMatchSleuthKit) {
    const FatFixture& fx = Fixture(GetParam());
    auto s = Scan(fx, Label(fx.fatBits));
    ASSERT_EQ(s->outcome, ScanOutcome::Done);
    // Each side becomes a set of "r path" or "d path" strings for live entries outside the recycle
    // bin, so the two sets can be compared whole.
    std::set<std::string> ours;
    for (const auto& [path, key] : AllEntries(s->scanner()))
        if (!s->scanner().IsDeleted(key) && path.rfind("$Recycle.Bin/", 0) != 0)
            ours.insert((s->scanner().IsFolder(key) ? "d " : "r ") + path);
    // fls -r recurses and -p prints full paths, so its paths line up with those of AllEntries.
    auto fls = test::Run("fls -r -p " + test::Quote(fx.image.string()));
    ASSERT_EQ(fls.exitCode, 0) << fls.output;
    std::set<std::string> theirs;
    std::istringstream lines(fls.output);
    for (std::string line; std::getline(lines, line);) {
        // "r/r 6:\tname"; deleted entries carry " * ", virtual files "v/v".
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
        // The first character of "r/r" or "d/d" is the entry type.
        char type = line[0];
        std::string path = line.substr(tab + 1);
        // Volume label entries and other types, such as virtual files, have no counterpart among
        // the scanned entries.
        if ((type != 'r' && type != 'd') || path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        if (path.rfind("$Recycle.Bin/", 0) == 0) continue;
        theirs.insert(std::string(1, type) + " " + path);
    }
    EXPECT_EQ(ours, theirs);
}

TEST_P(FatVolume, FirstTreeLevelShowsEveryTopEntryButTheRootRecord) {
    const FatFixture& fx = Fixture(GetParam());
    auto s = Scan(fx, Label(fx.fatBits));
    ASSERT_EQ(s->outcome, ScanOutcome::Done);
    TreeItem root = s->session->RootItem();
    ASSERT_EQ(s->tree.GetItemText(root), "ROOT");
    std::set<std::string> top;
    for (TreeItem i = s->tree.GetChildItem(root); i != kNoItem; i = s->tree.GetNextSiblingItem(i)) {
        top.insert(TrimEnd(s->tree.GetItemText(i)));
        std::string text = TrimEnd(s->tree.GetItemText(i));
        // Only the OldFolder item is drawn red.
        EXPECT_EQ(s->tree.IsRed(i), text == "OldFolder") << text;
        if (text == "Documents") {
            // At this level Documents shows exactly one child item, with the text ..DUMY..
            EXPECT_EQ(s->tree.ChildTexts(i), std::vector<std::string>{"..DUMY.."});
        }
    }
    // HIDDEN.SYS is hidden and read-only without the archive bit; the volume
    // label and the root's own record get no item.
    std::set<std::string> expected = {"Documents", "Music",     "Pictures",     "frag",
                                      "Trash",     "OldFolder", "$Recycle.Bin", "README.MD",
                                      "NOEXT",     "EMPTY.DAT", "HIDDEN.SYS"};
    EXPECT_EQ(top, expected);
    EXPECT_EQ(s->reporter.messages.back(),
              "Scanning processing done.Select save button to save the data.");
}

TEST_P(FatVolume, RecycleBinNamesRestoredOnFat32) {
    const FatFixture& fx = Fixture(GetParam());
    auto s = Scan(fx, Label(fx.fatBits));
    ASSERT_EQ(s->outcome, ScanOutcome::Done);
    auto entries = AllEntries(s->scanner());
    bool restored = fx.fatBits == 32;  // the FAT12/16 worker has no restoration step
    // Version 1 directly in the bin; version 2 in a per-user folder.
    EXPECT_EQ(entries.count("$Recycle.Bin/report.txt"), restored ? 1u : 0u);
    EXPECT_EQ(entries.count("$Recycle.Bin/$RABC123.txt"), restored ? 0u : 1u);
    EXPECT_EQ(entries.count("$Recycle.Bin/S-1-5-21-1000/plan.pdf"), restored ? 1u : 0u);
    EXPECT_EQ(entries.count("$Recycle.Bin/S-1-5-21-1000/$RXYZ.pdf"), restored ? 0u : 1u);
}

TEST_P(FatVolume, OtherFatParserRefusesTheVolume) {
    const FatFixture& fx = Fixture(GetParam());
    // The labels are crossed: the FAT32 image goes to the FAT16 parser and the FAT12 and FAT16
    // images go to the FAT32 parser.
    auto s = Scan(fx, fx.fatBits == 32 ? "FAT16" : "FAT32");
    EXPECT_EQ(s->outcome, ScanOutcome::WorkerFailed);
    ASSERT_FALSE(s->reporter.messages.empty());
    EXPECT_EQ(s->reporter.messages.back(), fx.fatBits == 32
                                               ? "Selected Drive is not in Fat16 Format"
                                               : "Selected Drive is not in Fat32 Format");
}

// Six instances: each FAT width once with mkfs.fat's own OEM name and once with MSDOS5.0.
INSTANTIATE_TEST_SUITE_P(Images, FatVolume,
                         ::testing::Values(VolumeCase{12, ""}, VolumeCase{16, ""},
                                           VolumeCase{32, ""}, VolumeCase{12, "MSDOS5.0"},
                                           VolumeCase{16, "MSDOS5.0"}, VolumeCase{32, "MSDOS5.0"}),
                         CaseName);

TEST(FatFormatted, FormattedVolumeReadsContentsAsConsecutiveClusters) {
    const FatFixture& fx = Fixture({32, ""});
    FileReadSeek reader;
    ASSERT_TRUE(reader.Open(fx.image.string()));
    // An empty context, with no reporter or tree, and a target made with the third WholeTarget
    // argument set to true.
    ScanSession session(ScanContext{});
    ScanTarget target = test::WholeTarget(reader, "fat32", true);
    ASSERT_EQ(session.Run(target, RecoveryMode::Standard), ScanOutcome::Done);
    auto entries = AllEntries(*session.Scanner());
    test::TempDir out;
    // Written in one go, so its clusters are consecutive; the fragmented D is not.
    ASSERT_TRUE(entries.count("Music/track01.mp3"));
    // track01.mp3 was written in one go, so its clusters are consecutive and reading them in a row
    // yields the original bytes.
    auto saved = SaveSingleFile(*session.Scanner(), entries["Music/track01.mp3"], out.path());
    // The fixture's record for the file supplies the expected bytes.
    for (const auto& file : fx.files)
        if (file.path == "Music/track01.mp3") {
            EXPECT_TRUE(test::ReadFileBytes(saved) == file.bytes);
        }
}

}  // namespace
}  // namespace tarnwick
