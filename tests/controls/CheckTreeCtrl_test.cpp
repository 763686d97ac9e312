/*
 * Tests CCheckTreeCtrl's tick model, item records, deletion, selection, settings, insertion
 * positions and very deep trees. The table-driven test builds a tree from slash paths through
 * NamedTree, runs a short script of ticks, deletions and insertions, and then checks state images,
 * GetCheck and each record's descendantCount and checkedDescendantCount. With smart check on, a
 * folder's tick follows its descendants. The remaining tests each pin one behaviour. The
 * deep-chain test runs on a thread with a small stack, so any per-level recursion would overflow
 * it.
 */
#include "controls/CheckTreeCtrl.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <sstream>
#include <vector>

namespace tarnwick {
namespace {

// Items named by slash paths ("A/B/f"), created in the order given.
class NamedTree {
  public:
    // Holds a reference, so the CCheckTreeCtrl must outlive this helper.
    explicit NamedTree(CCheckTreeCtrl& tree) : tree_(tree) {}

    // The parent path must already have been added, because items_.at throws std::out_of_range
    // otherwise; lists must name parents before children. For "A/B/f", rfind gives 3, so the
    // parent is "A/B" and the text is "f". For "A", slash is npos, npos + 1 wraps to 0, and the
    // text is the whole path.
    TreeItem Add(const std::string& path) {
        const auto slash = path.rfind('/');
        const TreeItem parent =
            slash == std::string::npos ? kTreeRoot : items_.at(path.substr(0, slash));
        // Only the last segment becomes the item text, so texts such as "f" can repeat under
        // different folders; tests look items up by full path through items_, never by text.
        const TreeItem item = tree_.InsertItem(path.substr(slash + 1), 0, 0, parent);
        items_[path] = item;
        return item;
    }
    // Splits on commas only, so a space would become part of a path.
    void AddAll(const std::string& commaList) {
        std::stringstream in(commaList);
        for (std::string path; std::getline(in, path, ',');) Add(path);
    }
    // Uses at rather than operator[], so a mistyped path throws instead of silently adding a null
    // handle to the map.
    TreeItem operator[](const std::string& path) const { return items_.at(path); }

  private:
    CCheckTreeCtrl& tree_;
    // Keyed by full path; adding the same path again overwrites the stored handle.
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

// Worked trace for ClearingOneFileMakesEveryAncestorPartly. "+R" ticks A, f1, f2 and g, so R
// counts 4/4. "-R/A/f1" clears f1, and R/A loses its own tick, so R/A becomes partly (3) with only
// f2 ticked (1/2). R then has f2 and g ticked out of 4 (2/4). A partly folder does not count as a
// checked descendant. In these strings 1 is unticked, 2 ticked and 3 partly.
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

// gtest calls this overload to print a parameter, so failures show the case name rather than a raw
// byte dump of the struct.
void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckTreeEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CheckTreeEdgeCase, StatesAndCountsAfterSteps) {
    const EdgeCase& c = GetParam();
    CCheckTreeCtrl tree;
    // Initialise restores smartCheck to its default of off (see the settings test), so it must run
    // before SetSmartCheck or the case's setting would be lost.
    tree.Initialise();
    tree.SetSmartCheck(c.smartCheck);
    NamedTree names(tree);
    names.AddAll(c.tree);

    std::stringstream steps(c.steps);
    for (std::string step; steps >> step;) {
        // The rest of the step after the sign is the item path; '+' ticks and '-' clears.
        if (step[0] == '+' || step[0] == '-') {
            tree.SetCheck(names[step.substr(1)], step[0] == '+');
        } else if (step.rfind("del:", 0) == 0) {
            // A fatal assertion here stops the case, because later steps would otherwise act on a
            // stale handle.
            ASSERT_TRUE(tree.DeleteItem(names[step.substr(4)])) << step;
        } else if (step.rfind("ins:", 0) == 0) {
            // The new item goes under the parent named in its path and is recorded in names, so
            // later expectations can refer to it.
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
        // Only the single character after '=' is read, so this grammar can express one-digit state
        // images only. For "R=3:2/4", eq is 1 and the expected image is 3.
        EXPECT_EQ(tree.GetStateImage(item), std::stoi(token.substr(eq + 1, 1)));
        // The counts part is optional, as in "R/A/f1=1".
        const auto colon = token.find(':');
        if (colon == std::string::npos) continue;
        // The search starts at the colon, so slashes inside the path (which come before '=') are
        // skipped. For "R/A=3:1/2", colon is 5, slash is 7, the checked count is substr(6, 1) =
        // "1" and the descendant count is "2".
        const auto slash = token.find('/', colon);
        const CHECKTREEDATA* record = tree.FindRecord(item);
        // Fatal, so a missing record ends the case before it is dereferenced.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->checkedDescendantCount,
                  std::stoul(token.substr(colon + 1, slash - colon - 1)));
        EXPECT_EQ(record->descendantCount, std::stoul(token.substr(slash + 1)));
    }
}

// The name generator turns each case name into the test name, so names in kEdgeCases must be
// unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CheckTreeEdgeCase, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CheckTree, NewRecordHasItsDefaultsAndTextIsKeptAsGiven) {
    CCheckTreeCtrl tree;
    // Reserved characters such as '&' and '<' are included to show that text is stored and
    // returned unchanged.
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
    // MarkItemRed returns the colour the item had before the call: the first call returns the
    // default -1, and the second returns the red that the first call set.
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
    // Top-level items report kNoItem as their parent, not kTreeRoot.
    EXPECT_EQ(tree.GetParentItem(a), kNoItem);
    EXPECT_EQ(tree.GetParentItem(a1), a);
    EXPECT_EQ(tree.GetItemData(a1), -77);
    EXPECT_TRUE(tree.ItemHasChildren(a));
    EXPECT_FALSE(tree.ItemHasChildren(b));

    // Deleting a also removes its child a1, which leaves only b.
    ASSERT_TRUE(tree.DeleteItem(a));
    EXPECT_EQ(tree.GetCount(), 1u);
    // The deleted handles find nothing, not even after their slots are reused.
    const TreeItem c = tree.InsertItem("c", 0, 0, kTreeRoot);
    const TreeItem d = tree.InsertItem("d", 0, 0, kTreeRoot);
    // Slots freed by a and a1 may be reused by c and d, but the old handles must stay distinct and
    // dead, so every lookup or use of them must fail.
    for (TreeItem gone : {a, a1}) {
        EXPECT_NE(gone, c);
        EXPECT_NE(gone, d);
        EXPECT_EQ(tree.FindRecord(gone), nullptr);
        EXPECT_EQ(tree.GetItemText(gone), "");
        EXPECT_FALSE(tree.DeleteItem(gone));
        // A stale handle is refused as a parent, just like kNoItem below.
        EXPECT_EQ(tree.InsertItem("x", 0, 0, gone), kNoItem);
    }
    EXPECT_EQ(tree.InsertItem("x", 0, 0, kNoItem), kNoItem);
    // The three live items are b, c and d; none of the failed insertions added anything.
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
        // With smart check on, ticking A also ticks f and g (3); without it, only A is ticked (1).
        EXPECT_EQ(tree.CountChecked(), smart ? 3 : 1);
        tree.SetCheck(names["B"], true);
        EXPECT_EQ(tree.CountChecked(), smart ? 4 : 2);
        // Turning check boxes off makes the counts and GetCheck report nothing, whatever ticks
        // were set before.
        tree.SetCheckBoxes(false);
        EXPECT_EQ(tree.CountChecked(), 0);
        EXPECT_FALSE(tree.GetCheck(names["B"]));
    }
}

TEST(CheckTreeDelete, LookUpsFindNothingWhileDeleting) {
    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    NamedTree names(tree);
    names.AddAll("A,A/f,A/g,B");
    tree.SetCheck(names["A/f"], true);
    std::vector<TreeItem> deleted;
    // Inside the deletion callback every lookup fails, even for the unrelated item B, and every
    // change is refused. As a result SetCheck leaves B unticked and DeleteAllItems leaves B in
    // place.
    tree.OnItemDeleted([&](TreeItem item) {
        deleted.push_back(item);
        EXPECT_EQ(tree.FindRecord(item), nullptr);
        EXPECT_EQ(tree.FindRecord(names["B"]), nullptr);
        EXPECT_EQ(tree.GetItemText(names["B"]), "");
        // Nothing can change the tree from inside.
        tree.SetCheck(names["B"], true);
        EXPECT_EQ(tree.InsertItem("x", 0, 0, kTreeRoot), kNoItem);
        EXPECT_FALSE(tree.DeleteItem(names["B"]));
        tree.DeleteAllItems();
    });
    ASSERT_TRUE(tree.DeleteItem(names["A"]));
    // The three deleted items are A, A/f and A/g.
    EXPECT_EQ(deleted.size(), 3u);
    EXPECT_NE(tree.FindRecord(names["B"]), nullptr);
    EXPECT_FALSE(tree.GetCheck(names["B"]));
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.CountChecked(), 0);
}

TEST(CheckTreeDelete, SelectionMovesToNextThenPreviousSiblingThenParent) {
    struct {
        const char* selected;
        const char* deleted;
        // Each expected entry is a path; the check compares only its last segment, which is the
        // item's text.
        const char* expected;  // "" for none
    } const cases[] = {
        {"P/b", "P/b", "P/c"},     {"P/c", "P/c", "P/b"}, {"P/a/x", "P/a", "P/b"},
        {"Q/only", "Q/only", "Q"}, {"P", "P", "Q"},       {"Q", "Q", "P"},
        {"P/b", "P/c", "P/b"},  // selection elsewhere stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " / " + c.deleted);
        CCheckTreeCtrl tree;
        NamedTree names(tree);
        names.AddAll("P,P/a,P/a/x,P/b,P/c,Q,Q/only");
        ASSERT_TRUE(tree.SelectItem(names[c.selected]));
        ASSERT_TRUE(tree.DeleteItem(names[c.deleted]));
        // For "P/a/x" with "P/a" deleted, the selection falls inside the removed subtree and moves
        // to P/a's next sibling, P/b.
        EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()),
                  std::string(c.expected).substr(std::string(c.expected).rfind('/') + 1));
    }
}

TEST(CheckTreeDelete, DeleteAllItemsCollapsesSelectsAndFreesEverything) {
    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    NamedTree names(tree);
    names.AddAll("A,A/f,B,B/g");
    tree.Expand(names["B"], ExpandAction::Expand);
    ASSERT_TRUE(tree.SelectItem(names["B/g"]));
    tree.SetCheck(names["A"], true);
    std::vector<std::string> log;
    // The handlers are registered after the setup, so the setup's expand and select are not
    // logged.
    tree.OnItemExpanded([&](const CheckTreeNotify& n, bool open) {
        log.push_back("exp:" + tree.GetItemText(n.item) + (open ? "=1" : "=0"));
    });
    tree.OnSelectionChanged([&](TreeItem item) {
        log.push_back("sel:" + (item == kNoItem ? std::string("none") : tree.GetItemText(item)));
    });
    tree.DeleteAllItems();
    // Order traced: the open folder B is collapsed first. That hides B/g, so the selection moves
    // up to B. Deleting B moves it to its previous sibling A, and deleting A leaves no selection.
    EXPECT_EQ(log, (std::vector<std::string>{"exp:B=0", "sel:B", "sel:A", "sel:none"}));
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(tree.GetChildItem(kTreeRoot), kNoItem);
    EXPECT_EQ(tree.CountChecked(), 0);
    EXPECT_EQ(tree.FindRecord(names["A/f"]), nullptr);
    const TreeItem fresh = tree.InsertItem("new", 0, 0, kTreeRoot);
    // The new handle must differ from the old one, so a handle kept from before DeleteAllItems
    // still finds nothing.
    EXPECT_NE(fresh, names["A"]);
    EXPECT_EQ(tree.FindRecord(names["A"]), nullptr);
    EXPECT_EQ(tree.CountChecked(), 0);
}

TEST(CheckTreeSettings, InitialiseRestoresDefaultsButKeepsReadOnlyAndImages) {
    CCheckTreeCtrl tree;
    EXPECT_TRUE(tree.checkBoxes());
    EXPECT_FALSE(tree.smartCheck());
    EXPECT_FALSE(tree.readOnly());
    EXPECT_TRUE(tree.selectFollowsCheck());
    EXPECT_TRUE(tree.useImages());
    EXPECT_TRUE(tree.toolTips());
    EXPECT_EQ(tree.checkImageSize(), 16);
    tree.SetCheckBoxes(false);
    tree.SetSmartCheck(true);
    tree.SetReadOnly(true);
    tree.SetSelectFollowsCheck(false);
    tree.SetUseImages(false);
    tree.SetToolTips(false);
    tree.SetCheckImageSize(32);
    tree.InsertItem("gone", 0, 0, kTreeRoot);
    // Initialise drops every item and resets checkBoxes, smartCheck, selectFollowsCheck, toolTips
    // and checkImageSize, but leaves readOnly and useImages as they were.
    tree.Initialise();
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_TRUE(tree.checkBoxes());
    EXPECT_FALSE(tree.smartCheck());
    EXPECT_TRUE(tree.readOnly());
    EXPECT_TRUE(tree.selectFollowsCheck());
    EXPECT_FALSE(tree.useImages());
    EXPECT_TRUE(tree.toolTips());
    EXPECT_EQ(tree.checkImageSize(), 16);
    // Without images every item gets the "no image" index.
    const TreeItem item = tree.InsertItem("x", 5, 6, kTreeRoot);
    EXPECT_EQ(tree.GetItemImage(item), kNoImage);
    EXPECT_EQ(tree.GetItemSelectedImage(item), kNoImage);
    // readOnly is still on here, and label editing is expected to be refused.
    EXPECT_FALSE(tree.BeginLabelEdit(item));
}

TEST(CheckTreeSettings, SwitchingSmartCheckOnDerivesFoldersFromFiles) {
    CCheckTreeCtrl tree;
    NamedTree names(tree);
    names.AddAll("A,A/f,A/g,B,B/h");
    // With smart check off, A keeps only its own tick and its children stay unticked.
    tree.SetCheck(names["A"], true);  // only its own tick
    tree.SetCheck(names["B/h"], true);
    // Switching smart check on re-derives every folder from its files. A has no ticked files, so
    // it loses its tick; B's only file is ticked, so B becomes ticked. CountChecked is then 2: B
    // and B/h.
    tree.SetSmartCheck(true);
    EXPECT_FALSE(tree.GetCheck(names["A"]));
    EXPECT_EQ(tree.GetStateImage(names["A"]), kStateUnchecked);
    EXPECT_TRUE(tree.GetCheck(names["B"]));
    EXPECT_EQ(tree.FindRecord(names["B"])->checkedDescendantCount, 1u);
    EXPECT_EQ(tree.CountChecked(), 2);
}

TEST(CheckTreeInsert, PositionsAndLimit) {
    CCheckTreeCtrl tree;
    NamedTree names(tree);
    names.AddAll("P,P/b,Q,Q/z");
    // Every insertion goes under P; only the insertAfter position varies.
    auto insert = [&](const char* text, TreeItem after) {
        TreeInsert in;
        in.parent = names["P"];
        in.insertAfter = after;
        in.text = text;
        return tree.InsertItemFull(in);
    };
    insert("a", kInsertFirst);
    insert("c", names["P/b"]);
    insert("d", kInsertLast);
    insert("e", names["Q/z"]);  // not a child of P: goes last
    std::string order;
    for (TreeItem c = tree.GetChildItem(names["P"]); c != kNoItem; c = tree.GetNextSiblingItem(c)) {
        order += tree.GetItemText(c);
    }
    // a went first, c after b, d last, and e, whose anchor Q/z belongs to another parent, was
    // placed last.
    EXPECT_EQ(order, "abcde");
    EXPECT_EQ(tree.GetPrevSiblingItem(tree.GetChildItem(names["P"])), kNoItem);

    // The limit is one more than the current count, so exactly one more insertion fits.
    tree.SetItemLimit(tree.GetCount() + 1);
    EXPECT_NE(tree.InsertItem("fits", 0, 0, kTreeRoot), kNoItem);
    EXPECT_EQ(tree.InsertItem("over", 0, 0, kTreeRoot), kNoItem);
    // Deleting Q removes Q and Q/z, which frees room below the limit again.
    tree.DeleteItem(names["Q"]);
    EXPECT_NE(tree.InsertItem("fits again", 0, 0, kTreeRoot), kNoItem);
}

// A chain far deeper than any stack would allow for recursion.
// Runs `body` on a thread with a small stack: any recursion per tree level
// would overflow it long before the chain's end.
void OnSmallStack(void (*body)()) {
    // The 512 KiB stack is set through thread attributes; the default thread stack is usually
    // larger.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      // The lambda captures nothing, so it converts to the plain entry-point
                      // pointer that pthread_create needs; it calls the body passed through arg.
                      reinterpret_cast<void (*)()>(arg)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    // Joining blocks until the body has finished, so the whole test completes inside its TEST
    // before the attributes are destroyed.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(CheckTreeDeep, LongChainTicksCountsAndDeletesWithoutRecursion) {
    // Every insertion updates the counts of all ancestors, so a chain costs
    // depth squared to build; 20,000 levels are far deeper than the small
    // stack would allow any recursion.
    OnSmallStack([] {
        // The lambda captures nothing so that it converts to the plain function pointer
        // OnSmallStack takes; all of its state lives inside its body.
        constexpr int kDepth = 20000;
        CCheckTreeCtrl tree;
        tree.SetSmartCheck(true);
        TreeItem top = tree.InsertItem("0", 0, 0, kTreeRoot);
        TreeItem last = top;
        for (int i = 1; i < kDepth; ++i) last = tree.InsertItem(std::to_string(i), 0, 0, last);
        ASSERT_NE(last, kNoItem);
        // Every item below the top is a descendant of it, so the count is 19,999.
        EXPECT_EQ(tree.FindRecord(top)->descendantCount, static_cast<std::uint32_t>(kDepth - 1));
        tree.SetCheck(last, true);
        // Ticking the bottom item completes each ancestor in turn, because each has exactly one
        // chain below it and that chain is fully ticked; this gives all 20,000 ticks.
        EXPECT_TRUE(tree.GetCheck(top));  // each item's only descendant chain is ticked
        EXPECT_EQ(tree.CountChecked(), kDepth);
        // Clearing the top clears its whole subtree, so nothing stays ticked.
        tree.SetCheck(top, false);
        EXPECT_EQ(tree.CountChecked(), 0);
        tree.ExpandAll(top);
        // The parent of the last item is checked because the last item has no children, and
        // expanding a childless item is ignored.
        EXPECT_TRUE(tree.IsExpanded(tree.GetParentItem(last)));
        EXPECT_TRUE(tree.DeleteItem(top));
        EXPECT_EQ(tree.GetCount(), 0u);
    });
}

}  // namespace
}  // namespace tarnwick
