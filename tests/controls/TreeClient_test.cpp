// A small client in the shape of a file-system parser: it links its records
// and fills the tree through the tree and icon interfaces only, on a worker
// thread, the way the scan workers do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "controls/CheckTreeCtrl.h"
#include "controls/UseShGetFileInfo.h"
#include "core/TreeCtrl.h"

namespace tarnwick {
namespace {

// A record as the parser keeps it. parent is an index into the same vector. firstChild and
// nextSibling start at -1 and are filled in by LinkTree, and -1 ends each chain.
struct FakeEntry {
    std::string name;
    bool folder = false;
    bool deleted = false;
    int parent = 0;  // index 0 stands for the root
    int firstChild = -1;
    int nextSibling = -1;
};

// Placeholder child text that FillChildren puts under folders that have children. FillOnDemand
// recognises it by this text and deletes it.
const char* const kMarker = "..DUMY..";

class FakeParser {
  public:
    explicit FakeParser(std::vector<FakeEntry> entries) : entries_(std::move(entries)) {}

    // Must run once, before any fill. It walks the entries from last to first, and pushing each
    // onto the front of its parent's chain leaves siblings in index order: for DOCS the chain
    // becomes 2, then 3, then 4. Entry 0 is skipped because it has no parent of its own.
    void LinkTree() {
        for (int i = static_cast<int>(entries_.size()) - 1; i >= 1; --i) {
            FakeEntry& parent = entries_[entries_[i].parent];
            entries_[i].nextSibling = parent.firstChild;
            parent.firstChild = i;
        }
    }

    // The top item and the first level, with markers under folders that have children.
    TreeItem CreateTree(TreeCtrl& tree, IconLookup& icons) {
        const int folderIcon = icons.GetFolderIconIndex();
        // Entry 0 is never inserted itself: ROOT stands for it, and the first level comes from
        // entry 0's chain.
        const TreeItem top = tree.InsertItem("ROOT", folderIcon, folderIcon, kTreeRoot);
        FillChildren(tree, icons, top, 0);
        return top;
    }

    // What the page does when a folder is opened.
    void FillOnDemand(TreeCtrl& tree, IconLookup& icons, TreeItem item) {
        const TreeItem first = tree.GetChildItem(item);
        // FillChildren only ever puts the marker as the sole child of a folder, so checking the
        // first child is enough. A real first child is left in place.
        if (first != kNoItem && tree.GetItemText(first) == kMarker) tree.DeleteItem(first);
        // The item's data is the entry index that FillChildren stored, and it picks which chain to
        // add.
        FillChildren(tree, icons, item, static_cast<int>(tree.GetItemData(item)));
    }

  private:
    void FillChildren(TreeCtrl& tree, IconLookup& icons, TreeItem item, int entry) {
        for (int c = entries_[entry].firstChild; c != -1; c = entries_[c].nextSibling) {
            const FakeEntry& e = entries_[c];
            // Any folder gets the folder icon; files are looked up by name.
            const int icon = e.folder ? icons.GetFolderIconIndex() : icons.GetFileIconIndex(e.name);
            TreeInsert insert;
            insert.parent = item;
            insert.text = e.name;
            insert.image = insert.selectedImage = icon;
            // The entry index, read back by FillOnDemand and checked by the test (DOCS is 1,
            // PIC.JPG is 6).
            insert.data = c;
            const TreeItem child = tree.InsertItemFull(insert);
            if (e.deleted) tree.MarkItemRed(child);
            // Only folders whose chain is not empty get a marker, so EMPTY shows no children.
            if (e.folder && e.firstChild != -1) tree.InsertItem(kMarker, 1, 1, child);
        }
    }

    std::vector<FakeEntry> entries_;
};

// Entry 0 is the placeholder root. By the parent indices the tree is DOCS (a.txt, old.doc, SUB
// (x.bin)), PIC.JPG and EMPTY, with old.doc and PIC.JPG marked deleted.
std::vector<FakeEntry> Volume() {
    return {
        {"DUMMY ENTRY", true, false, 0},  // 0
        {"DOCS", true, false, 0},         // 1
        {"a.txt", false, false, 1},       // 2
        {"old.doc", false, true, 1},      // 3
        {"SUB", true, false, 1},          // 4
        {"x.bin", false, false, 4},       // 5
        {"PIC.JPG", false, true, 0},      // 6
        {"EMPTY", true, false, 0},        // 7
    };
}

// Joins the child texts with commas; an item without children gives "".
std::string Children(const CCheckTreeCtrl& tree, TreeItem item) {
    std::string out;
    for (TreeItem c = tree.GetChildItem(item); c != kNoItem; c = tree.GetNextSiblingItem(c)) {
        out += (out.empty() ? "" : ",") + tree.GetItemText(c);
    }
    return out;
}

TEST(TreeClient, ParserFillsThroughTheInterfaceFromAWorker) {
    CCheckTreeCtrl tree(1042);
    tree.Initialise();
    tree.SetSmartCheck(true);
    tree.SetToolTips(false);
    CUseShGetFileInfo icons;
    FakeParser parser(Volume());
    TreeItem top = kNoItem;
    // The worker writes top and the tree; join makes those writes visible before the checks read
    // them.
    std::thread worker([&] {
        parser.LinkTree();
        top = parser.CreateTree(tree, icons);
    });
    worker.join();

    ASSERT_NE(top, kNoItem);
    EXPECT_EQ(Children(tree, top), "DOCS,PIC.JPG,EMPTY");
    const TreeItem docs = tree.GetChildItem(top);
    const TreeItem pic = tree.GetNextSiblingItem(docs);
    EXPECT_EQ(Children(tree, docs), kMarker);
    EXPECT_EQ(Children(tree, tree.GetNextSiblingItem(pic)), "");
    EXPECT_EQ(tree.GetItemData(docs), 1);
    EXPECT_EQ(tree.GetItemData(pic), 6);
    EXPECT_EQ(tree.GetItemImage(docs), icons.GetFolderIconIndex());
    // PIC.JPG and x.jpg share one index because file icons are keyed by extension, whatever its
    // case.
    EXPECT_EQ(tree.GetItemImage(pic), icons.GetFileIconIndex("x.jpg"));
    EXPECT_EQ(tree.GetItemTextColour(pic), kRedTextColour);
    EXPECT_EQ(tree.GetItemTextColour(docs), -1);

    // Ticking a folder ticks its marker; replacing the marker keeps the
    // folder ticked until unticked children arrive.
    TreeCtrl& client = tree;
    // With smart check on, ticking DOCS also ticks its marker child.
    client.SetCheck(docs, true);
    EXPECT_TRUE(client.GetCheck(client.GetChildItem(docs)));
    client.DeleteItem(client.GetChildItem(docs));
    EXPECT_TRUE(client.GetCheck(docs));
    // Removing the marker leaves DOCS ticked, with no descendants recorded.
    EXPECT_EQ(tree.FindRecord(docs)->descendantCount, 0u);
    parser.FillOnDemand(tree, icons, docs);
    EXPECT_EQ(Children(tree, docs), "a.txt,old.doc,SUB");
    EXPECT_EQ(Children(tree, tree.GetChildItem(docs)), "");
    // The three new children arrive unticked, and that unticks DOCS.
    EXPECT_FALSE(tree.GetCheck(docs));
    EXPECT_EQ(tree.GetItemTextColour(tree.GetNextSiblingItem(tree.GetChildItem(docs))),
              kRedTextColour);
    // Ticking again reaches the new children and the marker that the fill put under SUB.
    tree.SetCheck(docs, true);
    EXPECT_EQ(client.CountChecked(), 5);  // DOCS, its three children and SUB's marker
    // PIC.JPG and EMPTY stay unticked, so the top shows the partly-ticked state.
    EXPECT_EQ(tree.GetStateImage(top), kStatePartly);
}

}  // namespace
}  // namespace tarnwick
