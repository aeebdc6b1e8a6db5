// bench_record_delete [--calls N] [--events N] [--calendars M] [--playlists N] [--notes N]
//                     [--bookmarks N] [--contacts N] [--runs N] [--only PAGE]...
//
// Generates a local database (tools/sampledata/localstores.py; contacts by the sqlite3 shell
// from the store's schema), default 40 000 calls, 20 000 events in 50 calendars and 5 000 each of
// playlists, notes, bookmarks and contacts. Then, on each page of that kind (call history,
// calendar, playlists, notes, bookmarks, contacts) built on a fresh copy of its store, it deletes
// every row as the user does: the whole list selected, the tool-bar Delete, Yes, Ok on the success
// box. It prints
//   the deletion: from the Yes to the success box;
//   the longest wait of the GUI thread during the whole command (the selection read, the
//   deletion, the reload): the longest gap between the ticks of a 20 ms timer;
// beside the sqlite3 shell deleting the same rows on another copy in one transaction with the
// store's own statements (the calendar's removal of emptied calendars once, after the events),
// its process start included. Both copies must then hold the same rows. Best of RUNS (default 3)
// for the times, the longest of the runs for the wait. --only (call history, calendar, playlists,
// notes, bookmarks, contacts; repeatable) runs only those pages.

#include "AbsMainForm.h"
#include "BookmarksMainForm.h"
#include "CalendarMainForm.h"
#include "CallHistoryMainForm.h"
#include "ContactsMainForm.h"
#include "GapMeter.h"
#include "ItemModelMain.h"
#include "NotesMainForm.h"
#include "PlaylistMainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
               qint64* ms = nullptr)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
    if (ms)
        *ms = timer.elapsed();
    const QByteArray error = process.readAllStandardError();
    if (!error.isEmpty())
        throw std::runtime_error(program.toStdString() + ": " + error.toStdString());
    return process.readAllStandardOutput();
}

QByteArray sqlite(const QString& db, const QByteArray& script, qint64* ms = nullptr)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db}, script, ms);
}

QList<QByteArray> column(const QString& db, const QByteArray& select)
{
    QList<QByteArray> values = sqlite(db, select + ";\n").split('\n');
    values.removeAll(QByteArray());
    return values;
}

// The rows of a database as the shell dumps them.
QByteArray rowsOf(const QString& db)
{
    QByteArray rows;
    for (const QByteArray& line : sqlite(db, ".dump\n").split('\n'))
        if (line.startsWith("INSERT INTO"))
            rows += line + '\n';
    return rows;
}

// Each id of SELECT put into every %1 of the statements.
QByteArray perRow(const QString& db, const QByteArray& select, const QStringList& statements)
{
    QByteArray script;
    for (const QByteArray& id : column(db, select))
        for (const QString& statement : statements)
            script += statement.arg(QString::fromLatin1(id)).toUtf8() + ";\n";
    return script;
}

// Contacts of a name, two phones and an e-mail each, as the contacts store keeps them.
void writeContacts(const QString& db, int count)
{
    QFile schema(QStringLiteral(HC_SOURCE_DIR "/src/res/schemas/local_contacts_db.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("can not read the contacts schema");
    const QByteArray numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(count) + ") ";
    sqlite(db, schema.readAll());
    sqlite(db, "BEGIN;\n" + numbers +
                   "INSERT INTO contact(_id, src_id, full_name) SELECT i, '', 'Given' || i || ' Family' || (i % 997) "
                   "FROM n;\n" +
                   numbers +
                   "INSERT INTO data(type, contact_id, src_id, data1, data2, data3) SELECT 1, i, '', "
                   "'Given' || i || ' Family' || (i % 997), 'Given' || i, 'Family' || (i % 997) FROM n;\n" +
                   numbers +
                   "INSERT INTO data(type, contact_id, src_id, data1, data2) SELECT 3, i, '', "
                   "printf('+1 555 %07d', i), '2' FROM n;\n" +
                   numbers +
                   "INSERT INTO data(type, contact_id, src_id, data1, data2) SELECT 3, i, '', "
                   "printf('+1 666 %07d', i), '1' FROM n;\n" +
                   numbers +
                   "INSERT INTO data(type, contact_id, src_id, data1, data2) SELECT 4, i, '', "
                   "'p' || i || '@example.org', '1' FROM n;\n"
                   "COMMIT;\n");
}

struct Kind
{
    QString name;
    QString file;
    QString table; // the table whose rows the page lists
    std::function<AbsMainForm*(AbsTreeItemModel::_ItemNode* node, AbsTreeItemModel::_ItemNode* root)> make;
    // The shell's deletion of every record of the store at DB, in the store's own statements.
    std::function<QByteArray(const QString& db)> statements;
};

QList<Kind> kinds()
{
    using Node = AbsTreeItemModel::_ItemNode;
    return {
        {QStringLiteral("call history"), QStringLiteral("calls.db"), QStringLiteral("call"),
         [](Node* n, Node* r) { return new CallHistoryMainForm(n, r); },
         [](const QString& db) { return perRow(db, "select _id from call", {"delete from call where _id=%1"}); }},
        {QStringLiteral("calendar"), QStringLiteral("calendars.db"), QStringLiteral("events"),
         [](Node* n, Node* r) { return new CalendarMainForm(n, r); },
         [](const QString& db) {
             return perRow(db, "select _id from events",
                           {"delete from reminders where event_id=%1", "delete from events where _id=%1"}) +
                    "delete from calendars where _id not in (select calendar_id from events group by calendar_id);\n";
         }},
        {QStringLiteral("playlists"), QStringLiteral("playlists.db"), QStringLiteral("playlists"),
         [](Node* n, Node* r) { return new PlaylistMainForm(n, r); },
         [](const QString& db) {
             return perRow(db, "select _id from playlists", {"delete from playlists where _id=%1"});
         }},
        {QStringLiteral("notes"), QStringLiteral("notes.db"), QStringLiteral("notes"),
         [](Node* n, Node* r) { return new NotesMainForm(n, r); },
         [](const QString& db) {
             return perRow(db, "select quote(hash) from notes", {"delete from notes where hash=%1"});
         }},
        {QStringLiteral("bookmarks"), QStringLiteral("bookmarks.db"), QStringLiteral("bookmarks"),
         [](Node* n, Node* r) { return new BookmarksMainForm(n, r); },
         [](const QString& db) {
             return perRow(db, "select id from bookmarks", {"delete from bookmarks where id=%1"});
         }},
        {QStringLiteral("contacts"), QStringLiteral("contacts.db"), QStringLiteral("contact"),
         [](Node* n, Node* r) { return new ContactsMainForm(n, r); },
         [](const QString& db) {
             return perRow(db, "select _id from contact",
                           {"delete from data where contact_id=%1", "delete from contact where _id=%1"});
         }},
    };
}

// Runs the event loop for a few ticks of a 20 ms timer.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result
{
    int rows = 0;
    QString count; // the page's count label after the delete
    qint64 deletion = std::numeric_limits<qint64>::max();
    qint64 longestWait = 0;
    qint64 shell = std::numeric_limits<qint64>::max();
    bool same = true;
};

// Answers the page's boxes as they come: Yes to the question, Ok to the rest, noting when each came.
struct BoxAnswers
{
    QElapsedTimer clock;
    qint64 yes = -1;
    qint64 done = -1;
    QStringList other;
    QTimer poll;

    BoxAnswers()
    {
        clock.start();
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (QAbstractButton* button = box->button(QMessageBox::Yes)) {
                yes = clock.elapsed();
                button->click();
            } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                if (box->icon() == QMessageBox::Information)
                    done = clock.elapsed();
                else
                    other << box->text();
                ok->click();
            }
        });
        poll.start(5);
    }
};

Result measure(const Kind& kind, const QString& original, const QString& work, int runs)
{
    Result result;
    result.rows = column(original, "select count(*) from " + kind.table.toLatin1()).value(0).toInt();
    const QByteArray script = "BEGIN;\n" + kind.statements(original) + "COMMIT;\n";
    const QString pageFolder = QDir(work).filePath(QStringLiteral("page"));
    const QString shellDb = QDir(work).filePath(QStringLiteral("shell.db"));
    for (int i = 0; i < runs; ++i) {
        QDir(pageFolder).removeRecursively();
        QDir().mkpath(pageFolder);
        const QString pageDb = QDir(pageFolder).filePath(kind.file);
        QFile::remove(shellDb);
        if (!QFile::copy(original, pageDb) || !QFile::copy(original, shellDb))
            throw std::runtime_error("can not copy " + original.toStdString());

        _RootDeviceItemNode root;
        _LocalDbItemNode node(QDir(pageFolder), std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
        std::unique_ptr<AbsMainForm> page(kind.make(&node, &root));
        QTreeView* list = page->findChild<QTreeView*>();
        list->selectAll();
        QApplication::processEvents();
        BoxAnswers boxes;
        settle();
        GapMeter waits;
        QMetaObject::invokeMethod(page.get(), "miToolbarDelete", Qt::DirectConnection);
        settle(); // the timer's tick after the command counts its last stretch
        const qint64 longest = waits.longest();
        if (boxes.yes < 0 || boxes.done < 0 || !boxes.other.isEmpty())
            throw std::runtime_error(kind.name.toStdString() + ": the delete did not succeed: " +
                                     boxes.other.join(QStringLiteral("; ")).toStdString());
        result.deletion = std::min(result.deletion, boxes.done - boxes.yes);
        result.longestWait = std::max(result.longestWait, longest);
        if (QLabel* label = page->findChild<QLabel*>(QStringLiteral("lbCount")))
            result.count = label->text();
        page.reset();

        qint64 ms = 0;
        sqlite(shellDb, script, &ms);
        result.shell = std::min(result.shell, ms);
        result.same = result.same && rowsOf(pageDb) == rowsOf(shellDb);
    }
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QList<QPair<QString, int>> sizes{{"calls", 40000},    {"events", 20000}, {"calendars", 50},
                                           {"playlists", 5000}, {"notes", 5000},   {"bookmarks", 5000},
                                           {"contacts", 5000},  {"runs", 3}};
    for (const auto& [name, fallback] : sizes)
        parser.addOption({name, name, QStringLiteral("N"), QString::number(fallback)});
    parser.addOption({QStringLiteral("only"), QStringLiteral("page"), QStringLiteral("PAGE")});
    parser.process(app);
    const auto size = [&](const char* name) { return parser.value(QString::fromLatin1(name)).toInt(); };
    const QStringList only = parser.values(QStringLiteral("only"));
    QTextStream out(stdout);
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || size("runs") <= 0 || size("calendars") <= 0)
            throw std::runtime_error("bad arguments (see the head of main.cpp)");
        const QString database = dir.filePath(QStringLiteral("database"));
        QElapsedTimer generating;
        generating.start();
        QStringList generator{QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/localstores.py"), database};
        for (const char* option : {"calls", "events", "calendars", "playlists", "notes", "bookmarks"})
            generator << QStringLiteral("--%1").arg(QLatin1String(option)) << QString::number(size(option));
        run(QStringLiteral(HC_PYTHON), generator);
        writeContacts(QDir(database).filePath(QStringLiteral("contacts.db")), size("contacts"));
        out << "generated in " << generating.elapsed() << " ms (" << size("calls") << " calls, " << size("events")
            << " events in " << size("calendars") << " calendars, " << size("playlists") << " playlists, "
            << size("notes") << " notes, " << size("bookmarks") << " bookmarks, " << size("contacts")
            << " contacts, beside the generator's fixed sample set)\n";
        out.flush();

        for (const Kind& kind : kinds()) {
            if (!only.isEmpty() && !only.contains(kind.name))
                continue;
            const Result r =
                measure(kind, QDir(database).filePath(kind.file), dir.filePath(QStringLiteral("work")), size("runs"));
            out << kind.name << ": every one of " << r.rows << " rows deleted (" << r.count << " after)\n"
                << "  the page's delete:      " << r.deletion << " ms, the longest GUI wait " << r.longestWait
                << " ms\n"
                << "  sqlite3 shell, one transaction: " << r.shell << " ms (process start included)\n"
                << "  ratio:                  "
                << QString::number(double(r.deletion) / double(std::max<qint64>(r.shell, 1)), 'f', 2) << "\n"
                << "  same rows left:         " << (r.same ? "yes" : "NO") << "\n";
            out.flush();
        }
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
