// Block maps and extent trees on a small in-memory disk: holes, 48-bit block
// numbers, uninitialised extents, index levels, and damaged maps that must end.
#include "fs/ext2/Ext2BlockMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Bytes.h"
#include "disk/VolumeView.h"
#include "fs/ext2/Ext2Layout.h"
#include "tests/support/MemoryDisk.h"

namespace tarnwick {
namespace {

// Sparse blocks of one size on the shared in-memory disk.
class BlockDisk : public test::MemoryDisk {
  public:
    explicit BlockDisk(std::uint32_t blockSize) : blockSize_(blockSize) {}
    // Passes this disk's one block size each time, so tests address blocks by number alone.
    std::span<std::uint8_t> Block(std::uint64_t n) { return MemoryDisk::Block(n, blockSize_); }

  private:
    std::uint32_t blockSize_;
};

// Extent node helpers: a header, then 12-byte entries.
void Header(std::uint8_t* node, std::uint16_t entries, std::uint16_t max, std::uint16_t depth) {
    // Extent header: magic 0xF30A, entry count, capacity, then depth; the tests use depth 0 for
    // leaves.
    PutLe16(node, 0xF30A);
    PutLe16(node + 2, entries);
    PutLe16(node + 4, max);
    PutLe16(node + 6, depth);
}
void Leaf(std::uint8_t* node, int i, std::uint32_t logical, std::uint16_t length,
          std::uint64_t start) {
    // Entries follow the 12-byte header at 12 bytes each; entry 3 starts at byte 48.
    std::uint8_t* e = node + 12 + 12 * i;
    PutLe32(e, logical);
    PutLe16(e + 4, length);
    // A leaf splits its 48-bit start into a high 16-bit half at +6 and a low 32-bit half at +8.
    // For (1<<32)+7 these are 1 and 7.
    PutLe16(e + 6, static_cast<std::uint16_t>(start >> 32));
    PutLe32(e + 8, static_cast<std::uint32_t>(start));
}
void Index(std::uint8_t* node, int i, std::uint32_t logical, std::uint64_t child) {
    std::uint8_t* e = node + 12 + 12 * i;
    PutLe32(e, logical);
    // An index entry stores the child's low 32 bits at +4 and the high 16 at +8, the reverse of
    // Leaf's order.
    PutLe32(e + 4, static_cast<std::uint32_t>(child));
    PutLe16(e + 8, static_cast<std::uint16_t>(child >> 32));
}

struct Inode {
    // The map area at byte 40 spans 60 bytes: 15 block pointers, or an extent header plus four
    // 12-byte entries (12 + 48).
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(256, 0);
    std::uint8_t* map() { return bytes.data() + 40; }
    // Sets flag 0x80000 in the flags word at byte 32, so the map is read as extents rather than
    // block pointers.
    void Extents() { PutLe32(bytes.data() + 32, 0x80000); }
    void Pointer(int i, std::uint32_t block) { PutLe32(map() + 4 * i, block); }
};

// Only block size and count are set; the map bounds block numbers by the count.
Ext2Geometry Geometry(std::uint32_t blockSize, std::uint64_t blockCount) {
    Ext2Geometry g;
    g.blockSize = blockSize;
    g.blockCount = blockCount;
    return g;
}

struct MapRun {
    std::uint64_t logical, physical, count;
    bool zeros;
    bool operator==(const MapRun&) const = default;
};
std::ostream& operator<<(std::ostream& os, const MapRun& r) {
    return os << "{" << r.logical << "," << r.physical << "," << r.count
              << (r.zeros ? ",zeros}" : "}");
}

// The callback returns true every time, so every run is collected until the map or the limit ends.
std::vector<MapRun> Runs(BlockDisk& disk, const Ext2Geometry& g, Inode& inode,
                         std::uint64_t limit) {
    std::vector<MapRun> out;
    Ext2BlockMap map(VolumeView(&disk, 0, 0), g);
    map.ForEachRun(inode.bytes.data(), limit, [&](const Ext2DataRun& r) {
        out.push_back({r.logicalBlock, r.physicalBlock, r.blockCount, r.zeros});
        return true;
    });
    return out;
}

TEST(Ext2BlockMap, ExtentsInTheInodeWithHolesHighBlocksAndUninitialisedLengths) {
    BlockDisk disk(4096);
    Inode inode;
    inode.Extents();
    Header(inode.map(), 4, 4, 0);
    Leaf(inode.map(), 0, 0, 2, 100);
    Leaf(inode.map(), 1, 5, 1, (1ull << 32) + 7);  // needs the high 16 bits
    // Lengths above 32768 mark uninitialised extents: 32771 - 32768 = 3 blocks, reported as zeros
    // with physical 0.
    Leaf(inode.map(), 2, 8, 32768 + 3, 200);       // uninitialised, 3 blocks
    // Logical 9 lies inside the previous extent's 8..10, and the expected list has no run for it.
    Leaf(inode.map(), 3, 9, 4, 300);               // overlaps the previous one: damaged
    auto runs = Runs(disk, Geometry(4096, 1ull << 40), inode, 100);
    std::vector<MapRun> expected{
        {0, 100, 2, false}, {5, (1ull << 32) + 7, 1, false}, {8, 0, 3, true}};
    EXPECT_EQ(runs, expected);
    // Cut at the file's end.
    expected = {{0, 100, 2, false}, {5, (1ull << 32) + 7, 1, false}, {8, 0, 1, true}};
    // A limit of 9 leaves only block 8 of the uninitialised extent, so its count drops from 3 to
    // 1.
    EXPECT_EQ(Runs(disk, Geometry(4096, 1ull << 40), inode, 9), expected);
}

TEST(Ext2BlockMap, FollowsIndexLevelsBelowTheInode) {
    BlockDisk disk(1024);
    Inode inode;
    inode.Extents();
    // Depth 2 in the inode: one index to block 10, which splits into block 11 and a block above
    // 2^33. That block checks the index entry's high 16 bits.
    Header(inode.map(), 1, 4, 2);
    Index(inode.map(), 0, 0, 10);
    auto mid = disk.Block(10);
    // Capacity 84 = (1024 - 12) / 12 entries for a 1 KiB block.
    Header(mid.data(), 2, 84, 1);
    Index(mid.data(), 0, 0, 11);
    Index(mid.data(), 1, 3, (1ull << 33) + 12);
    auto left = disk.Block(11);
    Header(left.data(), 1, 84, 0);
    Leaf(left.data(), 0, 0, 3, 500);
    auto right = disk.Block((1ull << 33) + 12);
    Header(right.data(), 2, 84, 0);
    Leaf(right.data(), 0, 3, 1, 503);  // continues the run of the left leaf
    Leaf(right.data(), 1, 10, 2, 900);
    auto runs = Runs(disk, Geometry(1024, 1ull << 40), inode, 1000);
    // Left logical 0..2 at 500..502 and right logical 3 at 503 join into one run of 4. The gap
    // from 4 to 9 yields no run.
    std::vector<MapRun> expected{{0, 500, 4, false}, {10, 900, 2, false}};
    EXPECT_EQ(runs, expected);
}

TEST(Ext2BlockMap, DamagedExtentTreesEndWithBoundedReads) {
    struct Case {
        const char* what;
        void (*build)(BlockDisk&, Inode&);
        std::vector<MapRun> expected;
    } cases[] = {
        {"an index node that names itself at its own depth",
         [](BlockDisk& disk, Inode& inode) {
             // Block 10 claims depth 1 again and indexes itself, so descent never reaches a leaf,
             // and no runs are expected.
             Header(inode.map(), 1, 4, 1);
             Index(inode.map(), 0, 0, 10);
             auto node = disk.Block(10);
             // 340 = (4096 - 12) / 12 entries for a 4 KiB block.
             Header(node.data(), 1, 340, 1);
             Index(node.data(), 0, 0, 10);
         },
         {}},
        {"every index entry names the same subtree",
         [](BlockDisk& disk, Inode& inode) {
             Header(inode.map(), 4, 4, 2);
             // 4 × 340 paths all lead to leaf 11, yet one run is expected, and reads stay under
             // the bound checked below.
             for (int i = 0; i < 4; ++i) Index(inode.map(), i, 0, 10);
             auto mid = disk.Block(10);
             Header(mid.data(), 340, 340, 1);
             for (int i = 0; i < 340; ++i) Index(mid.data(), i, 0, 11);
             auto leaf = disk.Block(11);
             Header(leaf.data(), 1, 340, 0);
             Leaf(leaf.data(), 0, 0, 1, 77);
         },
         {{0, 77, 1, false}}},
        {"a bad magic below the inode",
         [](BlockDisk& disk, Inode& inode) {
             Header(inode.map(), 1, 4, 1);
             Index(inode.map(), 0, 0, 10);
             // Overwriting the first byte breaks the 0xF30A magic of the only child.
             disk.Block(10)[0] = 0x12;
         },
         {}},
        {"more entries than the inode holds",
         [](BlockDisk&, Inode& inode) { Header(inode.map(), 5, 5, 0); },
         {}},
    };
    for (const Case& c : cases) {
        BlockDisk disk(4096);
        Inode inode;
        inode.Extents();
        c.build(disk, inode);
        EXPECT_EQ(Runs(disk, Geometry(4096, 1 << 20), inode, 64), c.expected) << c.what;
        // Never more map reads than the file has blocks (plus a few).
        EXPECT_LE(disk.reads, 64 + 16) << c.what;
    }
}

TEST(Ext2BlockMap, BlockPointersDirectSingleDoubleAndTriple) {
    BlockDisk disk(1024);
    Inode inode;
    // Slots 0..11 are direct, 12 single, 13 double and 14 triple indirect; a 1 KiB block holds 256
    // pointers.
    inode.Pointer(0, 50);
    inode.Pointer(1, 51);
    inode.Pointer(3, 52);  // pointer 2 is a hole
    inode.Pointer(12, 60);
    // Slot 1 of the single indirect block is logical 12 + 1 = 13.
    PutLe32(disk.Block(60).data() + 4 * 1, 70);  // logical 13
    inode.Pointer(13, 61);
    // Double indirect starts at 12 + 256 = 268; its slot 1 covers from 268 + 256, and slot 0 below
    // that gives 524.
    PutLe32(disk.Block(61).data() + 4 * 1, 62);  // logical 268 + 256
    PutLe32(disk.Block(62).data() + 4 * 0, 80);
    inode.Pointer(14, 63);
    PutLe32(disk.Block(63).data(), 64);
    PutLe32(disk.Block(64).data(), 65);
    // Triple indirect starts at 12 + 256 + 65536 = 65804; the path 63[0] → 64[0] → 65[2] lands on
    // 65806.
    PutLe32(disk.Block(65).data() + 4 * 2, 90);  // logical 12 + 256 + 65536 + 2
    auto runs = Runs(disk, Geometry(1024, 1 << 20), inode, 1 << 20);
    // Pointers 0 and 1 (blocks 50, 51) join into one run of 2; the zero in slot 2 produces no run.
    std::vector<MapRun> expected{{0, 50, 2, false},
                                 {3, 52, 1, false},
                                 {13, 70, 1, false},
                                 {268 + 256, 80, 1, false},
                                 {65804 + 2, 90, 1, false}};
    EXPECT_EQ(runs, expected);
}

TEST(Ext2BlockMap, IndirectBlocksThatPointAtThemselvesStopWithinTheVolume) {
    BlockDisk disk(1024);
    Inode inode;
    inode.Pointer(14, 90);
    auto loop = disk.Block(90);
    // All 256 slots name block 90 itself, so every level of the triple map reads the same block.
    for (int i = 0; i < 256; ++i) PutLe32(loop.data() + 4 * i, 90);
    std::uint64_t visited = 0;
    Ext2BlockMap map(VolumeView(&disk, 0, 0), Geometry(1024, 2000));
    map.ForEachRun(inode.bytes.data(), 1ull << 40, [&](const Ext2DataRun& r) {
        visited += r.blockCount;
        return true;
    });
    // The limit of 2^40 blocks does not bound the walk; the reads must still stay within the
    // volume's 2000 blocks.
    EXPECT_LE(disk.reads, 2000);
    EXPECT_GT(visited, 0u);
}

// Superblock checks and time stamps, field by field.
std::vector<std::uint8_t> GoodSuperblock() {
    std::vector<std::uint8_t> sb(1024, 0);
    PutLe32(sb.data() + 0, 2048);   // inodes
    PutLe32(sb.data() + 4, 8192);   // blocks
    PutLe32(sb.data() + 20, 1);     // first data block
    PutLe32(sb.data() + 24, 0);     // 1 KiB blocks
    PutLe32(sb.data() + 32, 8192);  // blocks per group
    PutLe32(sb.data() + 40, 2048);  // inodes per group
    PutLe16(sb.data() + 56, 0xEF53);
    PutLe32(sb.data() + 76, 1);  // dynamic revision
    // Inode size 256 at byte 88, read under the dynamic revision set above.
    PutLe16(sb.data() + 88, 256);
    return sb;
}

// Each case changes one field of the valid superblock. Shift 4 means 1024 << 4 = 16 KiB; 8193
// exceeds the 8 × 1024 bits of a 1 KiB bitmap; 2048 exceeds the block.
TEST(Ext2Layout, SuperblockIsRefusedWhenItsGeometryCannotBeUsed) {
    struct Case {
        const char* what;
        int offset;
        int width;
        std::uint32_t value;
    } cases[] = {{"magic", 56, 2, 0xEF52},
                 {"block size of 16 KiB", 24, 4, 4},
                 {"shift beyond the type", 24, 4, 200},
                 {"no blocks per group", 32, 4, 0},
                 {"more blocks per group than a bitmap holds", 32, 4, 8193},
                 {"no inodes per group", 40, 4, 0},
                 {"inode size below 128", 88, 2, 100},
                 {"inode size not a power of two", 88, 2, 384},
                 {"inode larger than a block", 88, 2, 2048},
                 {"no blocks", 4, 4, 0}};
    ASSERT_TRUE(ParseSuperblock(GoodSuperblock().data(), 1024).has_value());
    for (const Case& c : cases) {
        auto sb = GoodSuperblock();
        if (c.width == 2)
            PutLe16(sb.data() + c.offset, static_cast<std::uint16_t>(c.value));
        else
            PutLe32(sb.data() + c.offset, c.value);
        EXPECT_FALSE(ParseSuperblock(sb.data(), 1024).has_value()) << c.what;
    }
    auto geo = ParseSuperblock(GoodSuperblock().data(), 1024);
    EXPECT_EQ(geo->groupCount, 1u);  // 8191 blocks after the first data block
    // The expected descriptor size for this superblock is 32.
    EXPECT_EQ(geo->descriptorSize, 32u);
}

// Base seconds sit at byte 16, the extra word at 0x88 and the extra size at 128. The extra's low 2
// bits add epochs of 2^32, so -2^31 + 2^32 = 2147483648. The rest, shifted right by 2, gives
// nanoseconds. The extra counts only with inode size 256 and extra size 32.
TEST(Ext2Layout, TimesKeepTheirSignEpochBitsAndNanoseconds) {
    struct Case {
        std::uint32_t base;
        std::uint32_t extra;
        std::uint32_t inodeSize;
        std::uint16_t extraSize;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    } cases[] = {
        {0x7FFFFFFF, 0, 128, 0, 2147483647, 0},
        {0x80000000, 0, 128, 0, -2147483648LL, 0},        // before 1970
        {0x80000000, 1, 256, 32, 2147483648LL, 0},        // after 2038
        {100, 123456789u << 2, 256, 32, 100, 123456789},  // nanoseconds
        {100, 123456789u << 2, 256, 0, 100, 0},           // extra fields absent
        {100, 123456789u << 2, 128, 32, 100, 0},          // small inode
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> inode(256, 0);
        PutLe32(inode.data() + 16, c.base);
        PutLe16(inode.data() + 128, c.extraSize);
        PutLe32(inode.data() + 0x88, c.extra);
        auto t = ext2inode::Time(inode.data(), c.inodeSize, ext2inode::TimeField::Modification);
        EXPECT_EQ(t.seconds, c.seconds) << c.base << "/" << c.extra;
        EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.base << "/" << c.extra;
    }
}

}  // namespace
}  // namespace tarnwick
