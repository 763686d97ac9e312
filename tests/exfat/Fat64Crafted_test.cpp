// The exFAT parser on hand-made volumes: boot-sector checks, entry sets that
// run past their buffer, chains that loop, folders without a FAT chain, and
// extraction of contiguous, chained, freed and oversized files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/Text.h"
#include "disk/FileReadSeek.h"
#include "fs/exfat/Fat64Class.h"
#include "tests/support/ExFatImage.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {
namespace {

// Packs a date and time into the 32-bit layout exFAT uses for its time stamps: years since 1980
// from bit 25 up, then month at bit 21, day at 16, hour at 11, minute at 5, and seconds halved in
// the low five bits. For example, Ts(2020, 1, 2, 3, 4, 6) stores 40 as the year and 3 in the low
// bits, so an odd second value loses its last second.
std::uint32_t Ts(int y, int mo, int d, int h, int mi, int s) {
    return (static_cast<std::uint32_t>(y - 1980) << 25) | (static_cast<std::uint32_t>(mo) << 21) |
           (static_cast<std::uint32_t>(d) << 16) | (static_cast<std::uint32_t>(h) << 11) |
           (static_cast<std::uint32_t>(mi) << 5) | static_cast<std::uint32_t>(s / 2);
}

// gtest builds a fresh fixture for each test, so every test gets its own temporary directory,
// reader, reporter and parser. Fixing TZ to UTC keeps the parser's time conversions independent of
// the host's zone.
class Fat64CraftedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Saves the image and runs the standard sequence on it.
    std::vector<ExFatEntry> Scan(const ExFatImage& img, bool formatted = false) {
        // The parser needs this order: Attach and the formatted flag before Init, Init before
        // CheckBootSector, and the root read before FindEntries and LinkTree. The image is written
        // to disk each time, so a test can call Scan again after changing the image.
        path = dir / "volume.img";
        img.Save(path);
        EXPECT_TRUE(reader.Open(path.string()));
        parser.Attach(ScanContext{&reporter});
        parser.SetDriveFormatted(formatted);
        // The view starts at offset 0 and spans the whole saved file.
        parser.Init(VolumeView(&reader, 0, reader.MediumBytes()));
        EXPECT_TRUE(parser.CheckBootSector());
        // If the root cannot be read, FindEntries and LinkTree are never called and the caller
        // gets an empty list, not even the placeholder record.
        if (!parser.ReadRootDirectory()) return {};
        std::vector<ExFatEntry> list = parser.FindEntries();
        // LinkTree runs after the list has been taken. Tests that check firstChild or nextSibling
        // read parser.Entries() rather than this returned list.
        parser.LinkTree();
        return list;
    }
    std::vector<std::string> Names(const std::vector<ExFatEntry>& list) {
        std::vector<std::string> names;
        // Index 0 is the placeholder record the parser puts at the front of the list, so it is
        // skipped. Names are turned into UTF-8 so they compare directly with string literals.
        for (std::size_t i = 1; i < list.size(); ++i) names.push_back(Utf16ToUtf8(list[i].name));
        return names;
    }
    // Returns the first record after index 0 whose UTF-16 name matches exactly, or null. The
    // pointer refers into the caller's vector.
    const ExFatEntry* Named(const std::vector<ExFatEntry>& list, const std::u16string& name) {
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i].name == name) return &list[i];
        return nullptr;
    }

    TempDir dir;
    std::filesystem::path path;
    FileReadSeek reader;
    // Collects the messages the parser reports, but only once it is attached through ScanContext.
    RecordingReporter reporter;
    Fat64Class parser;
};

// --- Boot sector -----------------------------------------------------------

struct BootCase {
    const char* what;
    // Byte offset in the boot sector at which patch is written over the built image.
    std::size_t offset;
    // An empty patch leaves the boot sector as the image helper wrote it.
    std::vector<std::uint8_t> patch;
    // The result CheckBootSector is expected to return.
    bool accepted;
};

class Fat64BootTest : public Fat64CraftedTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(Fat64BootTest, ChecksNameAndGeometry) {
    const BootCase& c = GetParam();
    ExFatImage img(16);
    // Overwrites bytes of sector 0 in place. The rest of the image stays valid, so only the
    // patched field decides the result.
    for (std::size_t i = 0; i < c.patch.size(); ++i) img.bytes[c.offset + i] = c.patch[i];
    path = dir / "boot.img";
    img.Save(path);
    ASSERT_TRUE(reader.Open(path.string()));
    parser.Init(VolumeView(&reader, 0, 0));
    EXPECT_EQ(parser.CheckBootSector(), c.accepted) << c.what;
    EXPECT_TRUE(reporter.messages.empty());
}

// Offset 3 is the exFAT file system name field. Offset 108 is the bytes-per-sector shift and 109
// the sectors-per-cluster shift. Accepted sector shifts run from 9 to 12 (512 to 4096 bytes), and
// the two shifts together may reach 25: 9+16 gives 32 MiB clusters and is accepted, while 9+17
// gives 64 MiB and is refused. The lower-case case shows that the name check is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fat64BootTest,
    ::testing::Values(BootCase{"sound", 0, {}, true},
                      BootCase{"NTFS name", 3, {'N', 'T', 'F', 'S', ' '}, false},
                      BootCase{"lower-case name", 3, {'e', 'x', 'f', 'a', 't'}, false},
                      BootCase{"4096-byte sectors", 108, {12}, true},
                      BootCase{"256-byte sectors", 108, {8}, false},
                      BootCase{"8192-byte sectors", 108, {13}, false},
                      BootCase{"32 MiB clusters", 108, {9, 16}, true},
                      BootCase{"64 MiB clusters", 108, {9, 17}, false},
                      BootCase{"absurd cluster shift", 108, {9, 200}, false}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// 100 bytes are shorter than a 512-byte boot sector. The read fails, and the parser reports
// exactly one message.
TEST_F(Fat64CraftedTest, UnreadableBootSectorSaysCantReadFile) {
    path = dir / "short.img";
    WriteFileBytes(path, std::vector<std::uint8_t>(100, 0));
    ASSERT_TRUE(reader.Open(path.string()));
    parser.Attach(ScanContext{&reporter});
    parser.Init(VolumeView(&reader, 0, 0));
    EXPECT_FALSE(parser.CheckBootSector());
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"cant read file"});
}

// The volume begins after 4096 filler bytes of 0xAB, and the view starts at 8 * 512 = 4096. Any
// read that left out the start offset would land in filler and break the boot check or the
// listing.
TEST_F(Fat64CraftedTest, VolumeStartMovesEveryRead) {
    ExFatImage img(16);
    img.PutSet(2, 0, {.name = u"inside.txt"});
    std::vector<std::uint8_t> disk(4096 + img.bytes.size(), 0xAB);
    std::copy(img.bytes.begin(), img.bytes.end(), disk.begin() + 4096);
    path = dir / "disk.img";
    WriteFileBytes(path, disk);
    ASSERT_TRUE(reader.Open(path.string()));
    parser.Init(VolumeView(&reader, 8 * 512, 0));
    ASSERT_TRUE(parser.CheckBootSector());
    ASSERT_TRUE(parser.ReadRootDirectory());
    EXPECT_EQ(Names(parser.FindEntries()), std::vector<std::string>{"inside.txt"});
}

TEST_F(Fat64CraftedTest, RootClusterOutsideTheHeapIsAnError) {
    // The root cluster given here, 500, lies far past the 16-cluster heap.
    ExFatImage img(16, 0, 500);
    path = dir / "v.img";
    img.Save(path);
    ASSERT_TRUE(reader.Open(path.string()));
    parser.Init(VolumeView(&reader, 0, 0));
    ASSERT_TRUE(parser.CheckBootSector());
    // The boot sector still passes. Only the root read fails, and FindEntries afterwards yields no
    // records.
    EXPECT_FALSE(parser.ReadRootDirectory());
    EXPECT_TRUE(parser.FindEntries().empty());
}

// --- Entry sets ------------------------------------------------------------

TEST_F(Fat64CraftedTest, RootWithoutFileEntriesGivesAnEmptyList) {
    ExFatImage img(16);
    // Neither 0x83 nor 0x81 (the allocation bitmap) is a File entry (0x85). No set starts here, so
    // even the placeholder record is left out and the list is empty.
    img.Slot(2, 0)[0] = 0x83;  // a volume label only
    img.Slot(2, 1)[0] = 0x81;
    EXPECT_TRUE(Scan(img).empty());
}

TEST_F(Fat64CraftedTest, DummyEntryCarriesTheFirstFileEntry) {
    ExFatImage img(16);
    // PutSet returns the number of 32-byte slots the set took, so the second set starts right
    // after the first.
    int at = img.PutSet(
        2, 0,
        {.name = u"first.txt", .attributes = 0x21, .createTimestamp = Ts(2020, 1, 2, 3, 4, 6)});
    img.PutSet(2, static_cast<std::uint32_t>(at), {.name = u"second.txt"});
    std::vector<ExFatEntry> list = Scan(img);
    ASSERT_EQ(list.size(), 3u);
    // The placeholder takes its attributes and creation time from the first File entry found, and
    // it points at itself as parent.
    EXPECT_EQ(list[0].name, u"DUMMY ENTRY");
    EXPECT_EQ(list[0].attributes, 0x21);
    EXPECT_EQ(list[0].createTimestamp, Ts(2020, 1, 2, 3, 4, 6));
    EXPECT_EQ(list[0].parentIndex, 0u);
    EXPECT_EQ(list[0].selfIndex, 0u);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"first.txt", "second.txt"}));
}

TEST_F(Fat64CraftedTest, NamesFromLiveAndDeletedSetsOfAnyLength) {
    struct Case {
        std::u16string name;
        bool deleted;
        int nameEntries;
        std::u16string expected;
    };
    std::u16string n255(255, u'x');
    std::u16string n600(600, u'y');
    // A name entry holds 15 characters, so 255 characters need 17 entries. 600 characters need 40
    // entries, and only 32 * 15 = 480 are kept. In the last case the first entry holds "abc", the
    // zero and 11 more characters; reading stops at the zero, and the second entry's 7 'z' follow.
    const Case cases[] = {
        {u"a.txt", false, -1, u"a.txt"},
        {u"gelöscht – ü.txt", true, -1, u"gelöscht – ü.txt"},
        {n255, false, -1, n255},
        // More than 32 name entries: the name stops after 32 (480 characters).
        {n600, true, 40, n600.substr(0, 480)},
        // A zero inside a part ends that part; the next part still follows.
        {std::u16string(u"abc\0def", 7) + std::u16string(15, u'z'), false, -1,
         u"abc" + std::u16string(7, u'z')},
    };
    // 64 clusters leave room for the sets, which run past the root's first cluster.
    ExFatImage img(64);
    std::uint32_t slot = 0;
    std::uint32_t cluster = 2;
    std::vector<std::uint32_t> chain{2};
    for (const Case& c : cases) {
        int used = img.PutSet(cluster, slot,
                              {.name = c.name, .deleted = c.deleted, .nameEntries = c.nameEntries});
        // Slots keep counting past the end of a cluster, and the image helper carries them on into
        // the next cluster.
        slot += static_cast<std::uint32_t>(used);
    }
    // The sets above fill several clusters in a row; link them as the root.
    std::uint32_t clusters = (slot * 32 + img.ClusterSize() - 1) / img.ClusterSize();
    // Links the clusters from 2 onward one after another and ends the last with 0xFFFFFFFF, the
    // end-of-chain mark.
    for (std::uint32_t c = 2; c < 2 + clusters; ++c)
        img.SetFat(c, c + 1 < 2 + clusters ? c + 1 : 0xFFFFFFFF);
    std::vector<ExFatEntry> list = Scan(img);
    ASSERT_EQ(list.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(list[i + 1].name, cases[i].expected) << "case " << i;
        EXPECT_EQ(list[i + 1].IsDeleted(), cases[i].deleted) << "case " << i;
        // 0xC0 is an in-use Stream Extension entry. Deleting a set clears the in-use bit 0x80 of
        // each entry, which leaves 0x40.
        EXPECT_EQ(list[i + 1].streamType, cases[i].deleted ? 0x40 : 0xC0) << "case " << i;
    }
}

// A set written over a deleted set with a longer name leaves the old set's
// last name entries behind it; they are not part of the new name.
TEST_F(Fat64CraftedTest, ShorterSetOverADeletedLongerOneKeepsItsOwnName) {
    // 63 characters need 5 name entries. With the File and Stream entries, each old set takes 7
    // slots.
    const std::u16string old = u"a rather long file name that needs more than one name entry.txt";
    struct Case {
        bool deleted;
        const char16_t* name;
    } cases[] = {{false, u"short.bin"}, {true, u"gone.bin"}, {false, u"sixteen chars.ab"}};
    // 1 KiB clusters: each case's old set takes 7 of the root's 32 slots.
    ExFatImage img(16, 1);
    std::uint32_t slot = 0;
    for (const Case& c : cases) {
        // Writes the long deleted set and moves past it, so slot - 7 is that set's first slot.
        slot += static_cast<std::uint32_t>(img.PutSet(2, slot, {.name = old, .deleted = true}));
        // The shorter set overwrites the start of the old one. "short.bin" needs one name entry,
        // so four of the old name entries remain right after it. The name is right only if reading
        // stops at the new set's own entry count.
        img.PutSet(2, slot - 7, {.name = c.name, .deleted = c.deleted});
    }
    std::vector<ExFatEntry> list = Scan(img);
    ASSERT_EQ(list.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(list[i + 1].name, cases[i].name) << "case " << i;
        EXPECT_EQ(list[i + 1].IsDeleted(), cases[i].deleted) << "case " << i;
    }
}

TEST_F(Fat64CraftedTest, SetCutOffAtTheDirectoryEndKeepsWhatIsThere) {
    ExFatImage img(16);
    // Index of the last 32-byte slot in the root's only cluster.
    const std::uint32_t last = img.ClusterSize() / 32 - 1;
    // A File entry in the last slot of the root, its stream nowhere.
    std::uint8_t* e = img.Slot(2, last);
    e[0] = 0x85;
    // Offset 4 of a File entry holds its attributes; 0x20 is the archive bit.
    e[4] = 0x20;
    std::vector<ExFatEntry> list = Scan(img);
    ASSERT_EQ(list.size(), 2u);
    // The record is still listed, but without a stream its type stays 0 and its name stays empty.
    EXPECT_EQ(list[1].streamType, 0);
    EXPECT_TRUE(list[1].name.empty());
}

TEST_F(Fat64CraftedTest, SetCrossingAClusterEdgeReadsAsOne) {
    ExFatImage img(16);
    // The root continues in cluster 7, not in cluster 3 next to it.
    img.Chain({2, 7});
    const std::uint32_t last = img.ClusterSize() / 32 - 1;
    // File entry in the root's last slot of cluster 2; stream and names in cluster 7.
    img.PutSet(6, last, {.name = u"straddling name.txt", .size = 3});
    std::copy_n(img.Slot(6, last), 32, img.Slot(2, last));
    std::memset(img.Slot(6, last), 0, 32);
    std::vector<ExFatEntry> list = Scan(img);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, u"straddling name.txt");
    EXPECT_EQ(list[1].validDataLength, 3u);
}

// --- Folders and chains ----------------------------------------------------

TEST_F(Fat64CraftedTest, FoldersWithAndWithoutAFatChain) {
    ExFatImage img(32);
    // Number of 32-byte slots per cluster.
    const std::uint32_t per = img.ClusterSize() / 32;
    img.PutSet(2, 0,
               {.name = u"chained",
                .attributes = 0x10,
                .flags = 0x01,
                .firstCluster = 5,
                .size = 3ull * img.ClusterSize()});
    img.PutSet(2, 3,
               {.name = u"nochain",
                .attributes = 0x10,
                .flags = 0x03,
                .firstCluster = 10,
                .size = 3ull * img.ClusterSize()});
    img.Chain({5, 20, 8});
    img.PutSet(5, 0, {.name = u"c1"});
    // per - 3 places the three-slot set (File, Stream, one name) in the last slots of cluster 20.
    img.PutSet(20, per - 3, {.name = u"c2"});
    img.PutSet(8, 0, {.name = u"c3"});
    img.PutSet(10, 0, {.name = u"n1"});
    img.PutSet(12, 0, {.name = u"n3"});  // third consecutive cluster, no FAT entry
    std::vector<ExFatEntry> list = Scan(img);
    // A folder's contents come right after the folder and before the next root entry. n3 is
    // present, so cluster 12 was reached by counting alone.
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"chained", "c1", "c2", "c3", "nochain", "n1", "n3"}));
    const ExFatEntry* chained = Named(list, u"chained");
    ASSERT_NE(chained, nullptr);
    for (const char16_t* child : {u"c1", u"c2", u"c3"})
        EXPECT_EQ(Named(list, child)->parentIndex, chained->selfIndex);
    EXPECT_EQ(Named(list, u"n3")->parentIndex, Named(list, u"nochain")->selfIndex);
}

struct LoopCase {
    const char* what;
    std::uint16_t attributes;
    std::uint8_t flags;
    std::uint32_t first;
    std::uint64_t size;
    // Pairs of (cluster, next cluster) written into the FAT before the scan.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fat;
};

class Fat64LoopTest : public Fat64CraftedTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(Fat64LoopTest, HostileFolderLinksEndTheWalk) {
    const LoopCase& c = GetParam();
    ExFatImage img(40);
    img.PutSet(2, 0, {.name = u"top.txt"});
    img.PutSet(2, 3,
               {.name = u"folder",
                .attributes = c.attributes,
                .flags = c.flags,
                .firstCluster = c.first,
                .size = c.size});
    // A folder in cluster 5 whose first cluster is 2, the root itself. It loops back whenever the
    // walk reaches cluster 5.
    img.PutSet(5, 0,
               {.name = u"inner",
                .attributes = 0x10,
                .flags = 0x01,
                .firstCluster = 2,
                .size = 1ull << 40});
    // Reached only when the FAT carries cluster 5 on to 6.
    img.PutSet(6, 0, {.name = u"six.txt"});
    for (auto [from, to] : c.fat) img.SetFat(from, to);
    std::vector<ExFatEntry> list = Scan(img);
    // The test accepts any outcome that ends with at least the placeholder, top.txt and the
    // folder, and fewer than 10 records. top.txt seen exactly once shows that the root was not
    // listed twice.
    ASSERT_GE(list.size(), 3u) << c.what;
    EXPECT_LT(list.size(), 10u) << c.what;
    int tops = 0;
    for (const ExFatEntry& r : list) tops += r.name == u"top.txt";
    EXPECT_EQ(tops, 1) << c.what;
}

// The cases cover the root's own FAT entry pointing at itself, a two-cluster loop, a folder that
// starts at the root's cluster, a no-chain folder far larger than the volume, first clusters 0 and
// 0xFFFFFFF0, and a chain leading to cluster 100000, past the 40-cluster heap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fat64LoopTest,
    ::testing::Values(
        LoopCase{"root chain loops to itself", 0x10, 0x01, 5, 1024, {{2, 2}}},
        LoopCase{"folder chain loops", 0x10, 0x01, 5, 1ull << 40, {{5, 6}, {6, 5}}},
        LoopCase{"folder is the root", 0x10, 0x01, 2, 1ull << 40, {}},
        LoopCase{"no-chain folder longer than the volume", 0x10, 0x03, 5, 1ull << 62, {}},
        LoopCase{"first cluster out of range", 0x10, 0x01, 0xFFFFFFF0, 4096, {}},
        LoopCase{"first cluster zero", 0x10, 0x01, 0, 4096, {}},
        LoopCase{"chain runs out of the heap", 0x10, 0x01, 5, 1ull << 40, {{5, 100000}}}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Each level is a no-chain folder in cluster 2 + i whose contents start in cluster 3 + i, so the
// nesting is 6000 deep. The bounds allow the parser to stop somewhere between 4000 levels and the
// full depth.
TEST_F(Fat64CraftedTest, DeepNestingNeedsNoDeepRecursion) {
    const std::uint32_t depth = 6000;
    ExFatImage img(depth + 4);
    for (std::uint32_t i = 0; i < depth; ++i)
        img.PutSet(2 + i, 0,
                   {.name = u"d",
                    .attributes = 0x10,
                    .flags = 0x03,
                    .firstCluster = 3 + i,
                    .size = img.ClusterSize()});
    std::vector<ExFatEntry> list = Scan(img);
    EXPECT_GE(list.size(), 4000u);
    EXPECT_LE(list.size(), depth + 1);
    // From index 2 on, each record's parent is the record just before it, so the list follows the
    // nesting order.
    for (std::size_t i = 2; i < list.size(); ++i) ASSERT_EQ(list[i].parentIndex, i - 1);
}

// A deleted set and a live set both name cluster 5 as their folder. The folder must be listed
// once, under the later name, with its child attached to that record.
TEST_F(Fat64CraftedTest, DuplicateFolderKeepsOneRecordWithTheLaterName) {
    ExFatImage img(16);
    img.PutSet(2, 0,
               {.name = u"old",
                .attributes = 0x10,
                .flags = 0x03,
                .firstCluster = 5,
                .size = 512,
                .deleted = true});
    img.PutSet(2, 3,
               {.name = u"new", .attributes = 0x10, .flags = 0x03, .firstCluster = 5, .size = 512});
    img.PutSet(5, 0, {.name = u"child"});
    std::vector<ExFatEntry> list = Scan(img);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"new", "child"}));
    EXPECT_EQ(Named(list, u"child")->parentIndex, Named(list, u"new")->selfIndex);
}

TEST_F(Fat64CraftedTest, LinkTreeSkipsOutOfRangeParents) {
    ExFatImage img(16);
    img.PutSet(2, 0, {.name = u"a"});
    img.PutSet(2, 3, {.name = u"b"});
    Scan(img);
    // Changes the parser's own list so that LinkTree can be run again on a bad parent index.
    std::vector<ExFatEntry>& list = parser.Entries();
    ASSERT_EQ(list.size(), 3u);
    // 99 is past the three records, so record 2 must be left out of every child list.
    list[2].parentIndex = 99;
    parser.LinkTree();
    // -1 stands for no link.
    EXPECT_EQ(list[0].firstChild, 1);
    EXPECT_EQ(list[1].nextSibling, -1);
    EXPECT_EQ(list[2].firstChild, -1);
}

// --- NextCluster -----------------------------------------------------------

TEST_F(Fat64CraftedTest, NextClusterReadsTheFatAndCountsLookups) {
    ExFatImage img(16);
    // Chain 5 to 9. The other FAT entries stay zero.
    img.Chain({5, 9});
    Scan(img);
    struct Case {
        std::uint32_t c;
        std::uint32_t next;
    } cases[] = {
        {5, 9},           {9, 0xFFFFFFFF},         {6, 0}, {0, 0xFFFFFFFF}, {1, 0xFFFFFFFF},
        {18, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}};
    parser.lookupCounter = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(parser.NextCluster(c.c), c.next) << c.c;
        // The nextCluster field keeps the value of the latest call.
        EXPECT_EQ(parser.nextCluster, c.next);
    }
    // Every call is counted, including those refused before the FAT is read: seven cases give
    // seven lookups.
    EXPECT_EQ(parser.lookupCounter, std::size(cases));
    parser.SetDriveFormatted(true);
    // On a formatted volume the FAT is not followed, so even the chained cluster 5 ends its chain.
    EXPECT_EQ(parser.NextCluster(5), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tarnwick::test
