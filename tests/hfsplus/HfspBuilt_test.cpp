// The HFS+ parser on hand-made volumes: geometries, fragmented catalogs, files
// in more than eight extents, Deep mode, formatting and extraction.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "core/Text.h"
#include "core/WorkerControl.h"
#include "fs/hfsplus/HFSP.h"
#include "fs/hfsplus/HfsScanner.h"
#include "fs/hfsplus/HfsWorker.h"
#include "scan/SaveProcedure.h"
#include "tests/hfsplus/HfsTestSupport.h"
#include "tests/support/HfsImageBuilder.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Keeps only the low byte of each 32-bit draw from a Mersenne Twister seeded with seed. The same
// seed always gives the same bytes, so a saved file can be compared byte for byte with what was
// built.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// A parser with everything it is wired to.
struct Scan {
    // volumeMiB is shifted left by 20 to get bytes, so the default of 1 gives a 1048576-byte view
    // from offset 0. The parser is attached here so each test can call Run straight away.
    explicit Scan(const std::vector<std::uint8_t>& image, std::int64_t volumeMiB = 1)
        : reader(image), volume(&reader, 0, volumeMiB << 20) {
        ScanContext context;
        context.tree = &tree;
        context.icons = &icons;
        context.reporter = &reporter;
        parser.Attach(context);
    }
    // The tests pass mode 1 for a Standard run and 3 for a Deep run. The returned string is the
    // worker's final status, which is "Work Done." on success.
    std::string Run(int mode) { return RunHfsWorker(parser, volume, mode, &reporter); }
    std::vector<std::string> TopTexts() const { return tree.ChildTexts(parser.TopItem()); }

    // Members are built in declaration order, and volume takes reader's address in the initializer
    // list. reader must therefore stay declared before volume.
    CountingReader reader;
    VolumeView volume;
    RecordingTree tree;
    FixedIcons icons;
    RecordingReporter reporter;
    HFSP parser;
};

// Turns the child IDs of folder into UTF-8 names, in the order HfsChildren returns them. The tests
// rely on that order: highest ID first below the top level.
std::vector<std::string> ChildNames(const HFSP& parser, std::uint32_t folder) {
    std::vector<std::string> names;
    for (std::uint32_t id : HfsChildren(parser, folder))
        names.push_back(Utf16ToUtf8(parser.FindRecord(id)->name));
    return names;
}

const HfsRecord* ByName(const HFSP& parser, const std::string& name) {
    for (const auto& [id, r] : parser.Records())
        if (Utf16ToUtf8(r.name) == name) return &r;
    return nullptr;
}

// root 2, folder "docs" 16 with `many` small files, file "data.bin" in docs, "top.txt" at the top.
HfsImageBuilder SampleVolume(std::uint32_t blockSize, std::uint16_t nodeSize,
                             const std::vector<std::uint8_t>& data, int pieces, int many) {
    HfsImageBuilder b(blockSize, nodeSize);
    b.AddFolder(2, 1, u"Vol");
    b.AddFolder(16, 2, u"docs");
    BuiltRecord& f = b.AddFile(17, 16, u"data.bin", data, pieces);
    // The four dates are all different so the saved file's times can be told apart. The tests
    // expect contentModDate as mtime and accessDate as atime, not createDate or attributeModDate.
    f.createDate = 3000000000u;
    f.contentModDate = 3600000000u;
    f.attributeModDate = 3600000500u;
    f.accessDate = 3700000000u;
    b.AddFile(18, 2, u"top.txt", {'h', 'i'});
    // Small file IDs start at 100, above the fixed IDs 2, 16, 17 and 18. With many = 60 the
    // highest ID is 159, "f59.txt". Each file holds one byte that cycles through 'a' to 'z'.
    for (int i = 0; i < many; ++i)
        b.AddFile(100 + i, 16, Utf8ToUtf16("f" + std::to_string(i) + ".txt"),
                  {static_cast<std::uint8_t>('a' + i % 26)});
    return b;
}

// One volume layout for the parameterized test: block and node sizes, how many pieces the catalog
// file is split into, and the size and piece count of data.bin.
struct Geometry {
    const char* label;
    std::uint32_t blockSize;
    std::uint16_t nodeSize;
    int catalogPieces;
    std::size_t fileSize;
    int filePieces;
};

class HfspGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(HfspGeometry, ListsAndExtractsWholeFiles) {
    const Geometry g = GetParam();
    const auto data = RandomBytes(g.fileSize, 7);
    HfsImageBuilder b = SampleVolume(g.blockSize, g.nodeSize, data, g.filePieces, 60);
    b.SetCatalogPieces(g.catalogPieces);
    Scan scan(b.Build());
    ASSERT_EQ(scan.Run(1), "Work Done.");
    // Four fixed records (root, docs, data.bin, top.txt) plus the 60 small files.
    EXPECT_EQ(scan.parser.Records().size(), 4u + 60u);
    // First level in ascending ID order; the root folder's own record is not shown.
    EXPECT_EQ(scan.TopTexts(), (std::vector<std::string>{"docs", "top.txt"}));
    // Deeper levels come highest ID first.
    auto docs = ChildNames(scan.parser, 16);
    // docs holds 60 small files plus data.bin. Highest ID first puts f59 (ID 159) at the front and
    // data.bin (ID 17) at the back.
    ASSERT_EQ(docs.size(), 61u);
    EXPECT_EQ(docs.front(), "f59.txt");
    EXPECT_EQ(docs.back(), "data.bin");

    TempDir out;
    const HfsRecord* rec = scan.parser.FindRecord(17);
    ASSERT_NE(rec, nullptr);
    ASSERT_TRUE(test::Saved(test::SaveThrough(
        out / "data.bin", [&](RecoveredFile& f) { scan.parser.SaveEntry(f, *rec); })));
    struct stat st {};
    ASSERT_EQ(::stat((out / "data.bin").c_str(), &st), 0);
    // 2082844800 is the number of seconds from the HFS epoch (1904-01-01) to the Unix epoch. So
    // 3600000000 HFS seconds become 1517155200 Unix seconds.
    EXPECT_EQ(st.st_mtime, 3600000000LL - 2082844800LL);
    EXPECT_EQ(st.st_atime, 3700000000LL - 2082844800LL);
    auto saved = ReadFileBytes(out / "data.bin");
    ASSERT_EQ(saved.size(), data.size());
    EXPECT_TRUE(saved == data) << "contents differ";
}

// Each geometry drives a different path: a node larger than a block, a catalog in three pieces, a
// file in 20 extents (beyond the eight of a catalog record, so overflow records must be read),
// both overflowing at once, and a node smaller than a block.
INSTANTIATE_TEST_SUITE_P(
    Volumes, HfspGeometry,
    ::testing::Values(Geometry{"Block4096Node8192", 4096, 8192, 1, 10000, 1},
                      Geometry{"CatalogInThreePieces", 512, 4096, 3, 300000, 3},
                      Geometry{"FileInTwentyExtents", 512, 4096, 1, 300000, 20},
                      Geometry{"CatalogAndFileOverflow", 2048, 4096, 11, 70000, 9},
                      Geometry{"NodeSmallerThanBlock", 1024, 512, 2, 5000, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HfspSave, EmptyFileIsCreatedWithItsTimes) {
    HfsImageBuilder b(4096, 4096);
    b.AddFolder(2, 1, u"Vol");
    // A file with no data and no extents must still give a zero-length output file with its times
    // set.
    BuiltRecord& f = b.AddFile(20, 2, u"empty", {});
    f.contentModDate = 3500000000u;
    f.accessDate = 3500000100u;
    Scan scan(b.Build());
    ASSERT_EQ(scan.Run(1), "Work Done.");
    TempDir out;
    ASSERT_TRUE(test::Saved(test::SaveThrough(out / "empty", [&](RecoveredFile& f) {
        scan.parser.SaveEntry(f, *scan.parser.FindRecord(20));
    })));
    struct stat st {};
    ASSERT_EQ(::stat((out / "empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mtime, 3500000000LL - 2082844800LL);
    EXPECT_EQ(st.st_atime, 3500000100LL - 2082844800LL);
    // A folder is not a file to save.
    EXPECT_FALSE(test::Saved(test::SaveThrough(out / "vol", [&](RecoveredFile& f) {
        scan.parser.SaveEntry(f, *scan.parser.FindRecord(2));
    })));
    EXPECT_FALSE(std::filesystem::exists(out / "vol"));
}

TEST(HfspSave, ResourceForkOverflowDoesNotReplaceDataFork) {
    const auto data = RandomBytes(40 * 512, 3);
    HfsImageBuilder b(512, 4096);
    b.AddFolder(2, 1, u"Vol");
    // 40 blocks in 10 pieces is 4 blocks per piece. The catalog record holds eight pieces, which
    // is 32 blocks, so the data fork's overflow key starts at file block 32.
    b.AddFile(30, 2, u"frag", data, 10);  // the last two pieces live in an overflow record
    // A resource-fork record with the same file ID and start block, pointing elsewhere.
    b.AddRawOverflow(30, 0xFF, 32, {{3, 8}});
    Scan scan(b.Build());
    ASSERT_EQ(scan.Run(1), "Work Done.");
    TempDir out;
    ASSERT_TRUE(test::Saved(test::SaveThrough(out / "frag", [&](RecoveredFile& f) {
        scan.parser.SaveEntry(f, *scan.parser.FindRecord(30));
    })));
    // The bytes match only if the overflow lookup tells the forks apart. Both overflow records
    // share file ID 30 and start block 32.
    EXPECT_EQ(ReadFileBytes(out / "frag"), data);
}

TEST(HfspSave, SubtreeKeepsNamesSafeAndInsideTheOutputFolder) {
    HfsImageBuilder b(512, 4096);
    b.AddFolder(2, 1, u"Vol");
    // The names "..", "../../escape", "a/b" and "trail. " test how names are made safe. The
    // expected list shows "/" and a bare ".." each become "_", and trailing dots and spaces are
    // dropped.
    b.AddFolder(16, 2, u"..");
    b.AddFile(17, 16, u"../../escape", {'x'});
    b.AddFolder(18, 2, u"a/b");
    b.AddFile(19, 18, u"ok.txt", {'y'});
    b.AddFile(20, 2, u"trail. ", {'z'});
    CountingReader reader(b.Build());
    RecordingReporter reporter;
    WorkerControl control;
    ScanContext context{&reporter, &control, nullptr, nullptr, "ROOT"};
    HfsScanner scanner(WholeTarget(reader, "HFS+"), context);
    ASSERT_TRUE(scanner.RunWorker(RecoveryMode::Standard).completed);
    TempDir out;
    SaveSummary summary = SaveFolder(scanner, scanner.RootEntry(), out.path(), context);
    // Three files in all: "../../escape", "ok.txt" and "trail. ". Folders are not counted as
    // files.
    EXPECT_EQ(summary.files, 3);
    EXPECT_EQ(summary.failures, 0);
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
        found.push_back(std::filesystem::relative(e.path(), out.path()).string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::string>{"_", "_/.._.._escape", "a_b", "a_b/ok.txt", "trail"}));
}

// Pairs an HFS timestamp with the text expected in the first column of FormatEntryDates.
struct DateCase {
    std::uint32_t hfs;
    const char* expected;
};

TEST(HfspFormat, DatesTokensAndSizes) {
    // TZ is set to UTC so the formatted local times are fixed. The old value is kept and put back
    // at the end, or TZ is unset if there was none.
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    HFSP parser;
    // 1700000000 Unix seconds is 2023-11-14 22:13:20 UTC, so adding the 1904 offset gives "10:13
    // PM".
    const DateCase dates[] = {
        {0, "01/01/1904  00:00 AM"},
        {2082844800u + 12 * 3600 + 15 * 60, "01/01/1970  12:15 AM"},
        {2082844800u + 13 * 3600 + 5 * 60, "01/01/1970  01:05 PM"},
        {2082844800u + 1700000000u, "11/14/2023  10:13 PM"},
    };
    for (const DateCase& c : dates) {
        HfsRecord r;
        r.createDate = c.hfs;
        EXPECT_EQ(parser.FormatEntryDates(r)[0], c.expected) << c.hfs;
    }
    HfsRecord r;
    r.createDate = 1;
    r.accessDate = 2;
    r.contentModDate = 2082844800u + 60;
    // 0x1ED is octal 0755: owner read, write and execute, and group and others read and execute.
    // The expected column lists exactly those seven bits.
    r.fileMode = 0x1ED;
    auto columns = parser.FormatEntryDates(r);
    // Column 2 comes from contentModDate: 60 seconds past 1970 shows as 00:01.
    EXPECT_EQ(columns[2], "01/01/1970  00:01 AM");
    EXPECT_EQ(columns[3], "-Owner:X-Owner:W-Owner:R-OX-OR-GX-GR");

    // Values under 1024 stay whole bytes. Larger ones are divided by 1024 per unit and shown with
    // two decimals, e.g. 10000 / 1024 = 9.765625 gives 9.77 KB. GB is the largest unit, so 5 TiB
    // shows as 5120.00 GB.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 Bytes"},          {1023, "1023 Bytes"},      {1024, "1.00 KB"},
        {1536, "1.50 KB"},       {1048576, "1.00 MB"},      {10000, "9.77 KB"},
        {1073741824, "1.00 GB"}, {5ull << 40, "5120.00 GB"}};
    for (const auto& [size, text] : sizes) {
        HfsRecord s;
        s.logicalSize = size;
        EXPECT_EQ(parser.FormatEntrySize(s), text) << size;
    }
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Damages the catalog header node so that the tree cannot be followed; the
// node size field stays, as the block search needs it.
void DamageCatalogHeader(std::vector<std::uint8_t>& image, std::uint64_t headerOffset) {
    // Bytes 0 to 31 cover the node descriptor and the first header fields. Bytes 32 to 35 are left
    // untouched, so the node size at 32 survives. Bytes 36 to 43 are zeroed.
    std::fill(image.begin() + headerOffset, image.begin() + headerOffset + 32, 0xA5);
    std::fill(image.begin() + headerOffset + 36, image.begin() + headerOffset + 44, 0);
}

TEST(HfspDeep, FindsLeavesOfADamagedCatalog) {
    HfsImageBuilder b(512, 2048);
    b.AddFolder(2, 1, u"Vol");
    b.AddFile(16, 2, u"rootfile", {'r'});
    b.AddFolder(17, 2, u"A");
    b.AddFile(18, 17, u"a1", {'1'});
    b.AddFile(19, 17, u"a2", {'2'});
    b.AddFolder(20, 17, u"B");
    b.AddFile(21, 20, u"b1", {'3'});
    auto image = b.Build();
    DamageCatalogHeader(image, b.CatalogNodeOffset(0));
    // Padded to 2 MiB so the Deep scan below, given volumeMiB 2, has a whole volume of that size
    // to search.
    image.resize(2 * 1048576);

    Scan standard(image);
    EXPECT_EQ(standard.Run(1), "Work Done.");
    // Standard mode cannot follow the damaged tree, so it finds no records, yet its final status
    // is still "Work Done.".
    EXPECT_TRUE(standard.parser.Records().empty());

    Scan deep(image, 2);
    ASSERT_EQ(deep.Run(3), "Work Done.");
    // The seven built records plus ORPHAN_ENTRY. ORPHAN_ENTRY takes ID 22, one above the highest
    // ID found (21).
    ASSERT_EQ(deep.parser.Records().size(), 8u);
    const HfsRecord* orphan = deep.parser.FindRecord(22);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(Utf16ToUtf8(orphan->name), "ORPHAN_ENTRY");
    // Every folder under the orphan folder, highest ID first.
    EXPECT_EQ(ChildNames(deep.parser, 22), (std::vector<std::string>{"B", "A", "Vol"}));
    // Each file under the folder with the next lower ID, latest first.
    EXPECT_EQ(ChildNames(deep.parser, 2), (std::vector<std::string>{"rootfile"}));
    EXPECT_EQ(ChildNames(deep.parser, 17), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(ChildNames(deep.parser, 20), (std::vector<std::string>{"b1"}));
    // A file of the root keeps its parent: it shows at the top as well.
    EXPECT_EQ(deep.TopTexts(), (std::vector<std::string>{"rootfile", "ORPHAN_ENTRY"}));
    TempDir out;
    ASSERT_TRUE(test::Saved(test::SaveThrough(out / "b1", [&](RecoveredFile& f) {
        deep.parser.SaveEntry(f, *deep.parser.FindRecord(21));
    })));
    EXPECT_EQ(ReadFileBytes(out / "b1"), std::vector<std::uint8_t>{'3'});
}

TEST(HfspDeep, FilesBeforeTheFirstFolderStayReachable) {
    HfsImageBuilder b(512, 2048);
    b.AddFile(5, 2, u"early", {'e'});
    b.AddFolder(7, 2, u"F");
    b.AddFile(8, 7, u"late", {'l'});
    auto image = b.Build();
    DamageCatalogHeader(image, b.CatalogNodeOffset(0));
    Scan deep(image, 1);
    ASSERT_EQ(deep.Run(3), "Work Done.");
    // Folder 9 is ORPHAN_ENTRY (highest ID 8, plus one). File 5 has no folder with a lower ID, so
    // it sits under ORPHAN_ENTRY beside folder F.
    EXPECT_EQ(ChildNames(deep.parser, 9), (std::vector<std::string>{"F", "early"}));
    EXPECT_EQ(ChildNames(deep.parser, 7), (std::vector<std::string>{"late"}));
}

TEST(HfspWorker, StopDuringTheWalkStillLinksAndFinishes) {
    HfsImageBuilder b = SampleVolume(512, 512, {1, 2, 3}, 1, 40);
    auto image = b.Build();
    // A reporter that stops the worker in mid-walk. It keeps the upper end of the last progress
    // range and requests a stop once, at position 3, after some records exist.
    struct StopOnWalk : RecordingReporter {
        HFSP* parser = nullptr;
        WorkerControl* control = nullptr;
        std::int64_t walkRange = -1;
        bool fired = false;
        void SetProgressRange(std::int64_t lo, std::int64_t hi) override {
            RecordingReporter::SetProgressRange(lo, hi);
            walkRange = hi;
        }
        void SetProgressPos(std::int64_t pos) override {
            // The walk's first leaf past the first two: stop there.
            if (!fired && walkRange > 0 && pos == 3 && !parser->Records().empty()) {
                fired = true;
                control->RequestStop();
            }
        }
    };
    CountingReader reader(image);
    RecordingTree tree;
    StopOnWalk reporter;
    HFSP parser;
    reporter.parser = &parser;
    WorkerControl control;
    reporter.control = &control;
    ScanContext context;
    context.tree = &tree;
    context.reporter = &reporter;
    context.control = &control;
    parser.Attach(context);
    EXPECT_EQ(RunHfsWorker(parser, VolumeView(&reader, 0, 1 << 20), 1, &reporter), "Work Done.");
    EXPECT_GT(parser.Records().size(), 0u);
    // 44 is the full count (4 fixed records plus 40 files), so fewer records shows the walk was
    // cut short. A non-empty top level shows linking still ran afterwards.
    EXPECT_LT(parser.Records().size(), 44u);
    EXPECT_FALSE(tree.ChildTexts(parser.TopItem()).empty());
}

}  // namespace
}  // namespace tarnwick::test

namespace tarnwick::test {
namespace {

TEST(HfspWorker, StopFromThePauseGateEndsOneStepAndTheRestRuns) {
    HfsImageBuilder b = SampleVolume(512, 512, {1, 2, 3}, 1, 40);
    CountingReader reader(b.Build());
    RecordingReporter reporter;
    RecordingTree tree;
    WorkerControl control;
    // The stop is requested before the run begins. The test expects it to end only the catalog
    // listing: the run still completes, and the later steps report their statuses.
    control.RequestStop();
    ScanContext context{&reporter, &control, &tree, nullptr, "ROOT"};
    HfsScanner scanner(WholeTarget(reader, "HFS+"), context);
    WorkerResult result = scanner.RunWorker(RecoveryMode::Standard);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.finalStatus, "Work Done.");
    // The catalog listing stopped after its header node; the later steps ran on that.
    EXPECT_TRUE(scanner.Parser().Records().empty());
    EXPECT_NE(std::find(reporter.statuses.begin(), reporter.statuses.end(),
                        "Maintaining Parent Child...."),
              reporter.statuses.end());
    // At most the header node was kept, since the listing ended right after it.
    EXPECT_LE(scanner.Parser().CatalogNodes().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::test
