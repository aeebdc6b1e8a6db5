// bench_messages_page [messages] [conversations] [huge text characters] [folder]
//
// Generates a local message database (tools/sampledata/smsdb.py --layout local, default 100 000
// messages over 300 conversations; with a third number also one message of that many characters,
// --huge-text) and prints, each beside its baseline from the same run (a fourth argument keeps
// the database in that folder and writes it only when the folder holds none, so that runs at
// millions of messages generate it once):
//   filling the page (SMSMainForm on the database) vs the sqlite3 shell running the reader's
//   statements (aim: within 3x);
//   painting the message list page by page vs a QTreeView over a QStandardItemModel of the same
//   texts (aim: within 2x);
//   a message search with no match (Return in the search field until its box) vs the shell's
//   LIKE scan (aim: within 2.5x);
//   Cancel pressed once the bar shows 10%: the time until the page is there, empty (aim: under a
//   second);
//   the largest gap of a 10 ms GUI timer while the page fills (aim: under 250 ms);
//   the time the filled page takes to be shown and painted, and the peak resident size (VmHWM)
//   once the page is filled and at the end.

#include "BubbleScheme.h"
#include "ItemModelMain.h"
#include "MyTreeView.h"
#include "SMSMainForm.h"
#include "WebSandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace {

const char* const kReaderStatements =
    "select * from chat;"
    "select chat_id, max(date) as last from ( select cm.chat_id, m.date from chat_message_join as cm inner join "
    "message as m on cm.message_id=m.rowid ) as tmp group by chat_id;"
    "select j.chat_id, h.* from chat_handle_join as j inner join handle as h on j.handle_id = h.rowid;"
    "select * from handle where rowid in (select handle_id from message union select other_handle from message);"
    "select j.chat_id, m.* from chat_message_join as j inner join message as m on j.message_id = m.rowid and "
    "m.item_type <> 4;"
    "select ma.message_id, ma.attachment_id, cm.chat_id, a.* from message_attachment_join as ma inner join "
    "attachment as a on ma.attachment_id=a.rowid inner join chat_message_join as cm on "
    "ma.message_id=cm.message_id;";

qint64 run(const QString& program, const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    return timer.elapsed();
}

// Scrolls the view through its rows a viewport at a time, painting each; the milliseconds taken.
qint64 paintPages(QTreeView* view, int pages)
{
    QScrollBar* bar = view->verticalScrollBar();
    const int step = std::max(1, bar->pageStep());
    QElapsedTimer timer;
    timer.start();
    for (int p = 0; p < pages && p * step <= bar->maximum(); ++p) {
        bar->setValue(p * step);
        view->viewport()->repaint();
    }
    return timer.elapsed();
}

// A /proc/self/status figure in MiB ("VmHWM").
qint64 statusMiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

// The CPU time of all the process's threads, in milliseconds: a loaded machine stretches the wall clock.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString ratio(qint64 a, qint64 b)
{
    return QString::number(double(a) / double(std::max<qint64>(b, 1)), 'f', 2);
}

} // namespace

int main(int argc, char* argv[])
{
    // The conversation view is a web page, whose engine refuses its sandbox to root.
    websandbox::turnOffForRoot();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bubblescheme::registerScheme();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int messageCount = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int chatCount = args.size() > 2 ? args.at(2).toInt() : 300;
    const qint64 hugeText = args.size() > 3 ? args.at(3).toLongLong() : 0;
    QTextStream out(stdout);
    try {
        QTemporaryDir temporary;
        const QDir dir(args.size() > 4 ? args.at(4) : temporary.path());
        if (!temporary.isValid() || messageCount <= 0 || chatCount <= 0 || hugeText < 0)
            throw std::runtime_error("usage: bench_messages_page [messages > 0] [conversations > 0] [huge text "
                                     "characters] [folder]");
        const QString database = dir.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
        if (!QFileInfo::exists(database))
            run(QStringLiteral(HC_PYTHON),
                {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"), dir.path(), QStringLiteral("--layout"),
                 QStringLiteral("local"), QStringLiteral("--messages"), QString::number(messageCount),
                 QStringLiteral("--chats"), QString::number(chatCount), QStringLiteral("--huge-text"),
                 QString::number(hugeText)});
        const qint64 shellRead = run(QStringLiteral("sqlite3"),
                                     {QStringLiteral("-batch"), database, QString::fromLatin1(kReaderStatements)});

        // The page's boxes are closed as they come, the moment noted.
        QElapsedTimer clock;
        qint64 boxAt = -1;
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxAt = clock.elapsed();
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->close();
            }
        });
        boxes.start(0);

        qint64 lastTick = -1, largestGap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                largestGap = std::max(largestGap, now - lastTick);
            lastTick = now;
        });

        _RootDeviceItemNode root;
        _LocalDbItemNode node(QDir(dir.path()), std::array<qint64, 7>{}, nullptr);
        clock.start();
        qint64 cancelAt = -1;
        qint64 cancelCpu = -1;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* bar = dialog ? dialog->findChild<QProgressBar*>(QStringLiteral("progressBar")) : nullptr;
            if (cancelAt < 0 && dialog && dialog->inherits("ProgressForm") && bar && bar->value() >= 10) {
                cancelAt = clock.elapsed();
                cancelCpu = cpuMs();
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            }
        });
        cancel.start(0);
        qint64 cancelled = -1;
        qint64 keptAfterCancel = -1;
        {
            SMSMainForm empty(&node, &root);
            cancelled = cancelAt < 0 ? -1 : clock.elapsed() - cancelAt;
            cancelCpu = cancelAt < 0 ? -1 : cpuMs() - cancelCpu;
            keptAfterCancel = empty.store()->messages.size();
        }
        cancel.stop();
        clock.start();
        ticker.start(10);
        SMSMainForm page(&node, &root);
        const qint64 fill = clock.elapsed();
        ticker.stop();
        // The work after the last tick (the page's first showing) is a gap too.
        largestGap = std::max(largestGap, fill - std::max<qint64>(lastTick, 0));
        const qint64 fillPeak = statusMiB("VmHWM:");
        const qint64 showStart = clock.elapsed();
        page.resize(1000, 700);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            throw std::runtime_error("the page was not shown");
        page.repaint();
        const qint64 show = clock.elapsed() - showStart;

        auto* list = page.findChild<MyTreeView*>(QStringLiteral("treeViewSMS"));
        QStandardItemModel plain(list->model()->rowCount(), list->model()->columnCount());
        for (int r = 0; r < list->model()->rowCount(); ++r)
            for (int c = 0; c < list->model()->columnCount(); ++c)
                plain.setItem(r, c, new QStandardItem(list->model()->index(r, c).data().toString()));
        QTreeView baseline;
        baseline.setModel(&plain);
        baseline.setUniformRowHeights(true);
        baseline.resize(list->size());
        baseline.show();
        if (!QTest::qWaitForWindowExposed(&baseline))
            throw std::runtime_error("the baseline view was not shown");
        const int pages = 300;
        const qint64 paint = paintPages(list, pages);
        const qint64 paintBaseline = paintPages(&baseline, pages);

        auto* keyword = page.findChild<QLineEdit*>(QStringLiteral("txtSMSKeyword"));
        keyword->setText(QStringLiteral("no such words anywhere"));
        const qint64 searchStart = clock.elapsed();
        QTest::keyClick(keyword, Qt::Key_Return);
        const qint64 search = boxAt - searchStart;
        const qint64 shellSearch =
            run(QStringLiteral("sqlite3"),
                {QStringLiteral("-batch"), database,
                 QStringLiteral("select count(*) from message where text like '%no such words anywhere%';")});

        out << "cancel at 10%:          page back " << cancelled << " ms after it (" << cancelCpu
            << " ms of CPU), " << keptAfterCancel
            << " messages kept (aim under 1000 ms, 0)\n";
        out << "messages listed:        " << list->model()->rowCount() << "\n"
            << "fill the page:          " << fill << " ms   sqlite3 shell: " << shellRead << " ms   ratio "
            << ratio(fill, shellRead) << " (aim 3)\n"
            << "paint " << pages << " pages:        " << paint << " ms   QStandardItemModel: " << paintBaseline
            << " ms   ratio " << ratio(paint, paintBaseline) << " (aim 2)\n"
            << "search, no match:       " << search << " ms   sqlite3 LIKE: " << shellSearch << " ms   ratio "
            << ratio(search, shellSearch) << " (aim 2.5)\n"
            << "largest GUI timer gap:  " << largestGap << " ms (aim under 250)\n"
            << "show and paint it:      " << show << " ms\n"
            << "peak memory:            " << fillPeak << " MiB filled, " << statusMiB("VmHWM:") << " MiB at the end\n";
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
