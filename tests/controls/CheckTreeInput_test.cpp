// Mouse, keyboard and expansion behaviour of the check tree, with the
// notifications a page sees.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {
namespace {

// A tree built from "A,A/f,L*" (a trailing * gives the has-children hint),
// with every notification written to a log by item path.
class LoggedTree {
  public:
    // Initialise runs first because it resets smart check, which is then turned on. Each item's
    // text is its full path, so Name and the log read "A/f" rather than "f".
    explicit LoggedTree(const std::string& paths) {
        tree.Initialise();
        tree.SetSmartCheck(true);
        std::stringstream in(paths);
        for (std::string path; std::getline(in, path, ',');) {
            TreeInsert insert;
            // A trailing '*' sets the has-children hint and is removed before the path is looked
            // up or stored.
            insert.hasChildrenHint = path.back() == '*';
            if (insert.hasChildrenHint) path.pop_back();
            const auto slash = path.rfind('/');
            insert.parent =
                slash == std::string::npos ? kTreeRoot : items.at(path.substr(0, slash));
            insert.text = path;
            items[path] = tree.InsertItemFull(insert);
        }
        // The handlers are attached after all insertions, so building the tree writes nothing to
        // the log.
        tree.OnCheckboxClicked([this](const CheckTreeNotify& n, bool tick) {
            Log("check:" + Name(n.item) + "=" + (tick ? "1" : "0"));
        });
        tree.OnItemExpanded([this](const CheckTreeNotify& n, bool open) {
            Log("exp:" + Name(n.item) + "=" + (open ? "1" : "0"));
        });
        // The label-click message value is written as digits, so expected logs contain its number
        // followed by ":path/flags".
        tree.OnLabelClick([this](int flags, TreeItem item) {
            Log(std::to_string(kLabelClickMessage) + ":" + Name(item) + "/" +
                std::to_string(flags));
        });
        tree.OnSelectionChanged([this](TreeItem item) { Log("sel:" + Name(item)); });
    }

    std::string Name(TreeItem item) const {
        return item == kNoItem ? "none" : tree.GetItemText(item);
    }
    // Entries are joined by single spaces, so a whole run compares as one string against the
    // case's log.
    void Log(const std::string& entry) { log += (log.empty() ? "" : " ") + entry; }

    // Actions have the form "verb:arg". A verb without an argument, such as "leave", gets an empty
    // arg.
    void Act(const std::string& action) {
        const auto colon = action.find(':');
        const std::string verb = action.substr(0, colon);
        const std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
        // A key or hit name missing from these tables throws through at instead of sending a
        // default value.
        static const std::map<std::string, TreeKey> keys = {{"space", TreeKey::Space},
                                                            {"right", TreeKey::Right},
                                                            {"left", TreeKey::Left},
                                                            {"down", TreeKey::Down},
                                                            {"up", TreeKey::Up},
                                                            {"+", TreeKey::NumpadAdd},
                                                            {"-", TreeKey::NumpadSubtract},
                                                            {"*", TreeKey::NumpadMultiply}};
        static const std::map<std::string, TreeHit> hits = {{"box", TreeHit::CheckBox},
                                                            {"label", TreeHit::Label},
                                                            {"icon", TreeHit::Icon},
                                                            {"indent", TreeHit::Indent},
                                                            {"button", TreeHit::Button}};
        if (verb == "key") {
            tree.KeyDown(keys.at(arg));
        } else if (verb == "leave") {
            tree.PointerLeft();
        } else if (verb == "right") {
            tree.RightClick(items.at(arg));
        } else if (verb == "expand") {
            tree.Expand(items.at(arg), ExpandAction::Expand);
        } else if (verb == "collapse") {
            tree.Expand(items.at(arg), ExpandAction::Collapse);
        } else if (verb.rfind("click-", 0) == 0) {
            // "click-" is six characters, so the rest of the verb names the hit part; "dbl-" below
            // is four.
            tree.LeftClick(items.at(arg), hits.at(verb.substr(6)));
        } else if (verb.rfind("dbl-", 0) == 0) {
            tree.DoubleClick(items.at(arg), hits.at(verb.substr(4)));
        } else {
            ADD_FAILURE() << "bad action " << action;
        }
    }

    CCheckTreeCtrl tree;
    std::map<std::string, TreeItem> items;
    std::string log;
};

struct InputCase {
    const char* name;
    const char* tree;
    bool readOnly;
    bool selectFollowsCheck;
    const char* selected;  // before the actions ("" for none)
    const char* actions;
    const char* log;
    // Tokens with '=' compare the full number after it, so two-digit hot images such as 10 are
    // allowed. A trailing '+' means open and '-' means closed.
    const char* states;  // "path=state image", "path+" open, "path-" closed
};

// Traces. In ClickOnPartlyTickedFolderTicksAll, A/f is hot and ticked first, which leaves A
// partly. Clicking A ticks A and all of its children, and the hot form moves to A, so A/f is back
// to plain 2. In StarOpensSubtreeAndShowsItem, '*' opens R/A and R/A/B and then opens R so R/A is
// visible, while R/C stays closed. In DownAndUpFollowVisibleOrder, down from closed A reaches B;
// after A is opened, up from B reaches A/f.
const InputCase kInputCases[] = {
    {"ClickOnBoxTicksSelectsAndGoesHot", "A,A/f", false, true, "", "click-box:A", "check:A=1 sel:A",
     "A=10 A/f=2"},
    {"HotFormEndsWhenPointerLeaves", "A,A/f", false, true, "", "click-box:A leave",
     "check:A=1 sel:A", "A=2"},
    {"ClickOnBoxWithoutSelectFollowsCheck", "A,A/f", false, false, "", "click-box:A/f",
     "check:A/f=1", "A=2 A/f=10"},
    {"ClickOnPartlyTickedFolderTicksAll", "A,A/f,A/g", false, true, "", "click-box:A/f click-box:A",
     "check:A/f=1 sel:A/f check:A=1 sel:A", "A=10 A/f=2 A/g=2"},
    {"ReadOnlyIgnoresBoxAndSpace", "A,A/f", true, true, "A", "click-box:A key:space", "",
     "A=1 A/f=1"},
    {"LabelClickSelectsThenSends1141", "A,A/f", false, true, "", "click-label:A/f",
     "sel:A/f 1141:A/f/4", "A/f=1"},
    {"IconClickOnlySelects", "A,A/f", false, true, "", "click-icon:A", "sel:A", "A=1"},
    {"RightClickSelects", "A,A/f", false, true, "", "right:A/f", "sel:A/f", ""},
    {"ButtonClickToggles", "A,A/f", false, true, "", "click-button:A click-button:A",
     "exp:A=1 exp:A=0", "A-"},
    {"DoubleClickOnFolderToggles", "A,A/f", false, true, "", "dbl-label:A dbl-box:A dbl-icon:A",
     "exp:A=1 exp:A=0 exp:A=1", "A+"},
    {"DoubleClickOnFileDoesNothing", "A,A/f", false, true, "", "dbl-label:A/f dbl-indent:A/f", "",
     "A-"},
    {"SpaceWithoutSelectionDoesNothing", "A,A/f", false, true, "", "key:space key:right", "",
     "A=1 A-"},
    {"SpaceTogglesSelectedItem", "A,A/f", false, true, "A/f", "key:space key:space",
     "check:A/f=1 check:A/f=0", "A=1"},
    {"RightOpensThenMovesToFirstChild", "A,A/f", false, true, "A", "key:right key:right",
     "exp:A=1 sel:A/f", "A+"},
    {"LeftClosesThenMovesToParent", "A,A/B,A/B/f", false, true, "A/B",
     "expand:A expand:A/B key:left key:left", "exp:A=1 exp:A/B=1 exp:A/B=0 sel:A", "A+ A/B-"},
    {"PlusAndMinusOpenAndClose", "A,A/f", false, true, "A", "key:+ key:+ key:-", "exp:A=1 exp:A=0",
     "A-"},
    {"StarOpensSubtreeAndShowsItem", "R,R/A,R/A/B,R/A/B/f,R/C,R/C/g", false, true, "R/A", "key:*",
     "exp:R/A=1 exp:R/A/B=1 exp:R=1", "R+ R/A+ R/A/B+ R/C-"},
    {"DownAndUpFollowVisibleOrder", "A,A/f,B", false, true, "A",
     "key:down expand:A key:up key:up key:down", "sel:B exp:A=1 sel:A/f sel:A sel:A/f", ""},
    {"ClosingMovesHiddenSelectionToFolder", "A,A/f", false, true, "A/f", "expand:A collapse:A",
     "exp:A=1 exp:A=0 sel:A", "A-"},
    {"ExpandOnChildlessItemIsIgnored", "A,A/f", false, true, "", "expand:A/f", "", "A/f-"},
    {"HintedItemOpensBeforeItHasChildren", "L*", false, true, "L", "key:right", "exp:L=1", "L+"},
};

void PrintTo(const InputCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckTreeInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(CheckTreeInput, LogAndStates) {
    const InputCase& c = GetParam();
    LoggedTree t(c.tree);
    t.tree.SetReadOnly(c.readOnly);
    t.tree.SetSelectFollowsCheck(c.selectFollowsCheck);
    // The starting selection is made before the log is cleared, so it never appears in the
    // expected log. This is also why ReadOnlyIgnoresBoxAndSpace expects an empty log.
    if (*c.selected) {
        ASSERT_TRUE(t.tree.SelectItem(t.items.at(c.selected)));
    }
    t.log.clear();
    std::stringstream actions(c.actions);
    for (std::string action; actions >> action;) t.Act(action);
    EXPECT_EQ(t.log, c.log);
    std::stringstream states(c.states);
    for (std::string token; states >> token;) {
        SCOPED_TRACE(token);
        const auto eq = token.find('=');
        if (eq != std::string::npos) {
            EXPECT_EQ(t.tree.GetStateImage(t.items.at(token.substr(0, eq))),
                      std::stoi(token.substr(eq + 1)));
        } else {
            // A token without '=' is a path followed by a single '+' or '-'.
            const TreeItem item = t.items.at(token.substr(0, token.size() - 1));
            EXPECT_EQ(t.tree.IsExpanded(item), token.back() == '+');
            if (token.back() == '+') {
                // An item that is open must also have been recorded as opened at least once.
                EXPECT_TRUE(t.tree.FindRecord(item)->everExpanded);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTreeInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CheckTreeNotify, BlockNamesControlAndItemAndIgnoredSetCheckIsSilent) {
    // The control id given here is expected back in every notification, alongside the control's
    // own address.
    CCheckTreeCtrl tree(1042);
    const TreeItem item = tree.InsertItem("f", 0, 0, kTreeRoot);
    int calls = 0;
    tree.OnCheckboxClicked([&](const CheckTreeNotify& n, bool tick) {
        ++calls;
        EXPECT_EQ(n.control, &tree);
        EXPECT_EQ(n.controlId, 1042);
        EXPECT_EQ(n.item, item);
        EXPECT_TRUE(tick);
    });
    tree.SetCheck(item, true);
    // The handler fires again even though the item was already ticked, so calls reaches 2.
    tree.SetCheck(item, true);  // unchanged, but still reported
    EXPECT_EQ(calls, 2);
    tree.SetCheckBoxes(false);
    // With check boxes off, SetCheck neither reports nor shows a box; the same holds for kNoItem,
    // and the state image stays 0.
    tree.SetCheck(item, true);
    tree.SetCheck(kNoItem, true);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tree.GetStateImage(item), 0);
}

TEST(CheckTreeExpand, ExpandAllOpensChildrenAHandlerAddsAndSurvivesDeletion) {
    CCheckTreeCtrl tree;
    TreeInsert lazy;
    lazy.text = "lazy";
    lazy.hasChildrenHint = true;
    const TreeItem top = tree.InsertItemFull(lazy);
    int opened = 0;
    // Lazy filling: opening an item gives it one hinted child, five levels deep.
    tree.OnItemExpanded([&](const CheckTreeNotify& n, bool open) {
        ++opened;
        if (open && opened < 5) {
            // lazy is reused for each insertion, so its parent is repointed on every call.
            lazy.parent = n.item;
            tree.InsertItemFull(lazy);
        }
    });
    tree.ExpandAll(top);
    EXPECT_EQ(opened, 5);
    EXPECT_EQ(tree.GetCount(), 5u);

    // A handler that deletes what is being opened ends the walk safely.
    tree.OnItemExpanded([&](const CheckTreeNotify& n, bool open) { tree.DeleteItem(n.item); });
    tree.Expand(top, ExpandAction::Collapse);
    EXPECT_EQ(tree.GetCount(), 0u);
    // lazy.parent still holds a deleted handle, which InsertItemFull would refuse, so the parent
    // is reset to the root.
    lazy.parent = kTreeRoot;
    const TreeItem again = tree.InsertItemFull(lazy);
    // Opening again deletes the item mid-walk; the walk must stop without touching it, leaving
    // nothing behind.
    tree.ExpandAll(again);
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST(CheckTreeExpand, CollapseResetDropsChildrenAndForgetsOpening) {
    CCheckTreeCtrl tree;
    tree.SetSmartCheck(true);
    const TreeItem folder = tree.InsertItem("d", 0, 0, kTreeRoot);
    const TreeItem file = tree.InsertItem("f", 0, 0, folder);
    tree.SetCheck(file, true);
    tree.Expand(folder, ExpandAction::Expand);
    // CollapseReset deletes the children and forgets both the open state and the fact that the
    // item was ever opened.
    tree.Expand(folder, ExpandAction::CollapseReset);
    EXPECT_EQ(tree.GetChildItem(folder), kNoItem);
    EXPECT_EQ(tree.FindRecord(file), nullptr);
    const CHECKTREEDATA* record = tree.FindRecord(folder);
    EXPECT_FALSE(record->expanded);
    EXPECT_FALSE(record->everExpanded);
    EXPECT_EQ(record->descendantCount, 0u);
    // Like deleting a ticked only child, dropping f leaves the folder with the tick it had
    // derived.
    EXPECT_TRUE(tree.GetCheck(folder));  // its only descendant was ticked
}

TEST(CheckTreeToolTip, WidthAndWhenATipShows) {
    struct {
        int control, parent, expected;
    } const widths[] = {{400, 1000, 300}, {267, 1000, 200}, {266, 1000, 500}, {0, 0, 0}};
    for (const auto& w : widths) {
        EXPECT_EQ(CCheckTreeCtrl::ToolTipMaxWidth(w.control, w.parent), w.expected) << w.control;
    }
    CCheckTreeCtrl tree;
    const TreeItem item = tree.InsertItem("a long name", 0, 0, kTreeRoot);
    tree.SetTextRightEdge(item, 98);
    // With the text's right edge at 98, a second argument of 100 wants a tip and 101 does not.
    EXPECT_FALSE(tree.WantsToolTip(item, 101));
    EXPECT_TRUE(tree.WantsToolTip(item, 100));
    bool suppress = true;
    // A handler that returns true suppresses the tip even where one would otherwise show.
    tree.OnDisplayToolTip([&](const CheckTreeNotify& n) { return n.item == item && suppress; });
    EXPECT_FALSE(tree.WantsToolTip(item, 100));
    // With tool tips off, no tip is wanted, even though the handler no longer suppresses.
    tree.SetToolTips(false);
    suppress = false;
    EXPECT_FALSE(tree.WantsToolTip(item, 100));
}

}  // namespace
}  // namespace tarnwick
