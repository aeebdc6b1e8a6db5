// Deleting thousands of records through the Delete of the call history, calendar, playlists,
// notes and bookmarks pages of a local database (tools/sampledata/localstores.py): the whole list
// chosen with Ctrl+A but for a few rows Ctrl-clicked away, the tool-bar Delete, Yes. The store then
// holds what the sqlite3 CLI leaves on a copy running the stores' own statements record by record,
// and the list shows it. An error or a Cancel half-way leaves the store as it was, as the list
// still shows it.

#include "BookmarksMainForm.h"
#include "CalendarMainForm.h"
#include "CallHistoryMainForm.h"
#include "ItemModelMain.h"
#include "ModalDriver.h"
#include "NotesMainForm.h"
#include "PlaylistMainForm.h"
#include "ProgressForm.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace {

QString run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(), bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    const bool finished = p.waitForFinished(120000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
              p.readAllStandardError().isEmpty();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString sqlite(const QString& db, const QString& sql, bool* ok = nullptr)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db}, sql.toUtf8(), ok);
}

// The rows of every table, as the CLI dumps them.
QString rowsOf(const QString& db)
{
    QStringList rows = sqlite(db, QStringLiteral(".dump")).split(QLatin1Char('\n'));
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const QString& line) { return !line.startsWith(QLatin1String("INSERT INTO")); }),
               rows.end());
    return rows.join(QLatin1Char('\n'));
}

// A trigger of the test calls test_midway() in the worker thread half-way through a deletion; it
// waits there until the GUI thread has clicked the progress dialog's Cancel, as the user would.
std::atomic<bool> g_midway{false};
QSemaphore g_cancelClicked;

void midway(sqlite3_context* context, int, sqlite3_value**)
{
    g_midway = true;
    g_cancelClicked.tryAcquire(1, 60000);
    sqlite3_result_int(context, 1);
}

int registerMidway(sqlite3* db, char**, const sqlite3_api_routines*)
{
    return sqlite3_create_function_v2(db, "test_midway", 0, SQLITE_UTF8, nullptr, midway, nullptr, nullptr, nullptr);
}

// What the test knows of one page's chosen records: the table the page lists, a condition on
// each chosen row's OLD values (for a trigger), and the store's own statements deleting them.
struct Chosen
{
    QString table;
    QStringList rows;
    QString statements;
};

// Every bookmark below RECORD, then RECORD itself, as the store deletes a folder.
void bookmarkStatements(const _BookmarkRecord* record, Chosen& chosen)
{
    for (const _BookmarkRecord* child : record->children)
        bookmarkStatements(child, chosen);
    chosen.rows << QStringLiteral("old.id = %1").arg(record->id);
    chosen.statements += QStringLiteral("delete from bookmarks where id=%1;\n").arg(record->id);
}

Chosen chosenOf(DataMainForm* page)
{
    Chosen chosen;
    const auto add = [&](const QString& row, const QString& statements) {
        chosen.rows << row;
        chosen.statements += statements;
    };
    if (auto* calls = qobject_cast<CallHistoryMainForm*>(page)) {
        chosen.table = QStringLiteral("call");
        for (const _CallRecord& call : calls->selectedCalls())
            add(QStringLiteral("old._id = %1").arg(call.id),
                QStringLiteral("delete from call where _id=%1;\n").arg(call.id));
    } else if (auto* calendar = qobject_cast<CalendarMainForm*>(page)) {
        chosen.table = QStringLiteral("events");
        for (const _CalEventRecord& event : calendar->selectedEvents())
            add(QStringLiteral("old._id = %1").arg(event.id),
                QStringLiteral("delete from reminders where event_id=%1;\ndelete from events where _id=%1;\n"
                               "delete from calendars where _id not in (select calendar_id from events group by "
                               "calendar_id);\n")
                    .arg(event.id));
    } else if (auto* playlists = qobject_cast<PlaylistMainForm*>(page)) {
        chosen.table = QStringLiteral("playlists");
        for (const _PlaylistRecord& playlist : playlists->selectedPlaylists())
            add(QStringLiteral("old._id = %1").arg(playlist.id),
                QStringLiteral("delete from playlists where _id=%1;\n").arg(playlist.id));
    } else if (auto* notes = qobject_cast<NotesMainForm*>(page)) {
        chosen.table = QStringLiteral("notes");
        for (const _NoteRecord& note : notes->selectedNotes()) {
            const QString hash = QString::fromLatin1(note.computeHash());
            add(QStringLiteral("old.hash = '%1'").arg(hash),
                QStringLiteral("delete from notes where hash='%1';\n").arg(hash));
        }
    } else if (auto* bookmarks = qobject_cast<BookmarksMainForm*>(page)) {
        chosen.table = QStringLiteral("bookmarks");
        for (const _BookmarkRecord* record : bookmarks->selectedBookmarks())
            bookmarkStatements(record, chosen);
    }
    return chosen;
}

QModelIndex indexAt(const QAbstractItemModel* model, const QString& path)
{
    QModelIndex index;
    for (const QString& row : path.split(QLatin1Char('/')))
        index = model->index(row.toInt(), 0, index);
    return index;
}

qint64 shownCount(QWidget* page)
{
    const QString text = page->findChild<QLabel*>(QStringLiteral("lbCount"))->text();
    return QRegularExpression(QStringLiteral("(\\d+)$")).match(text).captured(1).toLongLong();
}

} // namespace

class TestRecordDeletes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void chosenRowsGo_data();
    void chosenRowsGo();
    void errorOrCancelKeepsEveryRow_data();
    void errorOrCancelKeepsEveryRow();

private:
    void addKinds();
    // The page of KIND on a fresh copy of its generated store, shown, with every row chosen but
    // those at the model paths KEEP ("2", or "0/3" for the fourth child of the first row).
    DataMainForm* openChosen(const QString& kind, const QStringList& keep);

    Translator m_translator;
    QTemporaryDir m_generated;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ItemModelMain> m_tree;
    std::unique_ptr<DataMainForm> m_page;
    QString m_store;
};

void TestRecordDeletes::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_generated.isValid());
    bool ok = false;
    const QString out = run(testenv::python(),
                            {testenv::sourceDir() + QStringLiteral("/tools/sampledata/localstores.py"),
                             m_generated.path(), "--calls", "3000", "--events", "2000", "--calendars", "20",
                             "--playlists", "2000", "--notes", "2000", "--bookmarks", "2000"},
                            {}, &ok);
    QVERIFY2(ok, qPrintable(out));
    // A calendar that never had an event goes with the first deleted event, as the store's
    // statement removes every calendar without events.
    sqlite(m_generated.filePath(QStringLiteral("calendars.db")),
           QStringLiteral("insert into calendars(name, src_id) values('Never used', '')"), &ok);
    QVERIFY(ok);
    QCOMPARE(sqlite3_auto_extension(reinterpret_cast<void (*)()>(registerMidway)), SQLITE_OK);
}

void TestRecordDeletes::cleanupTestCase()
{
    m_page.reset();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(registerMidway));
}

DataMainForm* TestRecordDeletes::openChosen(const QString& kind, const QStringList& keep)
{
    static const QHash<QString, QString> files{{"call history", "calls.db"},
                                               {"calendar", "calendars.db"},
                                               {"playlists", "playlists.db"},
                                               {"notes", "notes.db"},
                                               {"bookmarks", "bookmarks.db"}};
    m_page.reset();
    m_tree = std::make_unique<ItemModelMain>();
    m_folder = std::make_unique<QTemporaryDir>();
    m_store = m_folder->filePath(files.value(kind));
    if (!QFile::copy(m_generated.filePath(files.value(kind)), m_store))
        return nullptr;
    _LocalDbItemNode* node = m_tree->addLocalDb(QDir(m_folder->path()), {});
    if (kind == QLatin1String("call history"))
        m_page = std::make_unique<CallHistoryMainForm>(node, m_tree->rootDevice());
    else if (kind == QLatin1String("calendar"))
        m_page = std::make_unique<CalendarMainForm>(node, m_tree->rootDevice());
    else if (kind == QLatin1String("playlists"))
        m_page = std::make_unique<PlaylistMainForm>(node, m_tree->rootDevice());
    else if (kind == QLatin1String("notes"))
        m_page = std::make_unique<NotesMainForm>(node, m_tree->rootDevice());
    else
        m_page = std::make_unique<BookmarksMainForm>(node, m_tree->rootDevice());
    m_page->resize(900, 700);
    m_page->show();
    if (!QTest::qWaitForWindowExposed(m_page.get()))
        return nullptr;
    auto* list = m_page->findChild<QTreeView*>();
    list->expandAll();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    for (const QString& path : keep) {
        const QModelIndex index = indexAt(list->model(), path);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(index).center());
        if (list->selectionModel()->isSelected(index))
            return nullptr;
    }
    return m_page.get();
}

void TestRecordDeletes::addKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("keep");
    QTest::addColumn<QString>("kept"); // the rows of the page's table left, by the CLI
    QTest::newRow("call history") << "call history" << QStringList{"1", "4"} << "select count(*) from call";
    // The first calendar's row and two of its events: its other events still go, one by one.
    QTest::newRow("calendar") << "calendar" << QStringList{"0", "0/0", "0/2"}
                              << "select count(*) || ' in ' || count(distinct calendar_id) from events";
    QTest::newRow("playlists") << "playlists" << QStringList{"0", "2"} << "select count(*) from playlists";
    QTest::newRow("notes") << "notes" << QStringList{"0", "3"} << "select count(*) from notes";
    // A top-level bookmark, and the generated folder's row with one of its bookmarks: the
    // folder's other bookmarks go one by one, the other folder with its subtree.
    QTest::newRow("bookmarks") << "bookmarks" << QStringList{"1", "5", "5/1"}
                               << "select group_concat(title, '|') from (select title from bookmarks order by id)";
}

void TestRecordDeletes::chosenRowsGo_data()
{
    addKinds();
}

void TestRecordDeletes::chosenRowsGo()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, keep);
    DataMainForm* page = openChosen(kind, keep);
    QVERIFY(page);
    const Chosen chosen = chosenOf(page);
    const qint64 rows = sqlite(m_store, QStringLiteral("select count(*) from ") + chosen.table).toLongLong();
    QVERIFY2(chosen.rows.size() > 1000, qPrintable(QString::number(chosen.rows.size())));
    // The store's statements, record by record, on a copy.
    const QString oracle = m_folder->filePath(QStringLiteral("oracle.db"));
    QVERIFY(QFile::copy(m_store, oracle));
    bool ok = false;
    sqlite(oracle, QStringLiteral("BEGIN;\n") + chosen.statements + QStringLiteral("COMMIT;\n"), &ok);
    QVERIFY(ok);

    const QList<QAction*> actions = page->toolbarActions();
    const auto del = std::find_if(actions.cbegin(), actions.cend(), [&](QAction* action) {
        return action->text() == page->text(page->kind().toolbarDeleteKey);
    });
    QVERIFY(del != actions.cend());
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok);
    (*del)->trigger();
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), 3);
    QCOMPARE(driver.seen().at(0).text, page->text(page->kind().confirmDeleteKey));
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("ProgressForm"));
    QCOMPARE(driver.seen().at(2).text, page->text(page->kind().deletedKey));

    QCOMPARE(rowsOf(m_store), rowsOf(oracle));
    QFETCH(QString, kept);
    QCOMPARE(sqlite(m_store, kept), sqlite(oracle, kept));
    if (kind != QLatin1String("bookmarks")) // a folder row stands for its subtree
        QCOMPARE(sqlite(m_store, QStringLiteral("select count(*) from ") + chosen.table).toLongLong(),
                 rows - chosen.rows.size());
    // The list shows what is stored.
    const QString counted = kind == QLatin1String("bookmarks")
                                ? QStringLiteral("select count(*) from bookmarks where type=0")
                                : QStringLiteral("select count(*) from ") + chosen.table;
    QCOMPARE(shownCount(page), sqlite(m_store, counted).toLongLong());
    QVERIFY(shownCount(page) > 0);
}

void TestRecordDeletes::errorOrCancelKeepsEveryRow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancel");
    for (const char* kind : {"call history", "calendar", "playlists", "notes", "bookmarks"}) {
        QTest::addRow("%s, error", kind) << kind << false;
        QTest::addRow("%s, Cancel", kind) << kind << true;
    }
}

void TestRecordDeletes::errorOrCancelKeepsEveryRow()
{
    QFETCH(QString, kind);
    QFETCH(bool, cancel);
    DataMainForm* page = openChosen(kind, {});
    QVERIFY(page);
    const Chosen chosen = chosenOf(page);
    QVERIFY(chosen.rows.size() > 1000);
    // The middle record of the deletion refuses to go, or brings the Cancel.
    const QString when = chosen.rows.at(chosen.rows.size() / 2);
    bool ok = false;
    sqlite(m_store,
           cancel ? QStringLiteral(
                        "CREATE TRIGGER test_cancel AFTER DELETE ON %1 WHEN %2 BEGIN SELECT test_midway(); END;")
                        .arg(chosen.table, when)
                  : QStringLiteral("CREATE TRIGGER test_refuse BEFORE DELETE ON %1 WHEN %2 BEGIN SELECT RAISE(ABORT, "
                                   "'refused'); END;")
                        .arg(chosen.table, when),
           &ok);
    QVERIFY(ok);
    const QString before = rowsOf(m_store);
    const qint64 shown = shownCount(page);
    QVERIFY(shown > 1000);

    QTimer clicker;
    connect(&clicker, &QTimer::timeout, this, [] {
        if (!g_midway.exchange(false))
            return;
        if (auto* dialog = qobject_cast<ProgressForm*>(QApplication::activeModalWidget()))
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        g_cancelClicked.release();
    });
    clicker.start(5);
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Yes);
    if (!cancel)
        driver.answer(QMessageBox::Ok); // the error
    page->miToolbarDelete();
    QVERIFY(driver.waitAnswered(60000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), cancel ? 2 : 3);
    if (!cancel) {
        QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
        QVERIFY(driver.seen().last().text.contains(QStringLiteral("refused")));
    }

    QCOMPARE(rowsOf(m_store), before);
    QCOMPARE(shownCount(page), shown);
}

QTEST_MAIN(TestRecordDeletes)
#include "test_record_deletes.moc"
