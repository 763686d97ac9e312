// The exFAT family through the shared scan logic: dispatch by label, the
// worker's texts, recycle-bin names, and saving a whole volume.
#include "fs/exfat/ExFatScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controls/CheckTreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/FamilyRegistry.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/ExpectedListing.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Compared as a whole string, both as the one message and as one of the statuses, so any change in
// its wording or spacing fails several tests.
constexpr const char* kCompletion = "Scanning processing done.Select save button to save the data.";

class ExFatScannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With TZ set to UTC before tzset, any local-time conversion done during a scan gives the
        // same result on every host.
        setenv("TZ", "UTC", 1);
        tzset();
        image = dir / "volume.img";
        // SetUp runs for each test and unpacks the image into that test's own TempDir, so a test
        // that rewrites bytes of the image leaves the others untouched.
        UnpackFixtureVolume(image);
        ASSERT_TRUE(reader.Open(image.string()));
    }
    // Each call builds a new ScanSession and drops the previous one, so session->Scanner() and
    // RootItem() always describe the latest run.
    ScanOutcome RunScan(const std::string& label, RecoveryMode mode = RecoveryMode::Standard) {
        ScanContext context;
        context.reporter = &reporter;
        context.control = &control;
        context.tree = &tree;
        session = std::make_unique<ScanSession>(context);
        ScanTarget target;
        // The volume length is rounded down to whole MiB. A medium of 9 MiB plus 1000 bytes gives
        // 9437184 bytes, and an image that is already a multiple of 1 MiB keeps its full size.
        target.volume = VolumeView(&reader, 0, reader.MediumBytes() / 0x100000 * 0x100000);
        target.fileSystem = label;
        return session->Run(target, mode);
    }
    // Searches one folder's direct children by exact name. Returning kNoEntry when nothing matches
    // lets callers assert absence as well as presence.
    EntryKey ChildNamed(FileSystemScanner& s, EntryKey folder, const std::string& name) {
        for (EntryKey c : s.Children(folder))
            if (s.Name(c) == name) return c;
        return kNoEntry;
    }

    TempDir dir;
    std::filesystem::path image;
    FileReadSeek reader;
    RecordingReporter reporter;
    WorkerControl control;
    CCheckTreeCtrl tree;
    std::unique_ptr<ScanSession> session;
};

TEST_F(ExFatScannerTest, BothLabelsReachTheExFatWorker) {
    // The labels differ in spelling and case, and each must reach the exFAT scanner, as the
    // dynamic_cast below checks.
    for (const char* label : {"exFat", "FAT64", "EXFAT"}) {
        SCOPED_TRACE(label);
        // The reporter outlives the loop, so its records are cleared to check each label's run on
        // its own.
        reporter.messages.clear();
        reporter.statuses.clear();
        ASSERT_EQ(RunScan(label), ScanOutcome::Done);
        ASSERT_NE(dynamic_cast<ExFatScanner*>(session->Scanner()), nullptr);
        EXPECT_EQ(reporter.messages, std::vector<std::string>{kCompletion});
        // Statuses are checked for presence only, so their order and any extra statuses do not
        // matter.
        for (const char* status : {"processing file and directory entries...",
                                   "Finding Fat64 File And Directory entries recursively....",
                                   "creating tree Structure...", kCompletion})
            EXPECT_NE(std::find(reporter.statuses.begin(), reporter.statuses.end(), status),
                      reporter.statuses.end())
                << status;
        EXPECT_EQ(tree.GetItemText(session->RootItem()), "ROOT");
    }
}

TEST_F(ExFatScannerTest, FailuresAreReportedWithTheirTexts) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> boot;
        RecoveryMode mode;
        ScanOutcome outcome;
        std::string message;
    } cases[] = {
        {"not exFAT", std::vector<std::uint8_t>(512, 0), RecoveryMode::Standard,
         ScanOutcome::WorkerFailed, "Selected Drive is not in exFat Format"},
        {"advanced mode without a choice ends silently",
         {},
         RecoveryMode::Advanced,
         ScanOutcome::WorkerFailed,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty boot keeps the image the reader already has open, which after the first case is
        // the zeroed one.
        if (!c.boot.empty()) {
            std::filesystem::path other = dir / "other.img";
            // The file holds only one 512-byte sector of zeros, so there is no exFAT boot sector
            // to recognise.
            WriteFileBytes(other, c.boot);
            ASSERT_TRUE(reader.Open(other.string()));
        }
        reporter.messages.clear();
        EXPECT_EQ(RunScan("exFAT", c.mode), c.outcome);
        std::vector<std::string> expected;
        // An empty expected text means the run must report no message at all, not an empty
        // message.
        if (!c.message.empty()) expected.push_back(c.message);
        EXPECT_EQ(reporter.messages, expected);
    }
}

TEST_F(ExFatScannerTest, RootOutsideTheHeapSaysErrorAndStillFinishes) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    // Bytes 96 to 99 of the exFAT boot sector hold the root directory's first cluster, and
    // 0xFFFFFFFF names a cluster far beyond the heap.
    bytes[96] = bytes[97] = bytes[98] = bytes[99] = 0xFF;
    WriteFileBytes(image, bytes);
    // The file is reopened so the reader works on the rewritten bytes.
    ASSERT_TRUE(reader.Open(image.string()));
    EXPECT_EQ(RunScan("exFAT"), ScanOutcome::Done);
    // The bad root gives the single message "error..." instead of the completion text, yet the
    // outcome is still Done and the root is empty.
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"error..."});
    EXPECT_TRUE(session->Scanner()->Children(0).empty());
}

TEST_F(ExFatScannerTest, EmptyVolumeHasAnEmptyRootFolder) {
    std::filesystem::path empty = dir / "empty.img";
    // This needs truncate and mkfs.exfat on the host. 8M is a whole number of MiB, so RunScan's
    // rounding keeps the whole volume.
    MustRun("truncate -s 8M " + Quote(empty.string()) + " && mkfs.exfat " + Quote(empty.string()) +
            " >/dev/null");
    ASSERT_TRUE(reader.Open(empty.string()));
    ASSERT_EQ(RunScan("FAT64"), ScanOutcome::Done);
    FileSystemScanner& s = *session->Scanner();
    EXPECT_TRUE(s.IsFolder(s.RootEntry()));
    EXPECT_TRUE(s.Children(s.RootEntry()).empty());
    EXPECT_EQ(reporter.messages, std::vector<std::string>{kCompletion});
}

TEST_F(ExFatScannerTest, RecycleBinItemTakesItsOriginalName) {
    ASSERT_EQ(RunScan("exFAT"), ScanOutcome::Done);
    FileSystemScanner& s = *session->Scanner();
    EntryKey bin = ChildNamed(s, s.RootEntry(), "$RECYCLE.BIN");
    ASSERT_NE(bin, kNoEntry);
    EntryKey user = ChildNamed(s, bin, "S-1-5-21-1000");
    ASSERT_NE(user, kNoEntry);
    EntryKey renamed = ChildNamed(s, user, "budget.txt");
    ASSERT_NE(renamed, kNoEntry);
    EXPECT_EQ(ChildNamed(s, user, "$RAB12CD.txt"), kNoEntry);
    EXPECT_NE(ChildNamed(s, user, "$IAB12CD.txt"), kNoEntry);
    // Saving goes through the listed name, so the output file is budget.txt and holds the $R
    // file's bytes.
    std::filesystem::path out = SaveSingleFile(s, renamed, dir.path());
    EXPECT_EQ(out.filename(), "budget.txt");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "budget 2024\nok\n");
}

TEST_F(ExFatScannerTest, SavingTheRootRecreatesEveryFile) {
    ASSERT_EQ(RunScan("exFAT"), ScanOutcome::Done);
    FileSystemScanner& s = *session->Scanner();
    TempDir out;
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    // Saving from the root into an empty folder must rebuild every file of the expected listing
    // under its relative path.
    SaveSummary summary = SaveFolder(s, s.RootEntry(), out.path(), context);
    EXPECT_EQ(summary.failures, 0);

    int files = 0;
    for (const ListedEntry& e : ReadExpectedListing(FixtureDir() / "exfat" / "volume.expected")) {
        if (e.folder) continue;
        std::string path = e.path;
        // The recycle-bin contents file is saved under its original name.
        if (path.find("$RAB12CD.txt") != std::string::npos)
            path.replace(path.find("$RAB12CD.txt"), 12, "budget.txt");
        std::filesystem::path saved = out.path() / path;
        ASSERT_TRUE(std::filesystem::exists(saved)) << path;
        CommandResult sum = test::Run("sha256sum " + Quote(saved.string()));
        // sha256sum prints the 64-hex-digit digest first and the file name after it.
        EXPECT_EQ(sum.output.substr(0, 64), e.sha256) << path;
        ++files;
    }
    // Both counters must equal the number of files in the listing, so no extra file is saved and
    // none is skipped.
    EXPECT_EQ(summary.written, files);
    EXPECT_EQ(summary.files, files);
}

TEST_F(ExFatScannerTest, HostileNamesStayInsideTheOutputFolder) {
    // Every crafted set points to cluster 10 with size 5. Cluster 10 holds inner.txt's set, so the
    // ".." folder lists inner.txt and each file case saves five bytes of that cluster.
    ExFatImage img(32);
    // The expected names trace the cleaning. ".." becomes "_", and each '/' becomes '_', so
    // "../../escape.txt" gives ".._.._escape.txt". Trailing spaces and dots are dropped, so
    // "dots..." gives "dots".
    struct Case {
        std::u16string name;
        std::uint16_t attributes;
        const char* saved;  // relative to the output folder
    } cases[] = {
        {u"..", 0x10, "_/inner.txt"},
        {u"../../escape.txt", 0x20, ".._.._escape.txt"},
        {u"/etc/passwd", 0x20, "_etc_passwd"},
        {u"DOS   ", 0x20, "DOS"},
        {u"dots...", 0x20, "dots"},
    };
    std::uint32_t slot = 0;
    // Each set starts at the slot after the previous one, advanced by the value PutSet returns, so
    // the sets never overlap.
    for (const Case& c : cases)
        slot += static_cast<std::uint32_t>(img.PutSet(
            2, slot, {.name = c.name, .attributes = c.attributes, .firstCluster = 10, .size = 5}));
    img.PutSet(10, 0, {.name = u"inner.txt", .firstCluster = 11, .size = 5});
    img.FillCluster(11, 'z');
    std::filesystem::path crafted = dir / "crafted.img";
    img.Save(crafted);
    ASSERT_TRUE(reader.Open(crafted.string()));
    ASSERT_EQ(RunScan("exFAT"), ScanOutcome::Done);
    TempDir out;
    std::filesystem::path inside = out.path() / "inside";
    // Saving targets out/inside, so a name that escaped one level up would show up beside "inside"
    // in out.
    std::filesystem::create_directory(inside);
    ScanContext context;
    context.reporter = &reporter;
    context.control = &control;
    SaveSummary summary = SaveFolder(*session->Scanner(), 0, inside, context);
    EXPECT_EQ(summary.failures, 0);
    for (const Case& c : cases) EXPECT_TRUE(std::filesystem::exists(inside / c.saved)) << c.saved;
    // Nothing beside the chosen folder.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) {
        (void)e;
        ++entries;
    }
    // Only the "inside" folder may exist in out.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tarnwick::test
