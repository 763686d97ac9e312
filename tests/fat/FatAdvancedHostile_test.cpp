// Advanced FAT recovery on hostile volumes: random bytes, folders that contain
// themselves, chains that loop, a very deep tree, odd choices. Every run must
// end with a tree and without reading without bound.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/Bytes.h"
#include "fs/fat/FatBootSector.h"
#include "tests/fat/FatAdvancedSupport.h"
#include "tests/support/MemoryDisk.h"

namespace tarnwick::test {
namespace {

// A blank 1 MiB volume and a target with no advanced choice set: for both labels Run must return
// WorkerFailed, and the reporter must receive no message at all.
TEST(FatAdvancedHostile, WithoutChoicesTheWorkerEndsSilently) {
    std::vector<std::uint8_t> bytes(1 << 20, 0);
    test::MemoryDisk reader(bytes);
    RecordingReporter reporter;
    WorkerControl control;
    ScanSession session({&reporter, &control, nullptr, nullptr, "ROOT"});
    for (const char* label : {"FAT16", "FAT32"}) {
        ScanTarget target;
        target.volume = VolumeView(&reader, 0, static_cast<std::int64_t>(bytes.size()));
        target.fileSystem = label;
        target.driveFormatted = false;
        EXPECT_EQ(session.Run(target, RecoveryMode::Advanced), ScanOutcome::WorkerFailed);
    }
    EXPECT_TRUE(reporter.messages.empty());
}

// The fixed seed 7 gives the same random bytes on every run, so a failing case can be repeated.
TEST(FatAdvancedHostile, RandomBytesEndWithATree) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(3 << 20);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Give the searches something to take: FAT starts and folder-like slots.
    const std::uint8_t fat32[8] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    // All three offsets are multiples of 512, so each copy starts a sector.
    for (std::size_t at : {4096u, 65536u, 1u << 20}) std::memcpy(&bytes[at], fat32, 8);
    // Every 4096 bytes, the first slot's name begins with '.', and both that slot's attribute byte
    // (11) and the next slot's (43) are set to 0x10, the folder attribute.
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        bytes[at] = '.';
        bytes[at + 11] = 0x10;
        bytes[at + 43] = 0x10;
    }
    TempDir dir;
    WriteFileBytes(dir / "random.img", bytes);
    struct Case {
        const char* label;
        int sectorsPerCluster;
        bool formatted;
        std::size_t candidate;
    } cases[] = {{"FAT32", 1, false, 0},   {"FAT32", 8, true, 1},   {"FAT32", 0, false, 0},
                 {"FAT32", 255, false, 9}, {"FAT16", 1, false, 0},  {"FAT16", 4, true, 0},
                 {"FAT16", 0, false, 0},   {"FAT16", 300, false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.sectorsPerCluster));
        auto run =
            RunAdvanced(dir / "random.img", c.label, c.sectorsPerCluster, c.formatted, c.candidate);
        ASSERT_EQ(run->outcome, ScanOutcome::Done);
        // Touches every recovered entry and reads up to 64 KiB of each file, so reading through
        // the tree built from random bytes is exercised too. Only ending and not crashing are
        // checked here.
        for (const auto& [path, key] : RecoveredPaths(run->scanner())) {
            run->scanner().Columns(key);
            if (!run->scanner().IsFolder(key)) run->scanner().ReadSmallFile(key, 1 << 16);
        }
    }
}

// A mkfs.fat FAT32 volume with folders written by hand into its data area.
class CraftedFat32 {
  public:
    // The mkfs.fat count is in 1 KiB blocks, so the image is 40 MiB with one sector per cluster.
    // The dereference assumes the fresh boot sector parses.
    explicit CraftedFat32(const TempDir& dir) : image_(dir / "crafted.img") {
        MustRun("mkfs.fat -C -F 32 -s 1 -n CRAFTED " + Quote(image_.string()) +
                " 40960 >/dev/null");
        bytes_ = ReadFileBytes(image_);
        geometry_ = *ParseFatBootSector(bytes_.data());
    }
    void Folder(std::uint32_t cluster, int index, const char* name11, std::uint32_t first) {
        // Clusters are numbered from 2 and each is one 512-byte sector, so cluster 10, slot 2 sits
        // at dataStart + 8 * 512 + 64.
        std::uint8_t* slot = &bytes_[geometry_.dataStart + (cluster - 2ull) * 512 + 32ull * index];
        std::memset(slot, 0, 32);
        std::memcpy(slot, name11, 11);
        slot[11] = 0x10;
        // Times pack hours << 11 | minutes << 5 | seconds / 2, and dates pack years since 1980 <<
        // 9 | month << 5 | day.
        PutLe16(slot + 14, (9 << 11) | (15 << 5));  // 09:15
        PutLe16(slot + 16, (41 << 9) | (3 << 5) | 2);
        PutLe16(slot + 18, (41 << 9) | (3 << 5) | 2);
        PutLe16(slot + 22, (9 << 11) | (15 << 5));
        PutLe16(slot + 24, (41 << 9) | (3 << 5) | 2);
        // The first cluster is split: the high 16 bits go at offset 20 and the low 16 bits at
        // offset 26.
        PutLe16(slot + 20, static_cast<std::uint16_t>(first >> 16));
        PutLe16(slot + 26, static_cast<std::uint16_t>(first));
    }
    // A folder's own cluster: "." and ".." first, then one subfolder.
    void Listing(std::uint32_t cluster, const char* name11, std::uint32_t sub) {
        // "." names the folder's own cluster and ".." names 0. The end-of-chain mark makes the
        // listing one cluster long until a later SetFat call changes it.
        Folder(cluster, 0, ".          ", cluster);
        Folder(cluster, 1, "..         ", 0);
        Folder(cluster, 2, name11, sub);
        SetFat(cluster, 0x0FFFFFFF);
    }
    void SetFat(std::uint32_t cluster, std::uint32_t value) {
        // Entries are four bytes wide. Only the first FAT copy is written.
        PutLe32(&bytes_[geometry_.fatStart + 4ull * cluster], value);
    }
    const std::filesystem::path& Save() {
        // All edits stay in memory until this call writes the whole image at once.
        WriteFileBytes(image_, bytes_);
        return image_;
    }

  private:
    std::filesystem::path image_;
    std::vector<std::uint8_t> bytes_;
    FatGeometry geometry_;
};

TEST(FatAdvancedHostile, LoopsEndAndDeepTreesAreWalkedWithoutRecursion) {
    TempDir dir;
    CraftedFat32 v(dir);
    const std::uint32_t root = 2;
    // A folder that lists itself, its chain looping on itself.
    v.Folder(root, 1, "LOOP       ", 10);
    // SetFat must come after Listing, because Listing writes an end-of-chain mark that SetFat(10,
    // 10) then replaces with a loop.
    v.Listing(10, "SELF       ", 10);
    v.SetFat(10, 10);
    // Two folders listing each other, their chains looping through both.
    v.Folder(root, 2, "PINGPONG   ", 20);
    v.Listing(20, "PONG       ", 21);
    v.Listing(21, "PING       ", 20);
    v.SetFat(20, 21);
    v.SetFat(21, 20);
    // A chain of 3000 nested folders.
    const std::uint32_t depth = 3000;
    v.Folder(root, 3, "DEEP       ", 100);
    // Cluster 100 + k lists one "D" that points at 101 + k. The last listing, in cluster 3099,
    // points at 3100.
    for (std::uint32_t k = 0; k < depth; ++k) v.Listing(100 + k, "D          ", 101 + k);
    const auto& image = v.Save();

    auto run = RunAdvanced(image, "FAT32", 1);
    ASSERT_EQ(run->outcome, ScanOutcome::Done);
    auto paths = RecoveredPaths(run->scanner());
    // SELF appears once under LOOP but not below itself, so the walk must not enter cluster 10 a
    // second time.
    EXPECT_EQ(paths.count("LOOP/SELF"), 1u);
    EXPECT_EQ(paths.count("LOOP/SELF/SELF"), 0u);
    EXPECT_EQ(paths.count("PINGPONG/PONG/PING"), 1u);
    EXPECT_EQ(paths.count("PINGPONG/PONG/PING/PONG"), 0u);
    std::size_t deepest = 0;
    for (const auto& [path, key] : paths)
        if (path.rfind("DEEP/", 0) == 0) deepest = std::max(deepest, (path.size() - 4) / 2);
    // The last folder's listing (cluster 3100) was never written.
    EXPECT_EQ(deepest, depth);
    // The bound shows that the loops added no copies beyond a handful of entries.
    EXPECT_LT(paths.size(), depth + 20);
}

}  // namespace
}  // namespace tarnwick::test
