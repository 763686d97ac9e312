#include "controls/CheckTreeCtrl.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace tarnwick {
namespace {

// Items named by slash paths ("A/B/f"), created in the order given.
class NamedTree {
  public:
    explicit NamedTree(CCheckTreeCtrl& tree) : tree_(tree) {}

    TreeItem Add(const std::string& path) {
        const auto slash = path.rfind('/');
        const TreeItem parent =
            slash == std::string::npos ? kTreeRoot : items_.at(path.substr(0, slash));
        const TreeItem item = tree_.InsertItem(path.substr(slash + 1), 0, 0, parent);
        items_[path] = item;
        return item;
    }
    void AddAll(const std::string& commaList) {
        std::stringstream in(commaList);
        for (std::string path; std::getline(in, path, ',');) Add(path);
    }
    TreeItem operator[](const std::string& path) const { return items_.at(path); }

  private:
    CCheckTreeCtrl& tree_;
    std::map<std::string, TreeItem> items_;
};

// Steps: "+p" ticks, "-p" clears, "del:p" deletes, "ins:p" inserts.
// Expectations: "p=S:c/d" (state image S, checked/descendant counts c/d),
// "p=S" (state image only), "p?0" / "p?1" (GetCheck).
struct EdgeCase {
    const char* name;
    bool smartCheck;
    const char* tree;
    const char* steps;
    const char* expect;
};

const EdgeCase kEdgeCases[] = {
    {"TickingFolderTicksEveryDescendantAndMarker", true, "A,A/f,A/B,A/B/marker", "+A",
     "A=2:3/3 A/f=2:0/0 A/B=2:1/1 A/B/marker=2:0/0 A?1"},
    {"ClearingOneFileMakesEveryAncestorPartly", true, "R,R/A,R/A/f1,R/A/f2,R/g", "+R -R/A/f1",
     "R=3:2/4 R/A=3:1/2 R/A/f1=1 R/A/f2=2 R/g=2 R?0 R/A?0"},
    {"LastFileCompletesFolderAndTravelsUp", true, "R,R/A,R/A/f1,R/A/f2,R/g", "+R/g +R/A/f1 +R/A/f2",
     "R=2:4/4 R/A=2:2/2 R?1"},
    {"CompletionStopsAtAnIncompleteAncestor", true, "R,R/A,R/A/f1,R/A/f2,R/h", "+R/A/f1 +R/A/f2",
     "R=3:3/4 R/A=2:2/2 R/h=1"},
    {"DeletingTickedOnlyChildLeavesFolderTicked", true, "A,A/marker", "+A del:A/marker",
     "A=2:0/0 A?1"},
    {"InsertUnderTickedFolderWithTickedChildren", true, "R,R/A,R/A/f", "+R ins:R/A/n",
     "R=3:1/3 R/A=3:1/2 R/A/n=1 R?0 R/A?0"},
    {"InsertUnderTickedChildlessItemUnticksIt", true, "R,R/A", "+R/A ins:R/A/n",
     "R=1:0/2 R/A=1:0/1 R/A?0"},
    {"DeletingUntickedLastHoldoutTicksTheParents", true, "R,R/A,R/A/f1,R/A/f2",
     "+R/A/f1 del:R/A/f2", "R=2:2/2 R/A=2:1/1 R?1"},
    {"DeletingUntickedOnlyChildKeepsFolderUnticked", true, "A,A/f", "del:A/f", "A=1:0/0 A?0"},
    {"DeletingPartlyTickedSubtree", true, "R,R/A,R/A/f1,R/A/f2,R/g", "+R/A/f1 +R/g del:R/A",
     "R=2:1/1 R/g=2"},
    {"UntickingAndRetickingRestoresEverything", true, "R,R/A,R/A/f,R/B,R/B/g", "+R -R/B/g +R/B/g",
     "R=2:4/4 R/A=2:1/1 R/B=2:1/1"},
    {"SmartCheckOffFolderReportsOwnTick", false, "A,A/f", "+A/f", "A?0 A=1 A/f?1 A/f=2"},
    {"SmartCheckOffTickDoesNotSpread", false, "A,A/f", "+A", "A?1 A=2 A/f?0 A/f=1"},
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckTreeEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CheckTreeEdgeCase, StatesAndCountsAfterSteps) {
    const EdgeCase& c = GetParam();
    CCheckTreeCtrl tree;
    tree.Initialise();
    tree.SetSmartCheck(c.smartCheck);
    NamedTree names(tree);
    names.AddAll(c.tree);

    std::stringstream steps(c.steps);
    for (std::string step; steps >> step;) {
        if (step[0] == '+' || step[0] == '-') {
            tree.SetCheck(names[step.substr(1)], step[0] == '+');
        } else if (step.rfind("del:", 0) == 0) {
            ASSERT_TRUE(tree.DeleteItem(names[step.substr(4)])) << step;
        } else if (step.rfind("ins:", 0) == 0) {
            names.Add(step.substr(4));
        } else {
            FAIL() << "bad step " << step;
        }
    }
    std::stringstream expect(c.expect);
    for (std::string token; expect >> token;) {
        SCOPED_TRACE(token);
        const auto query = token.find('?');
        if (query != std::string::npos) {
            EXPECT_EQ(tree.GetCheck(names[token.substr(0, query)]), token[query + 1] == '1');
            continue;
        }
        const auto eq = token.find('=');
        const TreeItem item = names[token.substr(0, eq)];
        EXPECT_EQ(tree.GetStateImage(item), std::stoi(token.substr(eq + 1, 1)));
        const auto colon = token.find(':');
        if (colon == std::string::npos) continue;
        const auto slash = token.find('/', colon);
        const CHECKTREEDATA* record = tree.FindRecord(item);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->checkedDescendantCount,
                  std::stoul(token.substr(colon + 1, slash - colon - 1)));
        EXPECT_EQ(record->descendantCount, std::stoul(token.substr(slash + 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTreeEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CheckTree, NewRecordHasItsDefaultsAndTextIsKeptAsGiven) {
    CCheckTreeCtrl tree;
    const TreeItem item = tree.InsertItem("Tom & Jerry <1>.txt", 3, 4, kTreeRoot);
    ASSERT_NE(item, kNoItem);
    EXPECT_EQ(tree.GetItemText(item), "Tom & Jerry <1>.txt");
    EXPECT_EQ(tree.GetItemImage(item), 3);
    EXPECT_EQ(tree.GetItemSelectedImage(item), 4);
    const CHECKTREEDATA* record = tree.FindRecord(item);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->checked);
    EXPECT_FALSE(record->expanded);
    EXPECT_FALSE(record->everExpanded);
    EXPECT_EQ(record->descendantCount, 0u);
    EXPECT_EQ(record->checkedDescendantCount, 0u);
    EXPECT_EQ(record->textColour, -1);
    EXPECT_EQ(tree.MarkItemRed(item), -1);
    EXPECT_EQ(tree.MarkItemRed(item), kRedTextColour);
}

TEST(CheckTree, LinksDataAndStaleHandles) {
    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    const TreeItem a = tree.InsertItem("a", 0, 0, kTreeRoot);
    const TreeItem b = tree.InsertItem("b", 0, 0, kTreeRoot);
    const TreeItem a1 = tree.InsertItem("a1", 0, 0, a);
    tree.SetItemData(a1, -77);
    EXPECT_EQ(tree.GetChildItem(kTreeRoot), a);
    EXPECT_EQ(tree.GetNextSiblingItem(a), b);
    EXPECT_EQ(tree.GetNextSiblingItem(b), kNoItem);
    EXPECT_EQ(tree.GetParentItem(a), kNoItem);
    EXPECT_EQ(tree.GetParentItem(a1), a);
    EXPECT_EQ(tree.GetItemData(a1), -77);
    EXPECT_TRUE(tree.ItemHasChildren(a));
    EXPECT_FALSE(tree.ItemHasChildren(b));

    ASSERT_TRUE(tree.DeleteItem(a));
    EXPECT_EQ(tree.GetCount(), 1u);
    // The deleted handles find nothing, not even after their slots are reused.
    const TreeItem c = tree.InsertItem("c", 0, 0, kTreeRoot);
    const TreeItem d = tree.InsertItem("d", 0, 0, kTreeRoot);
    for (TreeItem gone : {a, a1}) {
        EXPECT_NE(gone, c);
        EXPECT_NE(gone, d);
        EXPECT_EQ(tree.FindRecord(gone), nullptr);
        EXPECT_EQ(tree.GetItemText(gone), "");
        EXPECT_FALSE(tree.DeleteItem(gone));
        EXPECT_EQ(tree.InsertItem("x", 0, 0, gone), kNoItem);
    }
    EXPECT_EQ(tree.InsertItem("x", 0, 0, kNoItem), kNoItem);
    EXPECT_EQ(tree.GetCount(), 3u);
}

TEST(CheckTree, CountCheckedFollowsTicksWithAndWithoutSmartCheck) {
    for (bool smart : {false, true}) {
        SCOPED_TRACE(smart);
        CCheckTreeCtrl tree;
        tree.SetSmartCheck(smart);
        NamedTree names(tree);
        names.AddAll("A,A/f,A/g,B");
        tree.SetCheck(names["A"], true);
        EXPECT_EQ(tree.CountChecked(), smart ? 3 : 1);
        tree.SetCheck(names["B"], true);
        EXPECT_EQ(tree.CountChecked(), smart ? 4 : 2);
        tree.SetCheckBoxes(false);
        EXPECT_EQ(tree.CountChecked(), 0);
        EXPECT_FALSE(tree.GetCheck(names["B"]));
    }
}

}  // namespace
}  // namespace tarnwick
