// ProgressForm and the worker protocol, driven through fake workers and the modal-box driver.
#include "FakeWorker.h"
#include "IdsTextWalker.h"
#include "ModalDriver.h"
#include "ProgressForm.h"
#include "StyleSheet.h"
#include "WorkerRun.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>

using Kind = FakeWorker::Kind;
// Registers the step list with the meta-type system, which QTest::addColumn and QFETCH need before
// a column can hold a value of this type.
Q_DECLARE_METATYPE(QList<FakeWorker::Step>)

namespace {

// Replays the steps onto the worker in list order, one FakeWorker call per step, and returns the
// same worker so a caller can chain further calls on it.
FakeWorker& script(FakeWorker& worker, const QList<FakeWorker::Step>& steps)
{
    for (const FakeWorker::Step& step : steps) {
        switch (step.kind) {
        case Kind::Progress: worker.progress(step.status, step.percent, step.text); break;
        case Kind::Error: worker.error(step.text); break;
        case Kind::Succeed: worker.succeed(step.text); break;
        case Kind::Hold: worker.hold(); break;
        case Kind::Throw: worker.throwError(step.text); break;
        case Kind::ThrowCancel: worker.throwCancel(); break;
        case Kind::CheckCanceled: worker.checkCanceled(); break;
        }
    }
    return worker;
}

// Builds a step from a kind and an optional text, leaving status empty and percent 0. It suits
// every kind but Progress, whose status and percent matter, so finalReport_data spells its
// progress step out in full.
FakeWorker::Step step(Kind kind, const QString& text = {})
{
    return {kind, {}, 0, text};
}

// Counts the queued calls a dialog receives, and those after it finished.
class CallCounter : public QObject
{
public:
    // Installs itself as an event filter on the dialog and flips finished when the dialog's
    // finished signal fires. That signal reaches this lambda directly on the dialog's thread, so
    // the flag is set before any later queued call is filtered.
    explicit CallCounter(QDialog* dialog) : m_dialog(dialog)
    {
        dialog->installEventFilter(this);
        connect(dialog, &QDialog::finished, this, [this] { finished = true; });
    }
    // Queued calls the dialog received in all.
    int calls = 0;
    // Queued calls that arrived after finished had fired; a nonzero value means some report
    // overtook the final one.
    int callsAfterFinish = 0;
    bool finished = false;

protected:
    // Queued slot calls reach their receiver as QEvent::MetaCall events, so counting those on the
    // dialog counts the posted reports. Returning false lets the dialog handle every event as
    // usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::MetaCall) {
            ++calls;
            callsAfterFinish += finished ? 1 : 0;
        }
        return false;
    }

private:
    // Not owned; kept only to compare against the watched object, since the filter could also be
    // installed elsewhere.
    QDialog* m_dialog;
};

} // namespace

class TestProgressForm : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void updateProgress_data();
    void updateProgress();
    void finalReport_data();
    void finalReport();
    void cancelPressed_data();
    void cancelPressed();
    void escapeAndCloseDoNothing_data();
    void escapeAndCloseDoNothing();
    void tipsWait();
    void manyItems_data();
    void manyItems();
};

// Checks the dialog's fixed form right after construction: name, size, raw window flags, title,
// the shared style sheet, both flags cleared, and each child's class and geometry.
void TestProgressForm::construction()
{
    ProgressForm dialog(QStringLiteral("Importing iTunes Backup..."));
    QCOMPARE(dialog.objectName(), QStringLiteral("ProgressForm"));
    QCOMPARE(dialog.size(), QSize(350, 122));
    QCOMPARE(int(dialog.windowFlags()), 0x803);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Importing iTunes Backup..."));
    QVERIFY(!dialog.styleSheet().isEmpty());
    QCOMPARE(dialog.styleSheet(), loadStyleSheet());
    QVERIFY(!dialog.canceled);
    QVERIFY(!dialog.waiting);

    // Expected children as name, class and geometry; each is looked up by object name, so a
    // renamed child fails at the QVERIFY2 that carries its name.
    struct Child { const char* name; const char* className; QRect geometry; };
    const Child children[] = {
        {"lbStatus", "QLabel", QRect(20, 20, 311, 16)},
        {"progressBar", "QProgressBar", QRect(20, 40, 321, 23)},
        {"lbProgress", "QLabel", QRect(25, 70, 281, 20)},
        {"btnCancel", "QPushButton", QRect(130, 90, 75, 23)},
    };
    for (const Child& child : children) {
        auto* widget = dialog.findChild<QWidget*>(QLatin1String(child.name));
        QVERIFY2(widget, child.name);
        QCOMPARE(widget->metaObject()->className(), child.className);
        QCOMPARE(widget->geometry(), child.geometry);
    }
    QCOMPARE(dialog.findChild<QLabel*>("lbStatus")->text(), QStringLiteral("Importing iTunes Backup..."));
    QCOMPARE(dialog.findChild<QLabel*>("lbProgress")->text(), QString());
    QCOMPARE(dialog.findChild<QLabel*>("lbProgress")->alignment(), Qt::AlignCenter);
    QCOMPARE(dialog.findChild<QPushButton*>("btnCancel")->text(), QStringLiteral("Cancel"));
    auto* bar = dialog.findChild<QProgressBar*>("progressBar");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QVERIFY(bar->isTextVisible());

    dialog.show();
    // Whatever findIdsTexts reports for the shown dialog must be empty; the list is joined into
    // the failure message so the offending entries show.
    const QStringList ids = findIdsTexts(&dialog);
    QVERIFY2(ids.isEmpty(), qPrintable(ids.join(QLatin1Char(','))));

    // Braces pick the constructor with a null title, which leaves the status label empty.
    ProgressForm untitled{QString()};
    QCOMPARE(untitled.findChild<QLabel*>("lbStatus")->text(), QString());
}

// Every row is applied after a baseline post of (empty, 25, empty) on a dialog titled Start. Kept
// values therefore show as Start and 25; for example, the row "-1 and empty text" leaves the bar
// at 25 and the default text reads "Progress:25%".
void TestProgressForm::updateProgress_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wantStatus");
    QTest::addColumn<int>("wantBar");
    QTest::addColumn<QString>("wantText");

    QTest::newRow("all given") << "Copying" << 40 << "Notes:2 / 5" << "Copying" << 40 << "Notes:2 / 5";
    QTest::newRow("empty status keeps the line") << "" << 55 << "x" << "Start" << 55 << "x";
    QTest::newRow("empty text gives the default") << "Copying" << 40 << "" << "Copying" << 40 << "Progress:40%";
    QTest::newRow("-1 keeps the bar") << "" << -1 << "1 MB" << "Start" << 25 << "1 MB";
    QTest::newRow("-1 and empty text") << "" << -1 << "" << "Start" << 25 << "Progress:25%";
    QTest::newRow("hundred") << "Done" << 100 << "" << "Done" << 100 << "Progress:100%";
    QTest::newRow("markup in names stays text") << "Copying <b>a&amp;b</b>.db" << 10 << "<i>x</i>"
                                                << "Copying <b>a&amp;b</b>.db" << 10 << "<i>x</i>";
}

void TestProgressForm::updateProgress()
{
    QFETCH(QString, status);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QFETCH(QString, wantStatus);
    QFETCH(int, wantBar);
    QFETCH(QString, wantText);

    ProgressForm dialog(QStringLiteral("Start"));
    // The poster from the dialog's own thread calls the slot directly.
    ProgressForm::postProgress(&dialog, QString(), 25, QString());
    // The row's post follows the baseline, so an empty status or a percent of -1 leaves the
    // baseline's value in place.
    ProgressForm::postProgress(&dialog, status, percent, text);
    QCOMPARE(dialog.findChild<QLabel*>("lbStatus")->text(), wantStatus);
    QCOMPARE(dialog.findChild<QProgressBar*>("progressBar")->value(), wantBar);
    QCOMPARE(dialog.findChild<QLabel*>("lbProgress")->text(), wantText);
    // Both labels must be plain text, which is why the markup row expects its tags and entities
    // back unchanged rather than rendered.
    QCOMPARE(dialog.findChild<QLabel*>("lbStatus")->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.findChild<QLabel*>("lbProgress")->textFormat(), Qt::PlainText);
}

void TestProgressForm::finalReport_data()
{
    // One row per worker script. A refusal string turns on the success check, icon and boxText
    // describe the single expected box, and checks says how many times the check was asked.
    QTest::addColumn<QList<FakeWorker::Step>>("steps");
    QTest::addColumn<QString>("refusal"); // the success check's answer; null: no check
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("icon"); // of the one box, or 0 for none
    QTest::addColumn<QString>("boxText"); // a part the box text holds
    QTest::addColumn<int>("checks");      // how often the check was asked

    const auto progress = FakeWorker::Step{Kind::Progress, QStringLiteral("Working"), 50, QString()};
    const QString none;
    // Empty but not null: finalReport installs a check only for a non-null refusal, and returning
    // an empty string lets the success stand.
    const QString passes = QStringLiteral(""); // empty, not null: a check that passes
    QTest::newRow("empty success, no box") << QList{progress, step(Kind::Succeed)} << none << true << 0 << "" << 0;
    QTest::newRow("success text, information box")
        << QList{progress, step(Kind::Succeed, "Backed up 3 notes.")} << none << true << int(QMessageBox::Information)
        << "Backed up 3 notes." << 0;
    QTest::newRow("error, critical box") << QList{progress, step(Kind::Error, "disk full<br/>try again")} << none
                                         << false << int(QMessageBox::Critical) << "disk full<br/>try again" << 0;
    // A thrown message is escaped before it reaches the box, so "<b>x</b> & y" appears as
    // entities; an error posted through the report path keeps its markup, as the row above shows.
    QTest::newRow("thrown runtime_error, escaped") << QList{step(Kind::Throw, "<b>x</b> & y")} << none << false
                                                   << int(QMessageBox::Critical) << "&lt;b&gt;x&lt;/b&gt; &amp; y" << 0;
    // Only the first final report decides the result and the box; anything reported after it is
    // dropped.
    QTest::newRow("error then success, one box") << QList{step(Kind::Error, "first"), step(Kind::Succeed, "second")}
                                                 << none << false << int(QMessageBox::Critical) << "first" << 0;
    QTest::newRow("success then error, one box") << QList{step(Kind::Succeed, "first"), step(Kind::Error, "second")}
                                                 << none << true << int(QMessageBox::Information) << "first" << 0;
    QTest::newRow("two errors, one box") << QList{step(Kind::Error, "first"), step(Kind::Error, "second")} << none
                                         << false << int(QMessageBox::Critical) << "first" << 0;
    QTest::newRow("success whose check passes, information box")
        << QList{step(Kind::Succeed, "Backed up 3 notes.")} << passes << true << int(QMessageBox::Information)
        << "Backed up 3 notes." << 1;
    QTest::newRow("success whose check refuses, its reason escaped in the error box")
        << QList{progress, step(Kind::Succeed, "Backed up 3 notes.")} << "<db> cannot be kept" << false
        << int(QMessageBox::Critical) << "&lt;db&gt; cannot be kept" << 1;
    QTest::newRow("empty success whose check refuses, error box")
        << QList{step(Kind::Succeed)} << "not kept" << false << int(QMessageBox::Critical) << "not kept" << 1;
    // The check is only asked about a success that comes first, so with the error in front the
    // count stays 0.
    QTest::newRow("error then success, the check never asked")
        << QList{step(Kind::Error, "first"), step(Kind::Succeed, "second")} << "not kept" << false
        << int(QMessageBox::Critical) << "first" << 0;
    // A refused success still counts as the first final report: the check runs once and its reason
    // replaces the success text in the critical box.
    QTest::newRow("refused success then error, one box")
        << QList{step(Kind::Succeed, "first"), step(Kind::Error, "second")} << "not kept" << false
        << int(QMessageBox::Critical) << "not kept" << 1;
}

void TestProgressForm::finalReport()
{
    QFETCH(QList<FakeWorker::Step>, steps);
    QFETCH(QString, refusal);
    QFETCH(bool, ok);
    QFETCH(int, icon);
    QFETCH(QString, boxText);
    QFETCH(int, checks);

    ModalDriver driver;
    // An answer is queued only when a row expects a box, so a box that appears in a no-box row is
    // left unanswered.
    if (icon != 0)
        driver.answer(QMessageBox::Ok);
    ProgressForm dialog(QStringLiteral("Working"));
    // The progress dialog is kept out of the driver's view, so seen() holds only the report box.
    driver.ignore(&dialog);
    int asked = 0;
    // A null refusal installs no check; otherwise the lambda counts each call and hands back the
    // row's refusal.
    if (!refusal.isNull())
        dialog.setSuccessCheck([&] {
            ++asked;
            return refusal;
        });
    FakeWorker worker(&dialog);
    script(worker, steps);

    QSignalSpy finished(&dialog, &QDialog::finished);
    QCOMPARE(runWorker(dialog, worker), ok);
    QVERIFY(worker.isFinished());
    QVERIFY(worker.done());
    QCOMPARE(finished.count(), 1);
    // The finished result is 1 for a run that ended well and 0 otherwise, and canceled is set
    // exactly when the run did not end well.
    QCOMPARE(finished.at(0).at(0).toInt(), ok ? 1 : 0);
    QCOMPARE(bool(dialog.canceled), !ok);
    QCOMPARE(asked, checks);

    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), icon != 0 ? 1 : 0);
    if (icon != 0) {
        QCOMPARE(int(driver.seen().at(0).icon), icon);
        QVERIFY2(driver.seen().at(0).text.contains(boxText), qPrintable(driver.seen().at(0).text));
    }
}

// stepsRun includes the initial hold. In the first row the worker stops at CheckCanceled and never
// reaches Succeed, so it counts 2, the same as the rows with one step after the hold.
void TestProgressForm::cancelPressed_data()
{
    QTest::addColumn<QList<FakeWorker::Step>>("after");
    QTest::addColumn<int>("stepsRun");

    QTest::newRow("worker checks the flag") << QList{step(Kind::CheckCanceled), step(Kind::Succeed, "never")} << 2;
    QTest::newRow("late error never shows") << QList{step(Kind::Error, "late")} << 2;
    QTest::newRow("late success never shows") << QList{step(Kind::Succeed, "late")} << 2;
    QTest::newRow("thrown cancel is silent") << QList{step(Kind::ThrowCancel)} << 2;
}

void TestProgressForm::cancelPressed()
{
    QFETCH(QList<FakeWorker::Step>, after);
    QFETCH(int, stepsRun);

    ModalDriver driver;
    ProgressForm dialog(QStringLiteral("Working"));
    driver.ignore(&dialog);
    FakeWorker worker(&dialog);
    // Holding first keeps the worker parked until the finished handler releases it, so every step
    // after the hold runs with the canceled flag already set.
    worker.hold();
    script(worker, after);

    QStringList order;
    connect(&dialog, &ProgressForm::userCacel, this, [&] { order << QStringLiteral("userCacel"); });
    connect(&dialog, &QDialog::finished, this, [&](int result) {
        order << QStringLiteral("finished %1").arg(result);
        worker.release(); // the worker goes on only after the flag is set
    });
    // Queued, so the click happens later on the dialog's thread from its running event loop, not
    // inside the holding emission.
    connect(&worker, &FakeWorker::holding, &dialog,
            [&] { dialog.findChild<QPushButton*>("btnCancel")->click(); }, Qt::QueuedConnection);

    QVERIFY(!runWorker(dialog, worker));
    QVERIFY(worker.isFinished());
    // The cancel signal must come before finished(0); the worker is released only at finished,
    // after the flag is set.
    QCOMPARE(order, QStringList({"userCacel", "finished 0"}));
    QVERIFY(dialog.canceled);
    QCOMPARE(worker.stepsRun(), stepsRun);
    QCoreApplication::processEvents(); // a queued late report, if any, must still not show
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 0);
}

void TestProgressForm::escapeAndCloseDoNothing_data()
{
    QTest::addColumn<bool>("cancelEnabled");
    QTest::newRow("cancel enabled") << true;
    QTest::newRow("cancel disabled") << false;
}

void TestProgressForm::escapeAndCloseDoNothing()
{
    QFETCH(bool, cancelEnabled);

    ModalDriver driver;
    ProgressForm dialog(QStringLiteral("Working"));
    dialog.setCancelEnabled(cancelEnabled);
    driver.ignore(&dialog);
    FakeWorker worker(&dialog);
    // Chained: hold, then an empty success, so a run that was not canceled ends well without a
    // box.
    worker.hold().succeed(QString());

    QSignalSpy userCancel(&dialog, &ProgressForm::userCacel);
    bool stillOpen = false;
    // While the worker is parked, Escape and close are tried, plus a click on the disabled Cancel
    // button. None of them may hide the dialog or emit the cancel signal, and the result is taken
    // before the worker is released.
    connect(&worker, &FakeWorker::holding, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        if (!cancelEnabled)
            QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        stillOpen = dialog.isVisible() && userCancel.isEmpty();
        worker.release();
    }, Qt::QueuedConnection);

    // The run still ends well, which shows none of the attempts counted as a cancel.
    QVERIFY(runWorker(dialog, worker));
    QVERIFY(stillOpen);
    QVERIFY(!dialog.canceled);
    QCOMPARE(userCancel.count(), 0);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
}

void TestProgressForm::tipsWait()
{
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    ProgressForm dialog(QStringLiteral("Working"));
    // Posted from a worker thread, as a worker would; the message shows once the loop runs. The
    // flag, set after the thread's last use of the dialog and read after the wait, is the order a
    // thread sanitizer can see before the dialog goes (QThread::wait orders it inside Qt).
    std::atomic<bool> posted{false};
    std::unique_ptr<QThread> poster(QThread::create([&] {
        ProgressForm::postTipsWait(&dialog, QStringLiteral("Unlock the device, then press OK."));
        posted = true;
    }));
    poster->start();
    // After the join, waiting already reads true even though the event loop has not yet shown the
    // message.
    poster->wait();
    QVERIFY(posted.load());
    QVERIFY(dialog.waiting);
    // The driver answers the tip's box with OK, and QTRY_VERIFY spins the loop until the answer
    // clears waiting.
    QVERIFY(driver.waitAnswered());
    QTRY_VERIFY(!dialog.waiting);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Information);
    QVERIFY(!dialog.isVisible()); // the message did not end or show the dialog
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
}

void TestProgressForm::manyItems_data()
{
    QTest::addColumn<bool>("windowBusy"); // the window's thread is blocked until the worker ended
    QTest::addColumn<QString>("final");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("boxText");

    // Six rows: each final kind, both with the window blocked and with it free.
    for (const bool busy : {true, false}) {
        const QByteArray mode = busy ? "window busy, " : "window free, ";
        QTest::newRow(mode + "success") << busy << "success" << true << int(QMessageBox::Information)
                                        << "Exported 300000 items.";
        QTest::newRow(mode + "error") << busy << "error" << false << int(QMessageBox::Critical) << "disk full";
        QTest::newRow(mode + "exception") << busy << "exception" << false << int(QMessageBox::Critical)
                                          << "disk gone";
    }
}

// A worker reporting each of 300,000 items: however far the window is behind, at most one progress
// report waits for it, it shows the latest, and the final report comes last and shows its box.
void TestProgressForm::manyItems()
{
    QFETCH(bool, windowBusy);
    QFETCH(QString, final);
    QFETCH(bool, ok);
    QFETCH(int, icon);
    QFETCH(QString, boxText);
    const int items = 300000;

    ModalDriver driver(60000);
    driver.answer(QMessageBox::Ok);
    ProgressForm dialog(QStringLiteral("Exporting"));
    driver.ignore(&dialog);
    // The worker body runs on its own thread inside guardWorkerRun, checking for cancel before
    // each item and posting one progress report per item.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        guardWorkerRun(&dialog, [&] {
            for (int i = 1; i <= items; ++i) {
                throwIfCanceled(&dialog);
                // Computed in 64 bits and then divided: item 150000 gives 15000000 / 300000 = 50,
                // and the last item gives exactly 100.
                ProgressForm::postProgress(&dialog, QString(), int(qint64(i) * 100 / items),
                                           QStringLiteral("Items:%1/%2").arg(i).arg(items));
            }
            // The exception row throws out of the body instead of posting, and the row still
            // expects a critical box that holds the thrown text.
            if (final == QLatin1String("success"))
                ProgressForm::postSucceed(&dialog, QStringLiteral("Exported %1 items.").arg(items));
            else if (final == QLatin1String("error"))
                ProgressForm::postError(&dialog, QStringLiteral("disk full"));
            else
                throw std::runtime_error("disk gone");
        });
    }));
    // Counting starts before runWorker, so every queued call the dialog gets during the run is
    // seen.
    CallCounter counter(&dialog);
    QString shownAtFinish;
    int barAtFinish = -1;
    // Captures what the labels showed at the moment of finishing, which must already be the last
    // item's text and a full bar.
    connect(&dialog, &QDialog::finished, this, [&] {
        shownAtFinish = dialog.findChild<QLabel*>("lbProgress")->text();
        barAtFinish = dialog.findChild<QProgressBar*>("progressBar")->value();
    });
    // As a window busy elsewhere would: every report is queued before the window looks at one.
    if (windowBusy)
        QTimer::singleShot(0, this, [&] { worker->wait(); });

    // The finished connection above runs inside this call, before the remaining posted events are
    // flushed on the next line.
    QCOMPARE(runWorker(dialog, *worker), ok);
    // Delivers any queued calls still pending for the dialog, so a report that would arrive after
    // the final one is counted in callsAfterFinish.
    QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);

    // Both placeholders take the item count, giving "Items:300000/300000".
    QCOMPARE(shownAtFinish, QStringLiteral("Items:%1/%1").arg(items));
    QCOMPARE(barAtFinish, 100);
    // The final report is the last thing the dialog receives, never passed by progress.
    QCOMPARE(counter.callsAfterFinish, 0);
    // One call for the progress and one for the final report when the window looked only after
    // the worker ended; never more than one per item.
    if (windowBusy)
        QCOMPARE(counter.calls, 2);
    // At least one progress call and the final report, and at most one call per item plus the
    // final one; 300000 items allow up to 300001 calls.
    QVERIFY2(counter.calls >= 2 && counter.calls <= items + 1, qPrintable(QString::number(counter.calls)));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    // Exactly one box, the final report's, whatever happened to the progress posts.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(int(driver.seen().at(0).icon), icon);
    QVERIFY2(driver.seen().at(0).text.contains(boxText), qPrintable(driver.seen().at(0).text));
}

// Creates the application object, runs every private slot with its _data rows, and the moc include
// below supplies the Q_OBJECT code for a class defined in this .cpp file.
QTEST_MAIN(TestProgressForm)
#include "test_progress_form.moc"
