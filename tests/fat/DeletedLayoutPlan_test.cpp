// The plan of all deleted files' layouts on a small cluster map: a file that
// stepped over another deleted file's first cluster leaves that file its
// clusters; a plan too costly to make leaves every file its own layout.
#include "fs/fat/DeletedLayoutPlan.h"

#include <gtest/gtest.h>

#include <set>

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

}  // namespace
}  // namespace tarnwick
