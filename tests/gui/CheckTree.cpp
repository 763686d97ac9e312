// The check tree view: clicks on check boxes, labels and expand buttons, the
// keyboard, and per-item text colours, driven through real input events.
#include <QImage>
#include <QTest>

#include "app/UiHooks.h"
#include "controls/CheckTreeCtrl.h"
#include "controls/qt/CheckTreeView.h"
#include "controls/qt/QtIconLookup.h"

using namespace tarnwick;

namespace {

// ROOT
//   Documents        (folder)
//     Tom & Jerry.txt
//     report.txt     (deleted: red)
//   Photos           (folder)
//     holiday.jpg
struct SampleTree {
    // Supplies the icon index stored with each item; the view later draws those indices through a
    // QtIconLookup built over this same object, so it has to outlive both the lookup and the view.
    CUseShGetFileInfo icons;
    CCheckTreeCtrl model;
    // Handles kept so that each test can click or query an item directly, without searching the
    // tree by its text.
    TreeItem root, documents, tom, report, photos, holiday;

    // Builds the six-item sample tree. ROOT is the only item expanded, so Documents and Photos
    // start closed; a test that needs their children shown opens them first.
    SampleTree() {
        model.Initialise();
        // The tests below expect ticks to spread: ticking a folder ticks its files, and a folder
        // with some files cleared reads as partly checked.
        model.SetSmartCheck(true);
        const int folder = icons.GetFolderIconIndex();
        const int text = icons.GetFileIconIndex("a.txt");
        root = model.InsertItem("ROOT", folder, folder, kTreeRoot);
        documents = model.InsertItem("Documents", folder, folder, root);
        tom = model.InsertItem("Tom & Jerry.txt", text, text, documents);
        report = model.InsertItem("report.txt", text, text, documents);
        // The only red item; deletedEntriesAreRed measures this row against the uncoloured ones.
        model.MarkItemRed(report);
        photos = model.InsertItem("Photos", folder, folder, root);
        const int jpeg = icons.GetFileIconIndex("holiday.jpg");
        holiday = model.InsertItem("holiday.jpg", jpeg, jpeg, photos);
        model.Expand(root, ExpandAction::Expand);
    }
};

}  // namespace

class CheckTreeTest : public QObject {
    Q_OBJECT

  private:
    // Rebuilt for every test by init, so the checks, expansions and selection from one test never
    // reach the next.
    std::unique_ptr<SampleTree> tree_;
    std::unique_ptr<CheckTreeView> view_;
    std::unique_ptr<QtIconLookup> icons_;

    // Refresh comes first so that PartRect measures the layout after any model change made just
    // before. QVERIFY2 here returns only from this helper: the failure is recorded, but the
    // calling test goes on.
    void Press(TreeItem item, TreeHit part, bool twice = false) {
        view_->Refresh();
        QRect rect = view_->PartRect(item, part);
        QVERIFY2(!rect.isNull(), "the part is not shown");
        if (twice)
            QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, rect.center());
        else
            QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, rect.center());
    }

  private slots:
    // The 320 by 240 size leaves room for every row of the sample tree, so PartRect finds each
    // part that is shown.
    void init() {
        tree_ = std::make_unique<SampleTree>();
        view_ = std::make_unique<CheckTreeView>(tree_->model);
        icons_ = std::make_unique<QtIconLookup>(tree_->icons);
        view_->SetIconSource([this](int index) { return icons_->Icon(index); });
        view_->resize(320, 240);
        view_->show();
    }
    // Torn down in the reverse order of init: the view draws from the model and through the icon
    // lookup, and the lookup wraps the tree's icon source.
    void cleanup() {
        view_.reset();
        icons_.reset();
        tree_.reset();
    }

    // Documents is still closed here, so the click ticks files that are not on screen.
    void clickOnCheckBoxTicksTheSubtreeAndSelects() {
        CCheckTreeCtrl& model = tree_->model;
        Press(tree_->documents, TreeHit::CheckBox);
        QVERIFY(model.GetCheck(tree_->documents));
        // Opened only after the tick, so the checks below show that the files were ticked while
        // they were hidden.
        model.Expand(tree_->documents, ExpandAction::Expand);
        QVERIFY(model.GetCheck(tree_->tom));
        QVERIFY(model.GetCheck(tree_->report));
        // The hot bit is masked off so that only the check state of ROOT is compared.
        QCOMPARE(model.GetStateImage(tree_->root) & ~kStateHot, kStatePartly);
        QCOMPARE(model.GetSelectedItem(), tree_->documents);
        QCOMPARE(model.GetHotItem(), tree_->documents);

        // Clearing one file makes its folder partly checked.
        Press(tree_->tom, TreeHit::CheckBox);
        QVERIFY(!model.GetCheck(tree_->tom));
        QCOMPARE(model.GetStateImage(tree_->documents), kStatePartly);
        Press(tree_->tom, TreeHit::CheckBox);
        QCOMPARE(model.GetStateImage(tree_->documents), kStateChecked);
    }

    // Each row names the part of Documents to click and whether the label callback should fire.
    void labelClickNotifiesOnlyOnTheLabel_data() {
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("notified");
        QTest::newRow("label") << int(TreeHit::Label) << true;
        QTest::newRow("check box") << int(TreeHit::CheckBox) << false;
        QTest::newRow("expand button") << int(TreeHit::Button) << false;
    }

    void labelClickNotifiesOnlyOnTheLabel() {
        QFETCH(int, part);
        QFETCH(bool, notified);
        QList<QPair<int, TreeItem>> clicks;
        tree_->model.OnLabelClick([&](int flags, TreeItem item) { clicks.append({flags, item}); });
        Press(tree_->documents, static_cast<TreeHit>(part));
        QCOMPARE(clicks.isEmpty(), !notified);
        if (notified) {
            QCOMPARE(clicks[0].first, kLabelHitFlags);
            QCOMPARE(clicks[0].second, tree_->documents);
            // A label click only notifies; it must leave the item's tick alone.
            QVERIFY(!tree_->model.GetCheck(tree_->documents));
        }
    }

    // Photos starts closed because SampleTree expands only ROOT.
    void expandButtonAndDoubleClickToggleAFolder() {
        CCheckTreeCtrl& model = tree_->model;
        QVERIFY(!model.IsExpanded(tree_->photos));
        Press(tree_->photos, TreeHit::Button);
        QVERIFY(model.IsExpanded(tree_->photos));
        QVERIFY(!view_->PartRect(tree_->holiday, TreeHit::Label).isNull());
        // A double click on the label closes it again, and the hidden child then has no label
        // rect.
        Press(tree_->photos, TreeHit::Label, true);
        QVERIFY(!model.IsExpanded(tree_->photos));
        QVERIFY(view_->PartRect(tree_->holiday, TreeHit::Label).isNull());
        // A file has nothing to open.
        model.Expand(tree_->documents, ExpandAction::Expand);
        Press(tree_->tom, TreeHit::Label, true);
        QVERIFY(!model.IsExpanded(tree_->tom));
    }

    // Each row gives the start item, the key, whether the keypad modifier is sent, and the
    // expected selection, Documents expansion and Documents tick.
    void keyboard_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("documentsOpen");
        QTest::addColumn<bool>("documentsTicked");
        QTest::newRow("Down") << "Documents" << int(Qt::Key_Down) << false << "Photos" << false
                              << false;
        QTest::newRow("Up") << "Documents" << int(Qt::Key_Up) << false << "ROOT" << false << false;
        QTest::newRow("Right opens")
            << "Documents" << int(Qt::Key_Right) << false << "Documents" << true << false;
        QTest::newRow("Space ticks")
            << "Documents" << int(Qt::Key_Space) << false << "Documents" << false << true;
        QTest::newRow("keypad + opens")
            << "Documents" << int(Qt::Key_Plus) << true << "Documents" << true << false;
        QTest::newRow("plain + does nothing")
            << "Documents" << int(Qt::Key_Plus) << false << "Documents" << false << false;
        // Opening everything from ROOT also opens Documents, which is why documentsOpen is true
        // for this row.
        QTest::newRow("keypad * opens all")
            << "ROOT" << int(Qt::Key_Asterisk) << true << "ROOT" << true << false;
        QTest::newRow("Left goes to parent")
            << "Documents" << int(Qt::Key_Left) << false << "ROOT" << false << false;
    }

    void keyboard() {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(QString, selected);
        QFETCH(bool, documentsOpen);
        QFETCH(bool, documentsTicked);
        CCheckTreeCtrl& model = tree_->model;
        // The data rows use only ROOT and Documents as the start item.
        model.SelectItem(start == "ROOT" ? tree_->root : tree_->documents);
        view_->Refresh();
        view_->setFocus();
        QTest::keyClick(view_.get(), static_cast<Qt::Key>(key),
                        keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(QString::fromStdString(model.GetItemText(model.GetSelectedItem())), selected);
        QCOMPARE(model.IsExpanded(tree_->documents), documentsOpen);
        QCOMPARE(model.GetCheck(tree_->documents), documentsTicked);
    }

    void leftClosesAnOpenFolderAndSpaceWithoutSelectionDoesNothing() {
        CCheckTreeCtrl& model = tree_->model;
        model.SelectItem(tree_->documents);
        model.Expand(tree_->documents, ExpandAction::Expand);
        view_->Refresh();
        QTest::keyClick(view_.get(), Qt::Key_Left);
        QVERIFY(!model.IsExpanded(tree_->documents));
        QCOMPARE(model.GetSelectedItem(), tree_->documents);

        // A fresh tree with nothing selected, so Space has no item to tick.
        SampleTree fresh;
        CheckTreeView view(fresh.model);
        view.show();
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(fresh.model.CountChecked(), 0);
    }

    // Both the mouse path and the keyboard path are tried, and neither may add a tick.
    void readOnlyRefusesTicks() {
        tree_->model.SetReadOnly(true);
        Press(tree_->documents, TreeHit::CheckBox);
        tree_->model.SelectItem(tree_->documents);
        QTest::keyClick(view_.get(), Qt::Key_Space);
        QCOMPARE(tree_->model.CountChecked(), 0);
    }

    // A deleted entry is drawn in red; the other texts are not.
    void deletedEntriesAreRed() {
        tree_->model.Expand(tree_->documents, ExpandAction::Expand);
        // Ticking one file puts partly checked folders into the picture, so a check state drawn in
        // colour cannot be mistaken for red text.
        tree_->model.SetCheck(tree_->tom, true);  // partly checked folders in the picture
        // The selection is put on holiday.jpg, away from the rows that are measured, so its
        // highlight does not colour them.
        tree_->model.SelectItem(tree_->holiday);
        view_->Refresh();
        QImage image = view_->viewport()->grab().toImage();
        // Counts strongly red pixels inside an item's label. For example, (200, 40, 40) counts,
        // while grey (160, 160, 160) fails on green and blue and does not.
        auto redPixels = [&](TreeItem item) {
            QRect label = view_->PartRect(item, TreeHit::Label);
            int count = 0;
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right() && x < image.width(); ++x) {
                    QColor c = image.pixelColor(x, y);
                    if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++count;
                }
            return count;
        };
        QVERIFY(redPixels(tree_->report) > 5);
        // Taken after the red check has passed, so the saved picture shows the state being tested.
        SaveScreenshot(view_.get(), "view-CheckTreeView");
        QCOMPARE(redPixels(tree_->tom), 0);
        QCOMPARE(redPixels(tree_->documents), 0);
    }
};

QTEST_MAIN(CheckTreeTest)
#include "CheckTree.moc"
