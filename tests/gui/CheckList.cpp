// The check list with its tick-all header box.
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "controls/qt/CheckListView.h"

using namespace tarnwick;

class CheckListTest : public QObject {
    Q_OBJECT

  private:
    static void ClickHeader(CheckListView& list, int section) {
        QHeaderView* header = list.header();
        QPoint at(header->sectionViewportPosition(section) + 8, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

  private slots:
    void emptyListHeaderToggles() {
        CheckListView list;
        list.setColumnCount(2);
        list.show();
        QVERIFY(list.InitCheckHeader());
        QVERIFY(list.InitCheckHeader());  // a second call changes nothing
        const bool before = list.HeaderChecked();
        ClickHeader(list, 0);
        QCOMPARE(list.HeaderChecked(), !before);
        ClickHeader(list, 1);  // other columns do nothing
        QCOMPARE(list.HeaderChecked(), !before);
        QCOMPARE(list.topLevelItemCount(), 0);
    }

    void headerTicksEveryRowWithoutRowNotifications() {
        CheckListView list;
        list.setColumnCount(2);
        list.InitCheckHeader();
        for (const char* name : {"a.txt", "b.jpg", "c.bin"}) list.AddRow({name, "1 KB"});
        list.show();
        QVERIFY(!list.HeaderChecked());
        QSignalSpy rows(&list, &CheckListView::RowCheckChanged);
        ClickHeader(list, 0);
        QVERIFY(list.HeaderChecked());
        for (int i = 0; i < 3; ++i) QCOMPARE(list.topLevelItem(i)->checkState(0), Qt::Checked);
        ClickHeader(list, 0);
        for (int i = 0; i < 3; ++i) QCOMPARE(list.topLevelItem(i)->checkState(0), Qt::Unchecked);
        QCOMPARE(rows.count(), 0);
    }

    // The header follows the rows: one clear row clears it, ticking it back sets it.
    void headerFollowsTheRows() {
        CheckListView list;
        list.setColumnCount(1);
        list.InitCheckHeader();
        for (const char* name : {"a", "b", "c"}) list.AddRow({name});
        list.show();
        ClickHeader(list, 0);
        QSignalSpy rows(&list, &CheckListView::RowCheckChanged);
        QTreeWidgetItem* second = list.topLevelItem(1);
        QRect box = list.visualItemRect(second);
        // A click on the row's check box, at the left of its first column.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          QPoint(box.left() + 10, box.center().y()));
        QVERIFY(!list.HeaderChecked());
        QVERIFY(rows.count() >= 1);
        QCOMPARE(rows.last().at(0).toInt(), 1);
        QCOMPARE(rows.last().at(1).toBool(), false);
        second->setCheckState(0, Qt::Checked);
        QVERIFY(list.HeaderChecked());
        // A new clear row clears the header again.
        list.AddRow({"d"});
        QVERIFY(!list.HeaderChecked());
    }
};

QTEST_MAIN(CheckListTest)
#include "CheckList.moc"
