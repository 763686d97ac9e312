// Where a damaged FAT12/16 volume's data area starts, read from the "." entries
// of its folders, and where its fixed root lies before that.
#include "fs/fat/FatDataStart.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// A folder's first two slots: "." naming `cluster`, then "..".
std::vector<std::uint8_t> DotPair(std::uint32_t cluster, std::uint8_t attributes = 0x10) {
    // Two 32-byte directory slots. The first 11 bytes of each are the space-padded short name.
    std::vector<std::uint8_t> slots(64, 0);
    std::memcpy(slots.data(), ".          ", 11);
    std::memcpy(slots.data() + 32, "..         ", 11);
    // Byte 11 of a slot is its attribute. The "." slot takes the caller's value and ".." is always
    // a folder (0x10).
    slots[11] = attributes;
    slots[32 + 11] = 0x10;
    // Offset 26 holds the low word of the first cluster. The high word at offset 20 stays zero, as
    // on FAT12/16.
    PutLe16(slots.data() + 26, static_cast<std::uint16_t>(cluster));
    return slots;
}

// 2 KiB clusters and a volume of 8192 clusters.
constexpr std::uint64_t kCluster = 2048;
constexpr std::uint64_t kClusters = 8192;

// Each vote puts cluster 2 at offset − (cluster − 2) × 2048. For example, DotPair(3) found at
// 53248 gives 53248 − 2048 = 51200, and DotPair(10) at 70656 gives 70656 − 16384 = 54272.
TEST(FatDataStartVotes, MostEntriesDecideAndTiesTakeTheLowerStart) {
    FatDataStartVotes votes;
    EXPECT_FALSE(votes.Winner().has_value());
    // One folder each puts cluster 2 at 51200 and at 54272: a tie.
    votes.Count(DotPair(3).data(), 51200 + 1 * kCluster, kCluster, kClusters);
    votes.Count(DotPair(10).data(), 54272 + 8 * kCluster, kCluster, kClusters);
    // The vote is tied at one each, so the lower start wins.
    EXPECT_EQ(votes.Winner(), 51200u);
    votes.Count(DotPair(4).data(), 54272 + 2 * kCluster, kCluster, kClusters);
    // Now 54272 leads 2 to 1. The next vote ties it again at 2 to 2, and the lower start is chosen
    // once more.
    EXPECT_EQ(votes.Winner(), 54272u);
    votes.Count(DotPair(7).data(), 51200 + 5 * kCluster, kCluster, kClusters);
    EXPECT_EQ(votes.Winner(), 51200u);
}

TEST(FatDataStartVotes, SlotsThatAreNoFolderStartAreNotCounted) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> slots;
        std::uint64_t offset;
    };
    // Byte 33 is the second character of "..", so the next slot no longer reads "..".
    auto noParent = DotPair(3);
    noParent[33] = ' ';
    auto highWord = DotPair(3);
    // A nonzero high word can only occur on FAT32.
    PutLe16(highWord.data() + 20, 1);
    // In every case a single vote alone would decide, so no winner means the slot was not counted.
    // "cluster past the volume" still computes a start of 51200, so only its cluster number rules
    // it out. DotPair(30) at 27 × 2048 would put cluster 2 one cluster before offset 0.
    const Case cases[] = {
        {"a file named '.'", DotPair(3, 0x20), 51200 + kCluster},
        {"a long-name slot", DotPair(3, 0x0F), 51200 + kCluster},
        {"no '..' after it", noParent, 51200 + kCluster},
        {"a FAT32 cluster number", highWord, 51200 + kCluster},
        {"cluster 1", DotPair(1), 51200},
        {"cluster past the volume", DotPair(kClusters), 51200 + (kClusters - 2) * kCluster},
        {"cluster 2 before the volume's start", DotPair(30), 27 * kCluster},
    };
    for (const Case& c : cases) {
        FatDataStartVotes votes;
        votes.Count(c.slots.data(), c.offset, kCluster, kClusters);
        EXPECT_FALSE(votes.Winner().has_value()) << c.what;
    }
}

TEST(RootAreaBefore, SecondFatLocatesTheRootWhenItFitsElseFixedSize) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> fats;
        std::uint64_t dataStart;
        FatRootArea expected;
    };
    // With FATs at 512 and 2048, one FAT spans 1536 bytes. The root then starts at 2048 + 1536 =
    // 3584 and runs to the data start at 10752, which is 7168 bytes or 224 entries of 32. Where
    // the root would begin past the data, would exceed the fixed size, or cannot be located, the
    // fixed 16384 bytes before the data are used. When the data starts before 16384, the start is
    // clamped to 0.
    const Case cases[] = {
        {"224 entries after two FATs", {512, 2048}, 3584 + 7168, {3584, 7168}},
        {"512 entries after two FATs", {2048, 18432}, 51200, {34816, 16384}},
        {"one candidate", {2048}, 51200, {51200 - 16384, 16384}},
        {"root would start past the data", {2048, 40000}, 51200, {51200 - 16384, 16384}},
        {"root would be too large", {512, 1024}, 4 * 1024 * 1024, {4 * 1024 * 1024 - 16384, 16384}},
        {"candidates out of order", {18432, 2048}, 51200, {51200 - 16384, 16384}},
        {"data starts within the fixed size", {}, 4096, {0, 4096}},
    };
    for (const Case& c : cases) {
        FatRootArea root = RootAreaBefore(c.dataStart, c.fats, 16384);
        EXPECT_EQ(root.start, c.expected.start) << c.what;
        EXPECT_EQ(root.bytes, c.expected.bytes) << c.what;
    }
}

}  // namespace
}  // namespace tarnwick
