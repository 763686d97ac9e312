// The plan of all deleted files' layouts on a small cluster map: a file that
// stepped over another deleted file's first cluster leaves that file its
// clusters; a plan too costly to make leaves every file its own layout. The
// first bytes of many files are read together and are each file's own.
#include "fs/fat/DeletedLayoutPlan.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/MemoryDisk.h"

namespace tarnwick {
namespace {

// Clusters 2..39; `used` are in live chains.
DeletedLayoutFinder Finder(std::set<std::uint32_t> used) {
    ClusterSpace space;
    space.clusterSize = 1024;
    space.endCluster = 40;
    space.offsetOf = [](std::uint32_t c) { return static_cast<std::int64_t>(c) * 1024; };
    space.taken = [used](std::uint32_t c) { return used.count(c) != 0; };
    return DeletedLayoutFinder(std::move(space));
}

std::vector<std::uint32_t> Clusters(const DeletedLayout& layout) {
    std::vector<std::uint32_t> clusters;
    for (const ClusterRun& run : layout.runs)
        for (std::uint64_t n = 0; n < run.count; ++n)
            clusters.push_back(static_cast<std::uint32_t>(run.first + n));
    return clusters;
}

TEST(DeletedLayoutPlan, AFileWrittenAroundAnotherLeavesItItsClusters) {
    // A (3 clusters) took 10, 12, 13 around live 11; B (4 clusters) was
    // written before it at 8 and continued after A: 8, 9, 14, 15.
    DeletedLayoutFinder finder = Finder({11});
    const std::vector<DeletedFile> files = {{1, 10, 3000}, {2, 8, 4000}};
    // Alone, B would take A's clusters.
    EXPECT_EQ(Clusters(finder.FreeLayout(8, 4000)), (std::vector<std::uint32_t>{8, 9, 10, 12}));
    DeletedLayoutPlan plan;
    plan.Build(finder, files);
    ASSERT_TRUE(plan.Built());
    ASSERT_NE(plan.Find(1), nullptr);
    ASSERT_NE(plan.Find(2), nullptr);
    EXPECT_EQ(Clusters(*plan.Find(1)), (std::vector<std::uint32_t>{10, 12, 13}));
    EXPECT_EQ(Clusters(*plan.Find(2)), (std::vector<std::uint32_t>{8, 9, 14, 15}));
    EXPECT_TRUE(plan.Find(2)->complete);
    EXPECT_TRUE(plan.Find(2)->rebuilt);
    EXPECT_EQ(plan.Find(3), nullptr);
}

TEST(DeletedLayoutPlan, FilesThatDoNotMeetKeepTheirOwnLayouts) {
    DeletedLayoutFinder finder = Finder({5, 6});
    DeletedLayoutPlan plan;
    plan.Build(finder, {{1, 3, 4096}, {2, 20, 2048}});
    ASSERT_NE(plan.Find(1), nullptr);
    EXPECT_EQ(Clusters(*plan.Find(1)), (std::vector<std::uint32_t>{3, 4, 7, 8}));
    EXPECT_EQ(Clusters(*plan.Find(2)), (std::vector<std::uint32_t>{20, 21}));
}

TEST(DeletedLayoutPlan, APlanBeyondItsBudgetLeavesEveryFileItsOwnLayout) {
    DeletedLayoutFinder finder = Finder({11});
    DeletedLayoutPlan plan;
    plan.Build(finder, {{1, 10, 3000}, {2, 8, 4000}}, 4);
    EXPECT_TRUE(plan.Built());
    EXPECT_EQ(plan.Find(1), nullptr);
    EXPECT_EQ(plan.Find(2), nullptr);
}

TEST(DeletedLayoutPlan, HeadsReadTogetherAreEachFilesOwnBytes) {
    // 200 clusters of 1 KiB whose every byte tells its offset.
    std::vector<std::uint8_t> bytes(200 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
    test::MemoryDisk disk(bytes);
    ClusterSpace space;
    space.volume = VolumeView(&disk, 0, disk.MediumBytes());
    space.clusterSize = 1024;
    space.endCluster = 200;
    space.offsetOf = [](std::uint32_t c) { return static_cast<std::int64_t>(c) * 1024; };
    space.taken = [](std::uint32_t) { return false; };
    DeletedLayoutFinder finder(std::move(space));
    // Neighbours that share a read, one far off, a file shorter than a head,
    // the last cluster, a run of files wider than one read, and files with
    // nothing to read (no bytes, a cluster past the end).
    std::vector<std::uint32_t> firsts = {5, 3, 4, 50, 120, 199, 0, 250};
    std::vector<std::uint64_t> sizes = {4096, 100, 1 << 20, 2048, 5, 1024, 0, 64};
    for (std::uint32_t c = 100; c < 199; c += 7) {
        firsts.push_back(c);
        sizes.push_back(3000);
    }
    disk.reads = 0;
    const std::vector<FileHead> heads = finder.Heads(firsts, sizes);
    ASSERT_EQ(heads.size(), firsts.size());
    EXPECT_LT(disk.reads, static_cast<std::int64_t>(firsts.size()) - 4);
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        SCOPED_TRACE(firsts[i]);
        EXPECT_EQ(heads[i].count, std::min<std::uint64_t>(sizes[i], 16));
        if (firsts[i] < 2 || firsts[i] >= 200) continue;
        const std::size_t at = static_cast<std::size_t>(firsts[i]) * 1024;
        EXPECT_TRUE(std::equal(heads[i].bytes, heads[i].bytes + heads[i].count, &bytes[at]));
    }
}

}  // namespace
}  // namespace tarnwick
