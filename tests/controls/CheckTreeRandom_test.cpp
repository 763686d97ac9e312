// Long random sequences of insertions, ticks, clicks and deletions, checked
// after every step against a naive reference tree and a full recount.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {
namespace {

// The reference: plain parent/children lists and one tick per item, with the
// parents' ticks recomputed from scratch after every change.
struct RefNode {
    // Index of the parent node in Reference::nodes, or -1 for a top-level item.
    int parent = -1;  // -1: top level
    std::vector<int> children;
    bool tick = false;
    // Nodes are never erased from the vector, only marked dead, so an index stays valid. It
    // doubles as the item's data value and its "n<index>" text.
    bool alive = true;
    TreeItem handle = kNoItem;
};

class Reference {
  public:
    std::vector<RefNode> nodes;
    std::vector<int> top;

    // Returns a reference into the vector, which a nodes.push_back can invalidate when parent is a
    // node.
    std::vector<int>& ChildrenOf(int parent) { return parent < 0 ? top : nodes[parent].children; }

    std::vector<int> Live() const {
        std::vector<int> live;
        for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
            if (nodes[i].alive) live.push_back(i);
        }
        return live;
    }

    // Pre-order: the node comes first, then each child subtree.
    void Subtree(int node, std::vector<int>& out) const {
        out.push_back(node);
        for (int child : nodes[node].children) Subtree(child, out);
    }

    // Every item with descendants is ticked exactly when all of them are.
    bool AllTicked(int node) {
        bool all = true;
        for (int child : nodes[node].children) {
            const bool childAll = AllTicked(child);
            all = all && childAll && nodes[child].tick;
        }
        if (!nodes[node].children.empty()) nodes[node].tick = all;
        return all;
    }
    void Derive() {
        for (int t : top) AllTicked(t);
    }

    // With smart check on, the whole subtree takes the tick and then every folder is re-derived.
    // With it off, only the node's own tick changes.
    void SetTick(int node, bool tick, bool smart) {
        if (!smart) {
            nodes[node].tick = tick;
            return;
        }
        std::vector<int> sub;
        Subtree(node, sub);
        for (int n : sub) nodes[n].tick = tick;
        Derive();
    }

    void Remove(int node, bool smart) {
        std::vector<int> sub;
        Subtree(node, sub);
        for (int n : sub) nodes[n].alive = false;
        auto& siblings = ChildrenOf(nodes[node].parent);
        // The node must be in its parent's list; find returning end would make erase invalid.
        siblings.erase(std::find(siblings.begin(), siblings.end(), node));
        // A parent left without children keeps the tick it had, which is
        // what Derive leaves alone.
        if (smart) Derive();
    }
};

// Counts an item's descendants and ticked descendants by walking the model.
void Recount(const CCheckTreeCtrl& tree, TreeItem item, std::uint32_t& count,
             std::uint32_t& ticked) {
    for (TreeItem c = tree.GetChildItem(item); c != kNoItem; c = tree.GetNextSiblingItem(c)) {
        ++count;
        if (tree.FindRecord(c)->checked) ++ticked;
        Recount(tree, c, count, ticked);
    }
}

class RandomTreeRun {
  public:
    // The seed fixes the whole operation sequence, so a failing seed replays the same way.
    explicit RandomTreeRun(unsigned seed) : random_(seed) {
        tree_.Initialise();
        tree_.SetSmartCheck(true);
    }

    // Uniform over 0 to count - 1; count must be positive.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    // op ranges: 0-44 insert, 45-64 SetCheck, 65-72 box click, 73-79 delete, 80-81 collapse-reset,
    // 82-85 pointer leave, 86-88 smart toggle, 89 with a one-in-ten chance delete all, and
    // anything else insert. An empty tree always inserts.
    void Step() {
        const std::vector<int> live = ref_.Live();
        const int op = Pick(100);
        lastOp = op;
        if (live.empty() || op < 45) {
            Insert(live);
        } else if (op < 65) {
            const int node = live[Pick(static_cast<int>(live.size()))];
            const bool tick = Pick(2) == 1;
            tree_.SetCheck(ref_.nodes[node].handle, tick);
            ref_.SetTick(node, tick, smart_);
        } else if (op < 73) {
            // A click on the box toggles the item's own tick and makes it hot.
            const int node = live[Pick(static_cast<int>(live.size()))];
            // The own tick is read before the click, which toggles it. A partly folder's record is
            // unchecked, so clicking it ticks the whole subtree.
            const bool tick = !tree_.FindRecord(ref_.nodes[node].handle)->checked;
            tree_.LeftClick(ref_.nodes[node].handle, TreeHit::CheckBox);
            ref_.SetTick(node, tick, smart_);
            hot_ = node;
        } else if (op < 80) {
            const int node = live[Pick(static_cast<int>(live.size()))];
            ASSERT_TRUE(tree_.DeleteItem(ref_.nodes[node].handle));
            ref_.Remove(node, smart_);
        } else if (op < 82) {
            // Collapse-and-reset drops the children.
            const int node = live[Pick(static_cast<int>(live.size()))];
            tree_.Expand(ref_.nodes[node].handle, ExpandAction::Expand);
            tree_.Expand(ref_.nodes[node].handle, ExpandAction::CollapseReset);
            // The children are copied because Remove erases from the very list that would
            // otherwise be iterated.
            const std::vector<int> children = ref_.nodes[node].children;
            for (int child : children) ref_.Remove(child, smart_);
        } else if (op < 86) {
            tree_.PointerLeft();
            hot_ = -1;
        } else if (op < 89) {
            // Smart check off for a while; switching it on derives the parents.
            smart_ = !smart_;
            tree_.SetSmartCheck(smart_);
            if (smart_) ref_.Derive();
        } else if (op < 90 && Pick(10) == 0) {
            tree_.DeleteAllItems();
            // Dead nodes stay in the vector, so their handles can still be checked to find
            // nothing.
            for (int n : live) ref_.nodes[n].alive = false;
            ref_.top.clear();
        } else {
            Insert(live);
        }
        if (hot_ >= 0 && !ref_.nodes[hot_].alive) hot_ = -1;
    }

    void Insert(const std::vector<int>& live) {
        // One insertion in four goes to the top level; the rest pick a random live parent.
        const int parent =
            live.empty() || Pick(4) == 0 ? -1 : live[Pick(static_cast<int>(live.size()))];
        auto& siblings = ref_.ChildrenOf(parent);
        TreeInsert insert;
        insert.parent = parent < 0 ? kTreeRoot : ref_.nodes[parent].handle;
        insert.data = static_cast<std::int64_t>(ref_.nodes.size());
        insert.text = "n" + std::to_string(ref_.nodes.size());
        std::size_t position = siblings.size();
        // 0 appends last, 1 inserts first, and 2 inserts after a random sibling. With no siblings,
        // case 2 falls back to last, matching position's default.
        const int where = Pick(3);
        if (where == 1) {
            insert.insertAfter = kInsertFirst;
            position = 0;
        } else if (where == 2 && !siblings.empty()) {
            const std::size_t after =
                static_cast<std::size_t>(Pick(static_cast<int>(siblings.size())));
            insert.insertAfter = ref_.nodes[siblings[after]].handle;
            position = after + 1;
        }
        RefNode node;
        node.parent = parent;
        node.handle = tree_.InsertItemFull(insert);
        ASSERT_NE(node.handle, kNoItem);
        const int index = static_cast<int>(ref_.nodes.size());
        ref_.nodes.push_back(node);
        auto& again = ref_.ChildrenOf(parent);  // push_back may have moved it
        again.insert(again.begin() + static_cast<std::ptrdiff_t>(position), index);
        // Adding an unticked child can untick its ancestors, so the parents are re-derived.
        if (smart_) ref_.Derive();
    }

    // Structure, ticks, counts and state images of every item.
    void Verify() {
        int live = 0;
        int ticked = 0;
        VerifyChildren(kTreeRoot, ref_.top, live, ticked);
        EXPECT_EQ(tree_.GetCount(), static_cast<std::size_t>(live));
        EXPECT_EQ(tree_.CountChecked(), ticked);
        for (const RefNode& node : ref_.nodes) {
            if (!node.alive) {
                EXPECT_EQ(tree_.FindRecord(node.handle), nullptr);
            }
        }
    }

    // Walks the expected child list in step with the control's sibling chain. A fatal assertion
    // returns only from this call, and the outer check for failures then ends the run.
    void VerifyChildren(TreeItem item, const std::vector<int>& expected, int& live, int& ticked) {
        TreeItem child = tree_.GetChildItem(item);
        for (int index : expected) {
            const RefNode& node = ref_.nodes[index];
            ASSERT_EQ(child, node.handle) << "item n" << index;
            // Top-level items report kNoItem as their parent.
            ASSERT_EQ(tree_.GetParentItem(child), item == kTreeRoot ? kNoItem : item);
            ASSERT_EQ(tree_.GetItemData(child), index);
            const CHECKTREEDATA* record = tree_.FindRecord(child);
            ASSERT_NE(record, nullptr);
            ++live;
            EXPECT_EQ(tree_.GetCheck(child), node.tick) << "item n" << index;
            if (node.tick) ++ticked;
            // The expected image starts from the own tick. With smart check on, an item that has
            // descendants uses the recount instead: 1 ticked of 3 descendants is partly, 3 of 3 is
            // checked and 0 is unchecked.
            int state = record->checked ? kStateChecked : kStateUnchecked;
            if (smart_) {
                std::uint32_t count = 0;
                std::uint32_t tickedBelow = 0;
                Recount(tree_, child, count, tickedBelow);
                EXPECT_EQ(record->descendantCount, count) << "item n" << index;
                EXPECT_EQ(record->checkedDescendantCount, tickedBelow) << "item n" << index;
                EXPECT_LE(record->checkedDescendantCount, record->descendantCount);
                if (count > 0) {
                    EXPECT_EQ(record->checked, tickedBelow == count) << "item n" << index;
                    state = tickedBelow == 0       ? kStateUnchecked
                            : tickedBelow == count ? kStateChecked
                                                   : kStatePartly;
                }
            }
            // Only the item last clicked on its box, and still alive, carries the hot flag.
            if (index == hot_) state |= kStateHot;
            EXPECT_EQ(tree_.GetStateImage(child), state) << "item n" << index;
            VerifyChildren(child, node.children, live, ticked);
            child = tree_.GetNextSiblingItem(child);
        }
        EXPECT_EQ(child, kNoItem) << "more children than expected";
    }

  private:
  public:
    // Public so the test can report the last operation in a trace.
    int lastOp = -1;

  private:
    std::mt19937 random_;
    CCheckTreeCtrl tree_;
    Reference ref_;
    bool smart_ = true;
    // Index of the hot node, or -1 when a pointer leave, a deletion or the start leaves none.
    int hot_ = -1;
};

TEST(CheckTreeRandom, EveryStepMatchesReferenceAndRecount) {
    for (unsigned seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        RandomTreeRun run(seed);
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
            run.Step();
            // Added after Step, so it labels only the failures from Verify.
            SCOPED_TRACE("operation " + std::to_string(run.lastOp));
            run.Verify();
            // Returning ends the whole test, including the remaining seeds, so the first
            // divergence is the one reported.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace tarnwick
