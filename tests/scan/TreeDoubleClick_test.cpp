// A double click on a folder of the result tree, and the size line of a save.
#include "scan/TreeDoubleClick.h"

#include <gtest/gtest.h>

#include "controls/CheckTreeCtrl.h"
#include "core/IconLookup.h"
#include "scan/SaveProcedure.h"
#include "tests/scan/FakeScanner.h"

namespace tarnwick {
namespace {

using test::FakeScanner;

// The icon index used for folders, handed to DoubleClickFolder as its last argument in every test.
constexpr int kFolderIcon = 7;

// Fixed icons: 7 for any folder and 3 for any file, whatever its name or state.
class FolderIcons : public IconLookup {
  public:
    int GetFolderIconIndex() override { return kFolderIcon; }
    int GetFileIconIndex(const std::string&, bool) override { return 3; }
};

// Child texts in sibling order; an empty result when the item has no children.
std::vector<std::string> Texts(const CCheckTreeCtrl& tree, TreeItem parent) {
    std::vector<std::string> texts;
    for (TreeItem item = tree.GetChildItem(parent); item != kNoItem;
         item = tree.GetNextSiblingItem(item))
        texts.push_back(tree.GetItemText(item));
    return texts;
}

// ROOT: Pictures/{a.jpg, Old/{b.jpg}, c.txt}, Empty/, notes.txt
struct Sample {
    // Only the three top-level entries are inserted, and without FinishTree, so no item holds a
    // lazy marker. Old and b.jpg are deleted.
    Sample() {
        pictures = fs.Add(0, "Pictures", true);
        fs.Add(pictures, "a.jpg", false);
        EntryKey old = fs.Add(pictures, "Old", true, true);
        fs.Add(old, "b.jpg", false, true);
        fs.Add(pictures, "c.txt", false);
        empty = fs.Add(0, "Empty", true);
        notes = fs.Add(0, "notes.txt", false);
        root = tree.InsertItem("ROOT", kFolderIcon, kFolderIcon, kTreeRoot);
        tree.SetItemData(root, kNoEntry);
        // Children(0) keeps Add order, so items matches the order noted on the field below.
        for (EntryKey top : fs.Children(0))
            items.push_back(InsertEntryItem(tree, &icons, fs, root, top, false));
    }
    FakeScanner fs;
    FolderIcons icons;
    CCheckTreeCtrl tree;
    EntryKey pictures = 0, empty = 0, notes = 0;
    TreeItem root = kNoItem;
    std::vector<TreeItem> items;  // Pictures, Empty, notes.txt
};

// A double click on Pictures inserts its children and then fills each subfolder one level further.
// It returns rows only for file children, each carrying its tree item and no size text.
TEST(DoubleClickFolder, FillsTwoLevelsAndListsTheFileItems) {
    Sample s;
    auto rows = DoubleClickFolder(s.tree, &s.icons, s.fs, s.items[0], kFolderIcon);
    ASSERT_TRUE(rows);
    EXPECT_EQ(Texts(s.tree, s.items[0]), (std::vector<std::string>{"a.jpg", "Old", "c.txt"}));
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].text, "a.jpg");
    EXPECT_EQ((*rows)[1].text, "c.txt");
    // c.txt's row points at the third child item, after a.jpg and Old.
    EXPECT_EQ((*rows)[1].item, s.tree.GetNextSiblingItem(
                                   s.tree.GetNextSiblingItem(s.tree.GetChildItem(s.items[0]))));
    EXPECT_TRUE((*rows)[0].columns.size.empty());  // names only
    // The subfolder was filled one level further, opened and closed again,
    // with no red on the way.
    TreeItem old = s.tree.GetNextSiblingItem(s.tree.GetChildItem(s.items[0]));
    EXPECT_EQ(Texts(s.tree, old), std::vector<std::string>{"b.jpg"});
    EXPECT_FALSE(s.tree.IsExpanded(old));
    // A colour of -1 means none was set, so the deleted b.jpg is not red.
    EXPECT_EQ(s.tree.GetItemTextColour(s.tree.GetChildItem(old)), -1);
}

// After FinishTree, Pictures holds only the marker. The double click then returns an empty list,
// not none, and leaves the marker for the expand to replace.
TEST(DoubleClickFolder, AFolderWithAMarkerIsLeftToTheOpening) {
    Sample s;
    FinishTree(s.tree, s.fs, s.root);
    auto rows = DoubleClickFolder(s.tree, &s.icons, s.fs, s.items[0], kFolderIcon);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());  // the marker is no file
    EXPECT_EQ(Texts(s.tree, s.items[0]), std::vector<std::string>{kLazyMarkerText});
}

// A file, an empty folder and the top item each give no list. The count stays 4, the root and its
// three children, so nothing was inserted.
TEST(DoubleClickFolder, FilesEmptyFoldersAndTheTopItemLeaveTheListAlone) {
    Sample s;
    EXPECT_FALSE(DoubleClickFolder(s.tree, &s.icons, s.fs, s.items[1], kFolderIcon));
    EXPECT_FALSE(DoubleClickFolder(s.tree, &s.icons, s.fs, s.items[2], kFolderIcon));
    EXPECT_FALSE(DoubleClickFolder(s.tree, &s.icons, s.fs, s.root, kFolderIcon));
    EXPECT_EQ(s.tree.GetCount(), 4u);
}

// The callback gets a size line before each file and an empty line after it. Sizes are whole
// kilobytes of 1024, rounded down: 5000 bytes give 4 and 10 bytes give 0. Files come in Add order.
TEST(SaveFolder, SizeLineBeforeAndAfterEachFile) {
    FakeScanner fs;
    EntryKey folder = fs.Add(0, "F", true);
    fs.Add(folder, "big.bin", false, false, std::vector<std::uint8_t>(5000, 1));
    fs.Add(folder, "tiny.txt", false, false, std::vector<std::uint8_t>(10, 2));
    test::TempDir out;
    std::vector<std::string> lines;
    ScanContext context;
    SaveSummary summary = SaveFolder(fs, 0, out.path(), context,
                                     [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(summary.written, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{"File size: 4 kb", "", "File size: 0 kb", ""}));
}

}  // namespace
}  // namespace tarnwick
