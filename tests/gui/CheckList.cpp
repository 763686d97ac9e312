// The check list view over the check list model: the tick-all header box,
// row ticks by click, and which clicks the list hears about.
#include <QHeaderView>
#include <QTest>

#include "controls/CheckListCtrl.h"
#include "controls/qt/CheckListView.h"

using namespace tarnwick;

namespace {

struct Click {
    int row;
    bool onCheckBox;
    bool tick;
};

}  // namespace

class CheckListTest : public QObject {
    Q_OBJECT

  private:
    CCheckListCtrl list_;
    std::unique_ptr<CheckListView> view_;
    QList<Click> clicks_;

    void ClickHeader(int section) {
        QHeaderView* header = view_->header();
        QPoint at(header->sectionViewportPosition(section) + 8, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // On the row's box (at the left of its first column) or on its text.
    void ClickRow(int row, bool onBox) {
        QRect cell = view_->visualRect(view_->model()->index(row, onBox ? 0 : 1));
        QPoint at = onBox ? QPoint(cell.left() + 10, cell.center().y()) : cell.center();
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, at);
    }

  private slots:
    void init() {
        list_.DeleteAllItems();
        list_.InsertColumn(0, "Name", 160);
        list_.InsertColumn(1, "Size", 80);
        list_.InitCheckHeader();
        clicks_.clear();
        list_.OnRowClick([this](int row, bool box, bool tick) {
            clicks_.append({row, box, tick});
        });
    }
    void cleanup() { view_.reset(); }

    void emptyListHeaderToggles() {
        view_ = std::make_unique<CheckListView>(list_);
        view_->show();
        const int before = list_.GetHeaderCheck();
        ClickHeader(0);
        QVERIFY(list_.GetHeaderCheck() != before);
        ClickHeader(1);  // other columns do nothing
        QVERIFY(list_.GetHeaderCheck() != before);
        QVERIFY(clicks_.isEmpty());
    }

    void headerTicksEveryRowWithoutRowNotifications() {
        for (const char* name : {"a.txt", "b.jpg", "c.bin"}) {
            int row = list_.InsertItem(-1, name);
            list_.SetItemText(row, 1, "1 KB");
        }
        view_ = std::make_unique<CheckListView>(list_);
        view_->show();
        QCOMPARE(list_.GetHeaderCheck(), kHeaderUnchecked);
        ClickHeader(0);
        QCOMPARE(list_.GetHeaderCheck(), kHeaderChecked);
        for (int row = 0; row < 3; ++row) {
            QVERIFY(list_.GetCheck(row));
            QCOMPARE(view_->model()->index(row, 0).data(Qt::CheckStateRole).toInt(),
                     int(Qt::Checked));
        }
        ClickHeader(0);
        for (int row = 0; row < 3; ++row) QVERIFY(!list_.GetCheck(row));
        QVERIFY(clicks_.isEmpty());
    }

    // A click on a box toggles it and is reported as a box click; a click on
    // the text is reported as a plain row click; the header box follows.
    void rowClicks() {
        for (const char* name : {"a", "b", "c"}) list_.InsertItem(-1, name);
        list_.SetAllChecks(true);
        view_ = std::make_unique<CheckListView>(list_);
        view_->show();
        QCOMPARE(list_.GetHeaderCheck(), kHeaderChecked);
        ClickRow(1, true);
        QVERIFY(!list_.GetCheck(1));
        QCOMPARE(list_.GetHeaderCheck(), kHeaderUnchecked);
        ClickRow(2, false);
        QVERIFY(list_.GetCheck(2));
        QCOMPARE(clicks_.size(), 2);
        QCOMPARE(clicks_[0].row, 1);
        QVERIFY(clicks_[0].onCheckBox);
        QVERIFY(!clicks_[0].tick);
        QCOMPARE(clicks_[1].row, 2);
        QVERIFY(!clicks_[1].onCheckBox);
        ClickRow(1, true);
        QCOMPARE(list_.GetHeaderCheck(), kHeaderChecked);
        QCOMPARE(view_->model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
    }
};

QTEST_MAIN(CheckListTest)
#include "CheckList.moc"
