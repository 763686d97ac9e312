// The page reporter: what a worker reports reaches the user-interface thread
// in order, a message box holds the worker until it is answered, and closing
// the reporter releases a waiting worker and silences what is still queued.
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <thread>

#include "app/QtReporter.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

class ReporterTest : public QObject {
    Q_OBJECT

  private slots:
    void workerReportsArriveOnTheUiThreadInOrder() {
        QWidget page;
        QtReporter reporter(&page);
        QStringList seen;
        bool allOnUiThread = true;
        auto note = [&](const QString& what) {
            allOnUiThread = allOnUiThread && QThread::currentThread() == page.thread();
            seen << what;
        };
        reporter.onRange = [&](std::int64_t lo, std::int64_t hi) {
            note(QString("range %1-%2").arg(lo).arg(hi));
        };
        reporter.onPosition = [&](std::int64_t pos) { note(QString("pos %1").arg(pos)); };
        reporter.onStatus = [&](const QString& text) { note("status " + text); };
        std::thread worker([&] {
            reporter.SetProgressRange(0, 1000);
            reporter.SetStatus("Scanning partition.....");
            reporter.SetProgressPos(500);
        });
        worker.join();
        QVERIFY(seen.isEmpty());  // nothing runs on the worker
        QCoreApplication::processEvents();
        QCOMPARE(seen, QStringList({"range 0-1000", "status Scanning partition.....", "pos 500"}));
        QVERIFY(allOnUiThread);
    }

    void messageBoxHoldsTheWorkerUntilAnswered_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }

    void messageBoxHoldsTheWorkerUntilAnswered() {
        QFETCH(bool, answer);
        BoxRecorder boxes;
        boxes.answers = {answer};
        QWidget page;
        QtReporter reporter(&page);
        std::atomic<bool> done{false};
        bool reply = !answer;
        std::thread worker([&] {
            reporter.MessageBox("populated partitions....");
            reply = reporter.AskYesNo("Go on?");
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        worker.join();
        QCOMPARE(boxes.Texts(), QStringList({"populated partitions....", "Go on?"}));
        QCOMPARE(boxes.boxes[1].kind, BoxKind::Question);
        QCOMPARE(reply, answer);
    }

    // A page that goes away closes its reporter: a worker waiting on a box is
    // released without an answer, and nothing queued shows afterwards.
    void closeReleasesAWaitingWorker() {
        BoxRecorder boxes;
        QWidget page;
        QtReporter reporter(&page);
        QString status;
        reporter.onStatus = [&](const QString& text) { status = text; };
        bool reply = true;
        std::thread worker([&] {
            reporter.SetStatus("Scanned Partitions");
            reply = reporter.AskYesNo("Go on?");
        });
        reporter.Close();  // no events processed: the worker is waiting or has not asked yet
        worker.join();
        QVERIFY(!reply);
        QCoreApplication::processEvents();
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(status.isEmpty());
        // After Close nothing more is forwarded, even on the user-interface thread's queue.
        std::thread late([&] { reporter.SetStatus("late"); });
        late.join();
        QCoreApplication::processEvents();
        QVERIFY(status.isEmpty());
    }
};

QTEST_MAIN(ReporterTest)
#include "Reporter.moc"
