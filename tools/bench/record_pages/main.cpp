// bench_record_pages [--plain] [calls] [events] [calendars] [notes] [runs]
//
// Generates a local database with tools/sampledata/localstores.py (default 100 000 calls, 20 000
// events in 50 calendars, 10 000 notes) and prints for the call history, calendar and notes pages
// the time to fill the page (the page built on the database, the calendars all expanded, then the
// best of RUNS reloads, default 3) beside the sqlite3 shell running the same SELECTs as the page's
// reader (one statement per calendar and one per event for the calendars, as the reader does),
// output thrown away, best of RUNS, its process start included. Aim: within 3x.
//
// The pages run as in the program, which starts with TZ read once and its heap on huge pages
// (ZoneTuning.h, HeapTuning.h); --plain leaves both out. The shell and the generator always run
// with the environment the benchmark was started with.

#include "CalendarMainForm.h"
#include "CallHistoryMainForm.h"
#include "HeapTuning.h"
#include "ItemModelMain.h"
#include "MyTreeView.h"
#include "NotesMainForm.h"
#include "ZoneTuning.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The environment the benchmark was started with, before the program's start-up settings.
QProcessEnvironment startEnvironment;

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
               qint64* ms = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(startEnvironment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    if (ms)
        *ms = timer.elapsed();
    return process.readAllStandardOutput();
}

// The shell runs SCRIPT on DATABASE with its output thrown away; the best of RUNS in ms.
qint64 shellBest(const QString& database, const QByteArray& script, int runs)
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        QProcess shell;
        shell.setProcessEnvironment(startEnvironment);
        shell.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-readonly"), database});
        shell.write(script);
        shell.closeWriteChannel();
        if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
            throw std::runtime_error("the sqlite3 shell failed: " + shell.readAllStandardError().toStdString());
        best = std::min(best, timer.elapsed());
    }
    return best;
}

// The calendar reader's statements: the calendars, each calendar's events, each event's reminders.
QByteArray calendarScript(const QString& database)
{
    QByteArray script = "select * from calendars order by name asc;\n";
    const QList<QByteArray> calendars =
        run(QStringLiteral("sqlite3"), {database, "select _id from calendars"}).trimmed().split('\n');
    for (const QByteArray& id : calendars)
        script += "select * from events where calendar_id=" + id + ";\n";
    const QList<QByteArray> events =
        run(QStringLiteral("sqlite3"), {database, "select _id from events"}).trimmed().split('\n');
    for (const QByteArray& id : events)
        script += "select * from reminders where event_id=" + id + ";\n";
    return script;
}

QString ratio(qint64 a, qint64 b)
{
    return QString::number(double(a) / double(std::max<qint64>(b, 1)), 'f', 2);
}

struct Figures
{
    qint64 build = 0;  // the page built on the database, the list filled (and expanded)
    qint64 reload = 0; // best reload
    int rows = 0;
    QString count;
};

Figures fillPage(const std::function<DataMainForm*()>& make, bool expand, int runs)
{
    Figures f;
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<DataMainForm> page(make());
    auto* list = page->findChild<MyTreeView*>();
    if (expand)
        list->expandAll();
    f.build = timer.elapsed();
    f.reload = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        timer.restart();
        page->reload();
        if (expand)
            list->expandAll();
        f.reload = std::min(f.reload, timer.elapsed());
    }
    f.rows = list->model()->rowCount();
    f.count = page->findChild<QLabel*>(QStringLiteral("lbCount"))->text();
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
    if (!plain) {
        // The names the settings add, noted before they do and kept through the restart.
        if (!std::getenv("HC_BENCH_ADDED")) {
            const std::string added =
                std::string(std::getenv("TZ") ? "" : "TZ ") + (std::getenv("GLIBC_TUNABLES") ? "" : "GLIBC_TUNABLES");
            ::setenv("HC_BENCH_ADDED", added.c_str(), 1);
        }
        zonetuning::readLocalZoneOnce();
        heaptuning::restartWithHugePageHeap(argv);
    }
    startEnvironment = QProcessEnvironment::systemEnvironment();
    const QString added = startEnvironment.value(QStringLiteral("HC_BENCH_ADDED"));
    for (const QString& name : added.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        startEnvironment.remove(name);
    startEnvironment.remove(QStringLiteral("HC_BENCH_ADDED"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (plain)
        args.removeAt(1);
    const auto arg = [&](int i, int fallback) { return args.size() > i ? args.at(i).toInt() : fallback; };
    const int calls = arg(1, 100000), events = arg(2, 20000), calendars = arg(3, 50), notes = arg(4, 10000);
    const int runs = std::max(1, arg(5, 3));
    QTextStream out(stdout);
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || calls < 0 || events < 0 || calendars <= 0 || notes < 0)
            throw std::runtime_error("usage: bench_record_pages [calls] [events] [calendars > 0] [notes] [runs]");
        QElapsedTimer generating;
        generating.start();
        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/localstores.py"), dir.path(), "--calls",
             QString::number(calls), "--events", QString::number(events), "--calendars", QString::number(calendars),
             "--notes", QString::number(notes), "--only", "calls", "--only", "calendars", "--only", "notes"});
        out << "generated in " << generating.elapsed() << " ms: " << calls << " calls, " << events << " events in "
            << calendars << " calendars, " << notes << " notes (beside the sample set)\n";
        out.flush();

        _RootDeviceItemNode root;
        _LocalDbItemNode node(QDir(dir.path()), std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
        struct Kind
        {
            const char* name;
            const char* file;
            QByteArray script;
            std::function<DataMainForm*()> make;
            bool expand;
        };
        const QList<Kind> kinds{
            {"call history", "calls.db", "select * from call order by date desc;\n",
             [&] { return new CallHistoryMainForm(&node, &root); }, false},
            {"calendar", "calendars.db", calendarScript(dir.filePath(QStringLiteral("calendars.db"))),
             [&] { return new CalendarMainForm(&node, &root); }, true},
            {"notes", "notes.db", "select * from notes order by modified_date desc;\n",
             [&] { return new NotesMainForm(&node, &root); }, false},
        };
        for (const Kind& kind : kinds) {
            const Figures f = fillPage(kind.make, kind.expand, runs);
            const qint64 shell = shellBest(dir.filePath(QString::fromLatin1(kind.file)), kind.script, runs);
            out << kind.name << " (" << f.count << ", " << f.rows << " top rows):\n"
                << "  page built " << f.build << " ms, reload " << f.reload
                << " ms   sqlite3 shell, same SELECTs: " << shell << " ms   ratio build " << ratio(f.build, shell)
                << ", reload " << ratio(f.reload, shell) << " (aim 3)\n";
            out.flush();
        }
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
