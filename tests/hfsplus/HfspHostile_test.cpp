// Damaged and hostile HFS+ volumes: every case must end with fewer entries or
// a clear abort, never a crash, a runaway loop or a huge allocation.
#include <gtest/gtest.h>

#include <functional>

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

using Image = std::vector<std::uint8_t>;
using Patch = std::function<void(Image&, const HfsImageBuilder&)>;

// Writes v big-endian at byte at, the byte order of HFS+ structures. Be32At writes the high half
// first.
void Be16At(Image& b, std::uint64_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void Be32At(Image& b, std::uint64_t at, std::uint32_t v) {
    Be16At(b, at, static_cast<std::uint16_t>(v >> 16));
    Be16At(b, at + 2, static_cast<std::uint16_t>(v));
}

// 24 files plus root 2, folder 16 and frag.bin 17 give 27 records.
constexpr int kFiles = 24;  // plus the root, one folder and one fragmented file
constexpr std::size_t kAllRecords = kFiles + 3;
constexpr std::uint16_t kNodeSize = 1024;
// Offsets beyond a node's true count point into record bytes, which may now and
// then read as a record: a few strange entries are the price of reading what
// the count claims, as long as nothing breaks.
constexpr std::size_t kGarbageAllowance = 4;

HfsImageBuilder Sample() {
    HfsImageBuilder b(512, kNodeSize);
    b.AddFolder(2, 1, u"Vol");
    b.AddFolder(16, 2, u"dir");
    // 12 blocks in 12 pieces, so four extents go past the eight a catalog record holds and need an
    // overflow record in the extents tree.
    b.AddFile(17, 16, u"frag.bin", Image(12 * 512, 0x5A), 12);
    for (int i = 0; i < kFiles; ++i)
        b.AddFile(100 + i, i % 2 ? 16 : 2, Utf8ToUtf16("n" + std::to_string(i)), {'q'});
    return b;
}

struct HostileCase {
    const char* label;
    int mode;
    Patch patch;
    const char* finalText;
    std::size_t maxRecords;
    const char* extraStatus = nullptr;  // a status that must have been shown
};

class HfspHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HfspHostile, EndsCleanlyWithFewerEntries) {
    const HostileCase& c = GetParam();
    HfsImageBuilder builder = Sample();
    // The patch gets the builder too, so it can find node offsets. The image is then resized to
    // exactly 1 MiB.
    Image image = builder.Build();
    c.patch(image, builder);
    image.resize(1048576);
    CountingReader reader(image);
    RecordingTree tree;
    RecordingReporter reporter;
    WorkerControl control;
    ScanContext context{&reporter, &control, &tree, nullptr, "ROOT"};
    HfsScanner scanner(WholeTarget(reader, "HFS+"), context);
    WorkerResult result =
        scanner.RunWorker(c.mode == 1 ? RecoveryMode::Standard : RecoveryMode::Deep);
    HFSP& parser = scanner.Parser();
    EXPECT_EQ(result.finalStatus, c.finalText);
    EXPECT_EQ(result.completed, result.finalStatus == "Work Done.");
    // Deep mode adds the ORPHAN_ENTRY record, so one more record is allowed there.
    EXPECT_LE(parser.Records().size(), c.maxRecords + (c.mode == 1 ? 0 : 1));
    // With no expected status given, the abort status for a bad block size must never appear.
    if (c.extraStatus)
        EXPECT_NE(std::find(reporter.statuses.begin(), reporter.statuses.end(), c.extraStatus),
                  reporter.statuses.end());
    else
        EXPECT_EQ(std::count(reporter.statuses.begin(), reporter.statuses.end(),
                             "BlockSize not valid .Aborting.."),
                  0);
    // Whatever was found can be walked and saved within bounds.
    TempDir out;
    // Each record is formatted and saved separately to the same path, whatever the result, so any
    // record that crashes or loops shows up. Only the read count is checked afterwards.
    SaveFolder(scanner, scanner.RootEntry(), out.path(), context);
    for (const auto& [id, r] : parser.Records()) {
        parser.FormatEntryDates(r);
        test::SaveThrough(out / "one", [&](RecoveredFile& f) { parser.SaveEntry(f, r); });
    }
    // Reads stay in proportion to the volume, whatever the structures claim.
    EXPECT_LT(reader.reads, 20000) << c.label;
}

std::uint64_t Catalog(const HfsImageBuilder& b, std::uint32_t node) {
    return b.CatalogNodeOffset(node);
}

// Each case gives a label, a mode (1 for Standard, otherwise Deep), a patch, the final status, a
// record bound, and optionally a status that must appear. Byte 1064 is 1024 + 40, the block size
// field of the volume header.
const HostileCase kCases[] = {
    {"Intact", 1, [](Image&, const HfsImageBuilder&) {}, "Work Done.", kAllRecords},
    {"BlockSizeZero", 1, [](Image& i, const HfsImageBuilder&) { Be32At(i, 1064, 0); },
     "Work Aborted....", 0},
    {"BlockSizeZeroDeep", 3, [](Image& i, const HfsImageBuilder&) { Be32At(i, 1064, 0); },
     "Work Aborted....", 0},
    {"BlockSizeNotAPowerOfTwo", 1, [](Image& i, const HfsImageBuilder&) { Be32At(i, 1064, 3000); },
     "Work Aborted....", 0},
    {"BlockSizeNotAPowerOfTwoDeep", 3,
     [](Image& i, const HfsImageBuilder&) { Be32At(i, 1064, 3000); }, "Work Aborted....", 0,
     "BlockSize not valid .Aborting.."},
    {"BlockSizeHuge", 1, [](Image& i, const HfsImageBuilder&) { Be32At(i, 1064, 1u << 31); },
     "Work Aborted....", 0},
    {"NodeSizeZero", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 0) + 32, 0); },
     "Work Aborted....", 0},
    // Deep mode is made for a damaged catalog: the leaves say how large a node is.
    {"NodeSizeZeroDeep", 3,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 0) + 32, 0); }, "Work Done.",
     kAllRecords, "catalog node size 1024 read from its leaf nodes"},
    {"CatalogHeaderZeroedDeep", 3,
     [](Image& i, const HfsImageBuilder& b) {
         // Zeroes the whole catalog header node, node size included. Deep mode must find 1024 from
         // the leaves, as the expected status says.
         std::fill_n(i.begin() + static_cast<std::ptrdiff_t>(Catalog(b, 0)), kNodeSize, 0);
     },
     "Work Done.", kAllRecords, "catalog node size 1024 read from its leaf nodes"},
    {"CatalogAndExtentsHeadersZeroedDeep", 3,
     [](Image& i, const HfsImageBuilder& b) {
         std::fill_n(i.begin() + static_cast<std::ptrdiff_t>(Catalog(b, 0)), kNodeSize, 0);
         // The extents tree's header node is zeroed too, yet every catalog record must still come
         // back.
         std::fill_n(i.begin() + static_cast<std::ptrdiff_t>(b.ExtentsNodeOffset(0)), kNodeSize, 0);
     },
     "Work Done.", kAllRecords, "catalog node size 1024 read from its leaf nodes"},
    // Nothing on the volume looks like a leaf: the search still ends cleanly.
    {"AllCatalogNodesZeroedDeep", 3,
     [](Image& i, const HfsImageBuilder& b) {
         // No node looks like a leaf, so no node size can be learned, and the run ends with the
         // block-size abort status.
         for (std::uint32_t n = 0; n < b.CatalogNodes(); ++n)
             std::fill_n(i.begin() + static_cast<std::ptrdiff_t>(Catalog(b, n)), kNodeSize, 0);
     },
     "Work Aborted....", 0, "BlockSize not valid .Aborting.."},
    {"NodeSizeLargerThanVolume", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 0) + 32, 0xFFFF); },
     "Work Done.", kAllRecords},
    {"NodeSizeLargerThanVolumeDeep", 3,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 0) + 32, 0xFFFF); },
     "Work Done.", kAllRecords},
    {"TotalNodesHuge", 1,
     [](Image& i, const HfsImageBuilder& b) { Be32At(i, Catalog(b, 0) + 36, 0xFFFFFFFF); },
     "Work Done.", kAllRecords},
    {"CatalogExtentHuge", 1,
     [](Image& i, const HfsImageBuilder& b) {
         // Sets totalNodes in the catalog header to 0xFFFFFFFF. At volume header byte 1024 + 272
         // (the catalog fork), it also sets totalBlocks (+12) and the first extent's block count
         // (+20); reads must still stay under the bound.
         Be32At(i, Catalog(b, 0) + 36, 0xFFFFFFFF);
         Be32At(i, 1024 + 272 + 12, 0xFFFFFFFF);
         Be32At(i, 1024 + 272 + 20, 0xFFFFFFFF);
     },
     "Work Done.", kAllRecords},
    {"LyingRecordCount", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 1) + 10, 0xFFFF); },
     "Work Done.", kAllRecords + kGarbageAllowance},
    {"LyingRecordCountDeep", 3,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 1) + 10, 999); }, "Work Done.",
     kAllRecords + kGarbageAllowance},
    {"RecordOffsetsOutsideTheNode", 1,
     [](Image& i, const HfsImageBuilder& b) {
         // Sets the last six 2-byte entries of node 1's record offset table to 0xFFF0, far past
         // the 1024-byte node. The bound allows one record to be lost.
         for (int r = 0; r < 6; ++r) Be16At(i, Catalog(b, 1) + kNodeSize - 2 * (r + 1), 0xFFF0);
     },
     "Work Done.", kAllRecords - 1},
    {"RecordOffsetsNearTheNodeEnd", 1,
     [](Image& i, const HfsImageBuilder& b) {
         // The offsets point 3 bytes before the node's end (1021), where no whole record fits.
         for (int r = 0; r < 6; ++r)
             Be16At(i, Catalog(b, 1) + kNodeSize - 2 * (r + 1), kNodeSize - 3);
     },
     "Work Done.", kAllRecords - 1},
    {"KeyLengthPastTheNode", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 1) + 14, 0xFFFF); },
     "Work Done.", kAllRecords - 1},
    {"NameLengthPastTheNode", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, Catalog(b, 1) + 14 + 6, 255); },
     "Work Done.", kAllRecords},
    {"ExtentsHeaderOfAnotherKind", 1,
     [](Image& i, const HfsImageBuilder& b) { i[b.ExtentsNodeOffset(0) + 8] = 5; },
     "Work Aborted....", kAllRecords},
    {"ExtentsNodeSizeZero", 1,
     [](Image& i, const HfsImageBuilder& b) { Be16At(i, b.ExtentsNodeOffset(0) + 32, 0); },
     "Work Aborted....", kAllRecords},
    {"OverflowExtentsBeyondTheVolume", 1,
     [](Image& i, const HfsImageBuilder& b) {
         // The fragmented file's overflow record points far past the volume.
         std::uint64_t leaf = b.ExtentsNodeOffset(1) + 14;
         // Offset 14 is the first record's key in the extents leaf. The 12-byte key is followed by
         // eight extents of start block and block count, each set here to point far past the 1 MiB
         // volume.
         for (int d = 0; d < 8; ++d) {
             Be32At(i, leaf + 12 + 8 * d, 0xFFFFFF00u);
             Be32At(i, leaf + 16 + 8 * d, 0xFFFFFFFFu);
         }
     },
     "Work Done.", kAllRecords},
};

INSTANTIATE_TEST_SUITE_P(Volumes, HfspHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HfspHostileLinks, ParentLoopsEndTheWalks) {
    // Two folders naming each other as parent, one of them reachable from the top.
    HfsImageBuilder b(512, 1024);
    b.AddFolder(2, 1, u"Vol");
    b.AddFolder(16, 2, u"x");
    b.AddFolder(17, 16, u"y");
    b.AddFile(18, 17, u"f", {'f'});
    Image image = b.Build();
    CountingReader reader(image);
    RecordingTree tree;
    HFSP parser;
    {
        ScanContext context;
        context.tree = &tree;
        context.icons = nullptr;
        context.reporter = nullptr;
        parser.Attach(context);
    }
    ASSERT_EQ(RunHfsWorker(parser, VolumeView(&reader, 0, 1 << 20), 1, nullptr), "Work Done.");
    // Make folder 2 a child of 17 as well: a loop 2 -> 16 -> 17 -> 2.
    auto& records = const_cast<std::map<std::uint32_t, HfsRecord>&>(parser.Records());
    records[17].firstChild = 2;
    records[2].nextSibling = 18;
    records[2].firstChild = 16;
    int visits = 0;
    // The callback's limit of 1000 is only a backstop. The walk itself must end after fewer than
    // 10 visits.
    WalkHfsSubtree(parser, 2, [&](const HfsRecord&, const std::vector<std::u16string>&) {
        ++visits;
        return visits < 1000;
    });
    EXPECT_LT(visits, 10);
    // A sibling chain that comes back on itself ends too.
    records[18].nextSibling = 2;
    // With 18's next sibling pointing back at 2, 17's chain runs 2, 18, 2 and on. The listing must
    // still stop at two entries or fewer.
    EXPECT_LE(HfsChildren(parser, 17).size(), 2u);
    EXPECT_LE(HfsChildren(parser, 2).size(), 2u);
}

TEST(HfspHostileLinks, FoldersNamingEachOtherAsParentAreNotLinkedInALoop) {
    HfsImageBuilder b(512, 1024);
    b.AddFolder(2, 1, u"Vol");
    // 16 and 17 each name the other as parent, and neither is under the root.
    b.AddFolder(16, 17, u"x");
    b.AddFolder(17, 16, u"y");
    b.AddFile(18, 16, u"f", {'f'});
    Image image = b.Build();
    CountingReader reader(image);
    HFSP parser;
    {
        ScanContext context;
        context.tree = nullptr;
        context.icons = nullptr;
        context.reporter = nullptr;
        parser.Attach(context);
    }
    ASSERT_EQ(RunHfsWorker(parser, VolumeView(&reader, 0, 1 << 20), 1, nullptr), "Work Done.");
    auto under16 = HfsChildren(parser, 16);
    auto under17 = HfsChildren(parser, 17);
    bool link16to17 = std::count(under16.begin(), under16.end(), 17u) > 0;
    bool link17to16 = std::count(under17.begin(), under17.end(), 16u) > 0;
    // Keeping either link is allowed; keeping both would close a loop.
    EXPECT_NE(link16to17, link17to16) << "exactly one of the two links stays";
    EXPECT_EQ(std::count(under16.begin(), under16.end(), 18u), 1);
}

TEST(HfspHostileLinks, FolderNamingItsChildAsParentIsNotLooped) {
    // 16 is under 17 and 17 claims 16 as parent; the linking rule leaves one of them out.
    HfsImageBuilder b(512, 1024);
    b.AddFolder(2, 1, u"Vol");
    b.AddFolder(15, 2, u"a");
    // Files 13 and 14 have lower IDs than 16, so 17 already has a chain of two when 16 is linked.
    b.AddFile(13, 17, u"zero", {'0'});
    b.AddFile(14, 17, u"first", {'1'});
    b.AddFolder(16, 17, u"b");
    b.AddFolder(17, 16, u"c");
    Image image = b.Build();
    CountingReader reader(image);
    HFSP parser;
    {
        ScanContext context;
        context.tree = nullptr;
        context.icons = nullptr;
        context.reporter = nullptr;
        parser.Attach(context);
    }
    ASSERT_EQ(RunHfsWorker(parser, VolumeView(&reader, 0, 1 << 20), 1, nullptr), "Work Done.");
    // 17 has a chain of two when 16 comes, and 17 names 16 as its parent: 16 stays out.
    EXPECT_EQ(HfsChildren(parser, 17), (std::vector<std::uint32_t>{14, 13}));
    EXPECT_EQ(HfsChildren(parser, 16), (std::vector<std::uint32_t>{17}));
}

}  // namespace
}  // namespace tarnwick::test
