// Advanced exFAT recovery: the candidate searches, the options' texts, and a
// volume whose boot sectors were wiped brought back from candidates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "controls/CheckTreeCtrl.h"
#include "core/Bytes.h"
#include "core/Text.h"
#include "core/WorkerControl.h"
#include "disk/FileReadSeek.h"
#include "fs/FamilyRegistry.h"
#include "fs/exfat/ExFatAdvancedOptions.h"
#include "fs/exfat/ExFatScanner.h"
#include "scan/ScanSession.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/ExpectedListing.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// CandidateMaximum keeps leading digits, so "12x" gives 12. It falls back to 3 for empty, zero,
// negative or non-numeric text.
TEST(ExFatAdvancedOptions, ListTextsAndMaximum) {
    struct MaxCase {
        const char* text;
        std::int64_t maximum;
    } maxima[] = {{"3", 3}, {"7", 7}, {"", 3}, {"0", 3}, {"-4", 3}, {"abc", 3}, {"12x", 12}};
    for (const MaxCase& c : maxima) EXPECT_EQ(CandidateMaximum(c.text), c.maximum) << c.text;
    // Every exFAT label shown here reports advanced options, in whatever case it is written.
    for (const char* label : {"exFAT", "FAT64", "fat64"})
        EXPECT_TRUE(FamilyForLabel(label)->HasAdvancedOptions());

    // Candidate texts are numbered from 0, one per candidate, so a count of 0 gives no texts.
    EXPECT_EQ(exfat::FatCandidateTexts(3),
              (std::vector<std::string>{"FAT64_ENTRY:0", "FAT64_ENTRY:1", "FAT64_ENTRY:2"}));
    EXPECT_EQ(exfat::HeapCandidateTexts(2),
              (std::vector<std::string>{"HEAP_OFFSET_ENTRY:0", "HEAP_OFFSET_ENTRY:1"}));
    EXPECT_TRUE(exfat::FatCandidateTexts(0).empty());
    // The described choices first (a duplicate kept), then every other shift
    // a cluster of 512 bytes to 32 MiB has; a solved shift goes in front.
    using Texts = std::vector<std::string>;
    // rest3 leaves out "3" because the boot shift 3 is already in front, and 8 to 11 never
    // reappear in either tail.
    const Texts rest3 = {"0", "1", "2", "4", "5", "6", "7", "12", "13", "14", "15", "16"};
    const Texts rest = {"0", "1", "2", "3", "4", "5", "6", "7", "12", "13", "14", "15", "16"};
    auto joined = [](Texts head, const Texts& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The boot's shift 3 leads, then 8 to 11, then every other shift from 0 to 16, where 512 << 16
    // is 32 MiB.
    EXPECT_EQ(exfat::ClusterShiftChoices(true, 3), joined({"3", "8", "9", "10", "11"}, rest3));
    // A boot shift of 8 is offered again along with 8 to 11, so "8" appears twice, and 3 stays in
    // the tail.
    EXPECT_EQ(exfat::ClusterShiftChoices(true, 8), joined({"8", "8", "9", "10", "11"}, rest));
    // With false the boot value is not offered, so only 8 to 11 lead and 3 stays in the tail.
    EXPECT_EQ(exfat::ClusterShiftChoices(false, 3), joined({"8", "9", "10", "11"}, rest));
    // A solved shift of 3 leads even when the boot value is not offered, and it is removed from
    // the tail.
    EXPECT_EQ(exfat::ClusterShiftChoices(false, 3, 3), joined({"3", "8", "9", "10", "11"}, rest3));
    // A solved shift goes before the boot's own shift.
    EXPECT_EQ(exfat::ClusterShiftChoices(true, 3, 6).front(), "6");
    // With the found flag, the count includes HEAP_OFFSET_FOUND, so a count of 3 gives only two
    // numbered entries.
    EXPECT_EQ(exfat::HeapCandidateTexts(3, true),
              (Texts{"HEAP_OFFSET_FOUND", "HEAP_OFFSET_ENTRY:0", "HEAP_OFFSET_ENTRY:1"}));
    // The text is compared exactly, double spaces included.
    EXPECT_EQ(exfat::CandidatesFoundMessage(2, 4),
              "Number of FAT64-ENTRY found = 2 and Number of HeapOffset-ENTRY found =  4  . Please "
              "select the choice from ( Entry and Heap ) Combobox and click Next button to "
              "proceed.");
}

class Fat64CandidateTest : public ::testing::Test {
  protected:
    // A hand-made volume with extra FAT-like and heap-like sectors.
    void SetUp() override {
        // These are the first eight bytes of a FAT: media byte 0xF8, then 0xFF. Copying them to
        // clusters 10, 20 and 30 makes three FAT candidates besides the image's own FAT.
        const std::uint8_t fatStart[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (std::uint32_t c : {10u, 20u, 30u})
            std::copy_n(fatStart, 8, img.bytes.begin() + img.ClusterOffset(c));
        // Clusters 11 to 16, filled entirely with 0xFF, are the heap-like sectors the heap search
        // finds.
        for (std::uint32_t c : {11u, 12u, 13u, 14u, 15u, 16u}) img.FillCluster(c, 0xFF);
        // Seven 0xFF bytes and one other: not a heap candidate.
        img.FillCluster(17, 0xFF);
        img.bytes[static_cast<std::size_t>(img.ClusterOffset(17)) + 7] = 0;
        path = dir / "v.img";
        img.Save(path);
        ASSERT_TRUE(reader.Open(path.string()));
        // Only a reporter is attached, and the searches record their statuses and progress on it.
        parser.Attach(ScanContext{&reporter});
        parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
    }
    ExFatImage img{64};
    TempDir dir;
    std::filesystem::path path;
    FileReadSeek reader;
    RecordingReporter reporter;
    Fat64Class parser;
};

// The image's own FAT at byte 8 * 512 is always found first. A maximum of 2 stops after two, 0
// behaves like the default 3, and 10 finds all four.
TEST_F(Fat64CandidateTest, FatSearchStopsAtTheMaximum) {
    struct Case {
        std::int64_t maximum;
        std::vector<std::int64_t> found;
    } cases[] = {
        {2, {8 * 512, img.ClusterOffset(10)}},
        {0, {8 * 512, img.ClusterOffset(10), img.ClusterOffset(20)}},
        {10, {8 * 512, img.ClusterOffset(10), img.ClusterOffset(20), img.ClusterOffset(30)}}};
    for (const Case& c : cases) {
        reporter.statuses.clear();
        EXPECT_EQ(parser.FindFatCandidates(c.maximum), c.found) << c.maximum;
        ASSERT_FALSE(reporter.statuses.empty());
        // The final status carries the found count, formatted with its two spaces.
        EXPECT_EQ(reporter.statuses.back(),
                  Format("found fat entry  %d ", static_cast<int>(c.found.size())));
    }
    // Progress runs over 0 to 1000 and ends at 1000 after the last search.
    EXPECT_EQ(reporter.ranges.back(), (std::pair<std::int64_t, std::int64_t>{0, 1000}));
    EXPECT_EQ(reporter.positions.back(), 1000);
}

// The heap search returns maximum + 1 offsets in cluster order: 3 gives 4, 1 gives 2, and 0
// behaves like 3. A maximum of 20 is capped at the six clusters 11 to 16, because cluster 17 has a
// zero byte.
TEST_F(Fat64CandidateTest, HeapSearchReturnsOneMoreThanTheMaximum) {
    struct Case {
        std::int64_t maximum;
        std::size_t count;
    } cases[] = {{3, 4}, {0, 4}, {1, 2}, {20, 6}};
    for (const Case& c : cases) {
        std::vector<std::int64_t> heaps = parser.FindHeapCandidates(c.maximum);
        ASSERT_EQ(heaps.size(), c.count) << c.maximum;
        for (std::size_t i = 0; i < heaps.size(); ++i)
            EXPECT_EQ(heaps[i], img.ClusterOffset(11 + static_cast<std::uint32_t>(i)));
    }
}

TEST_F(Fat64CandidateTest, SearchRunOffersTheBootHeapFirst) {
    CCheckTreeCtrl tree;
    // The search with maximum 3 fills the parser's candidate lists and reports its first status.
    EXPECT_TRUE(exfat::RunCandidateSearch(parser, VolumeView(&reader, 0, reader.MediumBytes()), 3,
                                          reporter));
    EXPECT_EQ(reporter.statuses.front(), "Finding Fat64 entries....");
    // The boot's heap at cluster 2 comes first, followed by search results beginning with cluster
    // 12, four in all.
    ASSERT_EQ(parser.HeapCandidates().size(), 4u);
    EXPECT_EQ(parser.HeapCandidates()[0], img.ClusterOffset(2));
    EXPECT_EQ(parser.HeapCandidates()[1], img.ClusterOffset(12));
}

TEST_F(Fat64CandidateTest, ClusterShiftsBeyondThirtyTwoMiBAreRefused) {
    // Shifts count up from 512 bytes, so 0 gives 512 and 16 gives 512 << 16, which is 32 MiB. Any
    // shift that is negative or above 16 is refused.
    for (int shift : {0, 1, 8, 11, 16}) EXPECT_TRUE(parser.SetAdvancedGeometry(shift)) << shift;
    for (int shift : {-1, 17, 200}) EXPECT_FALSE(parser.SetAdvancedGeometry(shift)) << shift;
}

// Offsets are bytes within the probe's set of 32-byte entries: 0 to 31 are the File entry, 32 to
// 63 the stream entry, and 64 onward the first name entry.
TEST_F(Fat64CandidateTest, EntryScanAcceptsOnlyWholePlausibleSets) {
    struct Case {
        const char* what;
        std::size_t offset;  // within the set
        std::uint8_t value;
        bool accepted;
    } cases[] = {
        {"sound", 0, 0x85, true},
        {"deleted", 0, 0x05, true},
        {"archive-only attributes", 4, 0x20, true},
        {"attributes 0x21", 4, 0x21, false},
        {"reserved File field", 6, 1, false},
        {"reserved File tail", 30, 1, false},
        {"stream missing", 32, 0x85, false},
        {"stream flags 2", 33, 2, false},
        {"stream reserved byte", 34, 1, false},
        {"name entry missing", 64, 0x20, false},
        {"name flags 4", 65, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExFatImage v(32);
        // 40 - 38 is cluster 2, and the anchor set there is expected as a candidate in every case.
        v.PutSet(40 - 38, 0, {.name = u"anchor.txt"});
        // The probe is a folder set with flags 0x03, and one byte of it is overwritten in each
        // case.
        v.PutSet(5, 0, {.name = u"probe.txt", .attributes = 0x10, .flags = 0x03});
        // For example, 0x85 and 0x05 at offset 0 are the File type and its deleted form. 0x85 at
        // offset 32 puts a File entry where the stream entry belongs, and 0x20 at offset 64 puts a
        // non-name type where the name entry belongs.
        v.Slot(5, 0)[c.offset] = c.value;
        v.Save(path);
        ASSERT_TRUE(reader.Open(path.string()));
        // The same parser is initialised again on each rewritten image, and its geometry is set
        // again, before each scan.
        parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
        ASSERT_TRUE(parser.SetAdvancedGeometry(0));
        parser.ScanForEntries();
        std::vector<std::int64_t> expected{v.ClusterOffset(2)};
        if (c.accepted) expected.push_back(v.ClusterOffset(5));
        // Candidates list whole sets by offset in disk order: the anchor, plus the probe only when
        // every checked field is plausible.
        EXPECT_EQ(parser.EntryCandidates(), expected);
    }
}

TEST_F(Fat64CandidateTest, SetsWithoutAReachableFolderBecomeOrphans) {
    ExFatImage v(32);
    // 0x83 is the exFAT volume-label entry type, and the scan takes the cluster holding it as the
    // root, as checked below.
    v.Slot(2, 0)[0] = 0x83;  // the volume label marks the root
    v.PutSet(2, 1, {.name = u"top.txt", .firstCluster = 9, .size = 3});
    // Slot 4 leaves room for top.txt's set, which starts at slot 1. "kept" is a folder whose
    // cluster 6 holds inside.txt.
    v.PutSet(2, 4,
             {.name = u"kept", .attributes = 0x10, .flags = 0x03, .firstCluster = 6, .size = 512});
    v.PutSet(6, 0, {.name = u"inside.txt"});
    // A folder's cluster whose own entry is gone.
    v.PutSet(20, 0, {.name = u"lost1.txt", .deleted = true});
    v.PutSet(20, 3, {.name = u"lost2.txt"});
    v.Save(path);
    ASSERT_TRUE(reader.Open(path.string()));
    RecordingTree tree;
    {
        ScanContext context;
        context.tree = &tree;
        parser.Attach(context);
    }
    parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
    ASSERT_TRUE(parser.SetAdvancedGeometry(0));
    parser.ScanForEntries();
    EXPECT_EQ(parser.advancedRootOffset, v.ClusterOffset(2));
    // The list holds seven entries. DUMMY ENTRY at 0 stands for the root, ORPHAN ENTRY at 1 is the
    // parent of unreachable sets, and the five named sets follow.
    std::vector<ExFatEntry> list = parser.BuildFromCandidates(v.ClusterOffset(2), 8 * 512);
    parser.LinkTree();
    parser.CreateTree();
    std::map<std::u16string, std::uint32_t> parents;
    // parentIndex is an index into this same list, so 0 means the root and 1 means the orphan
    // holder.
    for (const ExFatEntry& e : list) parents[e.name] = e.parentIndex;
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].name, u"DUMMY ENTRY");
    EXPECT_EQ(list[1].name, u"ORPHAN ENTRY");
    // The orphan entry's attributes here are a file's 0x20, taken from the first candidate.
    EXPECT_EQ(list[1].attributes, 0x20) << "the first candidate's fields";
    EXPECT_EQ(parents[u"top.txt"], 0u);
    EXPECT_EQ(parents[u"kept"], 0u);
    // inside.txt's parent is found through kept's first cluster, 6.
    EXPECT_EQ(list[parents[u"inside.txt"]].name, u"kept");
    // Both lost sets, the deleted one included, hang under the orphan holder.
    EXPECT_EQ(parents[u"lost1.txt"], 1u);
    EXPECT_EQ(parents[u"lost2.txt"], 1u);
    // First level: ORPHAN ENTRY is a file item here (its attributes are a file's).
    std::map<std::string, RecordingTree::Item> items;
    // Items are keyed by text, so a later item with the same text replaces an earlier one in the
    // map.
    for (const auto& item : tree.Items()) items[item.text] = item;
    ASSERT_EQ(items.count("ORPHAN ENTRY"), 1u);
    EXPECT_EQ(items["ORPHAN ENTRY"].expands, 0);
    EXPECT_FALSE(items["ORPHAN ENTRY"].red);
    EXPECT_EQ(items["kept"].expands, 1);
    // DUMMY ENTRY and lost1.txt get no tree item, even though both stay in the list.
    EXPECT_EQ(items.count("DUMMY ENTRY"), 0u);
    EXPECT_EQ(items.count("lost1.txt"), 0u);
}

// The fixture volume with both boot sectors wiped: only candidates lead to it.
class Fat64DamagedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        image = dir / "volume.img";
        UnpackFixtureVolume(image);
        std::vector<std::uint8_t> bytes = ReadFileBytes(image);
        // Byte 108 is the bytes-per-sector shift, so 512-byte sectors give 1 << 9.
        const std::int64_t sector = std::int64_t{1} << bytes[108];
        // Bytes 80 and 88 hold the FAT offset and the cluster heap offset, both counted in
        // sectors.
        fatOffset = Le32(bytes.data() + 80) * sector;
        heapOffset = Le32(bytes.data() + 88) * sector;
        // The cluster shift counts from 512 bytes. A sector shift of 9 plus a sectors-per-cluster
        // shift of 3, minus 9, gives 3, which means 4 KiB clusters.
        shift = bytes[108] + bytes[109] - 9;
        // This zeroes the main boot sector and the backup boot sector at sector 12, counting in
        // 512-byte sectors.
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
        std::fill(bytes.begin() + 12 * 512, bytes.begin() + 13 * 512, 0);
        WriteFileBytes(image, bytes);
        ASSERT_TRUE(reader.Open(image.string()));
    }
    TempDir dir;
    std::filesystem::path image;
    FileReadSeek reader;
    std::int64_t fatOffset = 0, heapOffset = 0;
    int shift = 0;
};

TEST_F(Fat64DamagedTest, StandardModeRefusesAndAdvancedModeBringsFilesBack) {
    RecordingReporter reporter;
    WorkerControl control;
    CCheckTreeCtrl tree;
    ScanContext context{&reporter, &control, &tree, nullptr, "ROOT"};
    ScanTarget target;
    target.volume = VolumeView(&reader, 0, reader.MediumBytes());
    target.fileSystem = "exFAT";
    target.driveFormatted = false;
    ScanSession standard(context);
    // With no readable boot sector, the standard scan fails.
    EXPECT_EQ(standard.Run(target, RecoveryMode::Standard), ScanOutcome::WorkerFailed);

    // The user's picks: found by their offsets, as the user would by trying them.
    Fat64Class probe;
    // The probe search uses a maximum of 50, large enough for the volume's own FAT and heap
    // offsets to appear in the lists.
    exfat::RunCandidateSearch(probe, VolumeView(&reader, 0, reader.MediumBytes()), 50, reporter);
    // The lambda returns the list's size when the value is missing, which the ASSERT_LT checks
    // below reject.
    auto index = [](const std::vector<std::int64_t>& list, std::int64_t value) {
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), value) - list.begin());
    };
    AdvancedChoice choice;
    choice.maximum = 50;
    choice.fatCandidate = index(probe.FatCandidates(), fatOffset);
    choice.heapCandidate = index(probe.HeapCandidates(), heapOffset);
    // This is the shift computed in SetUp from the boot sector before it was wiped.
    choice.clusterValue = shift;
    ASSERT_LT(choice.fatCandidate, probe.FatCandidates().size());
    ASSERT_LT(choice.heapCandidate, probe.HeapCandidates().size());

    // The options page's search (dispatched on the label) offers the same lists.
    WorkerControl searchControl;
    // The label-dispatched search with the same maximum must give the same offsets as the direct
    // one, with one text per FAT offset.
    std::optional<CandidateLists> lists = RunCandidateSearch(target, 50, reporter, searchControl);
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ(lists->fats, probe.FatCandidates());
    EXPECT_EQ(lists->heaps, probe.HeapCandidates());
    EXPECT_EQ(lists->fatTexts.size(), lists->fats.size());
    EXPECT_EQ(lists->fatTexts.at(0), "FAT64_ENTRY:0");
    // Both boot sectors are wiped: the root's bitmap and up-case entries give
    // the heap and the cluster size, offered first; the described candidates
    // and shifts follow (no boot value).
    EXPECT_EQ(lists->heapTexts.at(0), "HEAP_OFFSET_FOUND");
    EXPECT_EQ(lists->heaps.at(0), heapOffset);
    EXPECT_EQ(lists->heapTexts.at(1), "HEAP_OFFSET_ENTRY:0");
    ASSERT_GE(lists->clusterChoices.size(), 5u);
    // The shift solved from the root's entries leads, followed by the described 8 to 11.
    EXPECT_EQ(lists->clusterChoices.front(), std::to_string(shift));
    EXPECT_EQ(std::vector<std::string>(lists->clusterChoices.begin() + 1,
                                       lists->clusterChoices.begin() + 5),
              (std::vector<std::string>{"8", "9", "10", "11"}));
    // The first picks offered are the volume's own.
    EXPECT_EQ(choice.heapCandidate, 0u);

    target.advanced = choice;
    ExFatScanner scanner(target, context);
    // Running the worker directly without a session. Published() is its entry list, with DUMMY
    // ENTRY at 0 and ORPHAN ENTRY at 1.
    WorkerResult result = scanner.RunWorker(RecoveryMode::Advanced);
    ASSERT_TRUE(result.completed);
    const std::vector<ExFatEntry>& list = scanner.Published();
    ASSERT_GT(list.size(), 2u);
    EXPECT_EQ(list[1].name, u"ORPHAN ENTRY");

    // Every file of the volume is listed once, under its folder or an orphan,
    // and comes back with its contents.
    int files = 0;
    for (const ListedEntry& e : ReadExpectedListing(FixtureDir() / "exfat" / "volume.expected")) {
        if (e.folder) continue;
        std::string name = e.path.substr(e.path.rfind('/') + 1);
        SCOPED_TRACE(e.path);
        std::vector<std::size_t> hits;
        // Starting at 2 skips DUMMY ENTRY and ORPHAN ENTRY, and names are compared as UTF-8.
        for (std::size_t i = 2; i < list.size(); ++i)
            if (Utf16ToUtf8(list[i].name) == name) hits.push_back(i);
        // The root's second and third clusters are not adjacent on disk, and
        // this file's set begins at the end of one and ends in the other: a
        // scan of the disk in its physical order cannot see it whole.
        if (name == "root12.txt") {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        // Every other file appears exactly once by name. It is saved to f0, f1 and so on, and its
        // digest must equal the listing's.
        ASSERT_EQ(hits.size(), 1u);
        std::filesystem::path out = dir / ("f" + std::to_string(files++));
        ASSERT_TRUE(test::Saved(test::SaveThrough(
            out, [&](RecoveredFile& f) { scanner.SaveEntry(static_cast<EntryKey>(hits[0]), f); })));
        CommandResult sum = test::Run("sha256sum " + Quote(out.string()));
        EXPECT_EQ(sum.output.substr(0, 64), e.sha256);
    }
    // More than 50 files must be checked, so a listing that lost most of its entries cannot pass.
    EXPECT_GT(files, 50);
    // A nested file keeps its folders.
    std::size_t deep = 0;
    for (std::size_t i = 2; i < list.size(); ++i)
        if (list[i].name == u"deep.bin") deep = i;
    ASSERT_NE(deep, 0u);
    // Walking parentIndex up from deep.bin gives 2024, then reports, then docs.
    std::size_t p2024 = list[deep].parentIndex;
    std::size_t reports = list[p2024].parentIndex;
    EXPECT_EQ(list[p2024].name, u"2024");
    EXPECT_EQ(list[reports].name, u"reports");
    EXPECT_EQ(list[list[reports].parentIndex].name, u"docs");
}

TEST_F(Fat64DamagedTest, ZeroCandidateLeavesTheTreeEmpty) {
    RecordingReporter reporter;
    WorkerControl control;
    // No tree is given, so this scan runs without a tree control.
    ScanContext context{&reporter, &control, nullptr, nullptr, "ROOT"};
    ScanTarget target;
    target.volume = VolumeView(&reader, 0, reader.MediumBytes());
    target.fileSystem = "exFAT";
    target.driveFormatted = false;
    AdvancedChoice choice;
    choice.fatCandidate = 999;  // beyond the list: offset 0
    choice.clusterValue = shift;
    target.advanced = choice;
    ExFatScanner scanner(target, context);
    // The worker still completes, but with the FAT read from offset 0 nothing is published and the
    // root has no children.
    EXPECT_TRUE(scanner.RunWorker(RecoveryMode::Advanced).completed);
    EXPECT_TRUE(scanner.Published().empty());
    EXPECT_TRUE(scanner.Children(0).empty());
}

}  // namespace
}  // namespace tarnwick::test
