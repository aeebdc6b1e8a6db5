// What the five local stores share: their fresh files (checked with the sqlite3 tool against the
// committed schema texts), creation on demand, counting that never throws, file removal, bad
// files and places, transactions, and a schema that fails. One body runs over every store.

#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalCallHistoryDb.h"
#include "LocalDbFile.h"
#include "LocalNotesDb.h"
#include "LocalPlaylistDb.h"
#include "StoreTestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>

using storetest::sqliteCli;

namespace {

// One store kind as the tests drive it.
struct StoreKind
{
    // Only the file name; each test joins it to the row's own folder in m_folder to get the
    // store's path.
    QString fileName;
    // Builds a store object on a path; freshFile checks that this alone leaves the store closed
    // and creates no file.
    std::function<std::unique_ptr<AbsLocalDb>(const QString&)> make;
    // Row count as the store reports it; the tests call it on missing, bad and unreachable files
    // and expect 0 rather than an exception.
    std::function<qint64(AbsLocalDb&)> count;
    std::function<void(AbsLocalDb&)> removeFile;
    std::function<int(AbsLocalDb&)> readAll; // items the getter returns
    // Adds one item built from n; callers pass different n so that repeated adds give different
    // items.
    std::function<void(AbsLocalDb&, int)> addItem;
    // Set only for the call store: removeFileAndRecreate then expects a second removeFile on a
    // file already gone to throw std::runtime_error, and expects the other stores not to throw.
    bool missingRemoveThrows = false;
};

// Wraps typed lambdas as functions on AbsLocalDb by static_cast; the cast holds only because make
// always builds a Store, so a StoreKind's functions must only be given objects made by its own
// make.
template <typename Store>
StoreKind kind(const QString& fileName, std::function<int(Store&)> readAll, std::function<void(Store&, int)> addItem)
{
    StoreKind k;
    k.fileName = fileName;
    k.make = [](const QString& path) { return std::make_unique<Store>(path); };
    k.count = [](AbsLocalDb& s) { return static_cast<Store&>(s).count(); };
    k.removeFile = [](AbsLocalDb& s) { static_cast<Store&>(s).removeFile(); };
    // readAll is captured by value, so the wrapper keeps its own copy after kind returns.
    k.readAll = [readAll](AbsLocalDb& s) { return readAll(static_cast<Store&>(s)); };
    k.addItem = [addItem](AbsLocalDb& s, int n) { addItem(static_cast<Store&>(s), n); };
    return k;
}

// Builds all five kinds again on every call; the keys must match the row names in addKindColumn
// and badFile_data, since value() on an unknown key gives a StoreKind whose empty functions throw
// std::bad_function_call.
QHash<QString, StoreKind> kinds()
{
    QHash<QString, StoreKind> all;
    all.insert(QStringLiteral("bookmarks"), kind<LocalBookmarkDb>(
                                                QStringLiteral("bookmarks.db"),
                                                [](LocalBookmarkDb& s) {
                                                    // The getter hands back pointers that this lambda
                                                    // must free.
                                                    const QList<_BookmarkRecord*> top = s.getBookmarks();
                                                    qDeleteAll(top);
                                                    // The size comes from the list, not the records, so
                                                    // it is still right after qDeleteAll.
                                                    return int(top.size());
                                                },
                                                [](LocalBookmarkDb& s, int n) {
                                                    _BookmarkRecord record(nullptr, false, QStringLiteral("t"),
                                                                           QStringLiteral("http://%1.example/").arg(n),
                                                                           n, QStringLiteral("s"), 0);
                                                    QList<_BookmarkRecord*> inserted;
                                                    s.addBookmarks(&record, inserted);
                                                }));
    all.insert(QStringLiteral("calendars"), kind<LocalCalendarsDb>(
                                                QStringLiteral("calendars.db"),
                                                [](LocalCalendarsDb& s) {
                                                    int events = 0;
                                                    // Counts events summed over every calendar rather
                                                    // than calendars, so each event that addItem inserts
                                                    // adds exactly 1 to the result.
                                                    for (const _CalendarRecord& c : s.getCalendars())
                                                        events += int(c.events.size());
                                                    return events;
                                                },
                                                [](LocalCalendarsDb& s, int n) {
                                                    _CalEventRecord event(0, 0, QStringLiteral("Home"));
                                                    event.summary = QStringLiteral("event %1").arg(n);
                                                    // Each event carries one reminder, so an insert also
                                                    // writes a reminder.
                                                    event.reminders.append(_ReminderRecord(0, 0));
                                                    s.insertEvent(0, event);
                                                }));
    StoreKind calls = kind<LocalCallHistoryDb>(
        QStringLiteral("calls.db"), [](LocalCallHistoryDb& s) { return int(s.getCalls().size()); },
        [](LocalCallHistoryDb& s, int n) {
            _CallRecord call;
            // The number is appended to the address, so n = 3 gives +15550003.
            call.address = QStringLiteral("+1555000%1").arg(n);
            s.insertCall(call);
        });
    // The only kind flagged, matching the branch in removeFileAndRecreate.
    calls.missingRemoveThrows = true;
    all.insert(QStringLiteral("calls"), calls);
    all.insert(QStringLiteral("notes"),
               kind<LocalNotesDb>(
                   QStringLiteral("notes.db"), [](LocalNotesDb& s) { return int(s.getNotes().size()); },
                   [](LocalNotesDb& s, int n) {
                       _NoteRecord note;
                       note.title = QStringLiteral("note %1").arg(n);
                       s.saveNote(note);
                   }));
    all.insert(QStringLiteral("playlists"),
               kind<LocalPlaylistDb>(
                   QStringLiteral("playlists.db"), [](LocalPlaylistDb& s) { return int(s.getPlaylists().size()); },
                   [](LocalPlaylistDb& s, int n) {
                       _PlaylistRecord playlist;
                       playlist.name = QStringLiteral("list %1").arg(n);
                       s.insertPlaylist(playlist);
                   }));
    return all;
}

// A store on any schema script, for the failures no shipped script has.
class ScriptStore : public AbsLocalDb
{
public:
    ScriptStore(const QString& filePath, const QString& script) : AbsLocalDb(filePath), m_script(script) {}
    // Opens through localdb::open with any script path, so failingSchema can give it broken or
    // missing scripts.
    void open() override { localdb::open(*this, m_script); }

private:
    QString m_script;
};

} // namespace

class TestLocalDbFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshFile_data();
    void freshFile();
    void removeFileAndRecreate_data();
    void removeFileAndRecreate();
    void badFile_data();
    void badFile();
    void noPlaceForFile_data();
    void noPlaceForFile();
    void rollBackLeavesFile_data();
    void rollBackLeavesFile();
    void failingSchema_data();
    void failingSchema();

private:
    void addKindColumn();
    QTemporaryDir m_dir;
    QString m_folder;
};

// Runs before every data row: each row gets its own folder under the shared temporary directory,
// emptied first so files from an earlier run of the same tag cannot leak in.
void TestLocalDbFile::init()
{
    QVERIFY(m_dir.isValid());
    // The tag "bookmarks not a database" becomes the folder name bookmarks_not_a_database.
    m_folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
}

void TestLocalDbFile::addKindColumn()
{
    QTest::addColumn<QString>("name");
    // The row tag and the name value are the same string, the key that kinds() looks up.
    for (const char* name : {"bookmarks", "calendars", "calls", "notes", "playlists"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLocalDbFile::freshFile_data()
{
    addKindColumn();
}

void TestLocalDbFile::freshFile()
{
    QFETCH(QString, name);
    const StoreKind k = kinds().value(name);
    const QString path = m_folder + QLatin1Char('/') + k.fileName;
    std::unique_ptr<AbsLocalDb> store = k.make(path);
    QVERIFY(!store->isOpen());
    QVERIFY(!QFile::exists(path)); // constructing touches nothing

    QCOMPARE(k.readAll(*store), 0); // the getter creates the file first
    QVERIFY(store->isOpen());
    QCOMPARE(k.count(*store), 0);
    store->open(); // open again is harmless
    QVERIFY(store->isOpen());
    store->close();

    // The .schema output must equal the committed text named after the kind, for example
    // bookmarks.schema.
    QCOMPARE(sqliteCli(path, QStringLiteral(".schema")), storetest::expectedText(name + QStringLiteral(".schema")));
    // sqlite3 prints ok for a file that passes its integrity check.
    QCOMPARE(sqliteCli(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    // A second object on the existing file opens it without touching the schema.
    std::unique_ptr<AbsLocalDb> again = k.make(path);
    // The new object opens the file that the first one created and closed.
    k.addItem(*again, 1);
    QCOMPARE(k.count(*again), 1);
    QCOMPARE(k.readAll(*again), 1);
    again->close();
    // Writing through the second object must not have changed the schema either.
    QCOMPARE(sqliteCli(path, QStringLiteral(".schema")), storetest::expectedText(name + QStringLiteral(".schema")));
}

void TestLocalDbFile::removeFileAndRecreate_data()
{
    addKindColumn();
}

void TestLocalDbFile::removeFileAndRecreate()
{
    QFETCH(QString, name);
    const StoreKind k = kinds().value(name);
    const QString path = m_folder + QLatin1Char('/') + k.fileName;
    std::unique_ptr<AbsLocalDb> store = k.make(path);
    // Two items, so the count of 2 shows the file held data before removal.
    k.addItem(*store, 1);
    k.addItem(*store, 2);
    QCOMPARE(k.count(*store), 2);

    // removeFile both closes the store and deletes its file.
    k.removeFile(*store);
    QVERIFY(!store->isOpen());
    QVERIFY(!QFile::exists(path));

    // Only the call store reports a file that is already gone.
    if (k.missingRemoveThrows)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, k.removeFile(*store));
    else
        k.removeFile(*store);
    QVERIFY(!QFile::exists(path));

    QCOMPARE(k.count(*store), 0); // a fresh, empty file
    // count alone is enough to create the file again.
    QVERIFY(QFile::exists(path));
    QCOMPARE(k.readAll(*store), 0);
}

void TestLocalDbFile::badFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    for (const char* name : {"bookmarks", "calendars", "calls", "notes", "playlists"}) {
        // Two rows per kind; the content column picks the branch in badFile that builds the bytes.
        QTest::addRow("%s not a database", name) << QString::fromLatin1(name) << "text";
        QTest::addRow("%s truncated", name) << QString::fromLatin1(name) << "truncated";
    }
}

void TestLocalDbFile::badFile()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    const StoreKind k = kinds().value(name);
    const QString path = m_folder + QLatin1Char('/') + k.fileName;
    QByteArray bytes;
    if (content == QLatin1String("text")) {
        // About 43 bytes repeated 200 times, some 8.6 KB of text with no database header.
        bytes = QByteArray("This is a plain text file, not a database.\n").repeated(200);
    } else {
        // The first kilobyte of a real store: its header promises pages that are not there.
        {
            // The inner scope ends the store before its file is read below.
            std::unique_ptr<AbsLocalDb> store = k.make(path);
            store->beginTran();
            // 200 items in one transaction make the file larger than the 1024 bytes kept, so the
            // cut drops pages.
            for (int n = 0; n < 200; ++n)
                k.addItem(*store, n);
            store->endTran(true);
        }
        bytes = storetest::fileBytes(path).left(1024);
    }
    {
        QFile file(path);
        // Truncate replaces whatever the store wrote with the bad bytes.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    std::unique_ptr<AbsLocalDb> store = k.make(path);
    // count on a bad file gives 0 rather than throwing and leaves the store closed.
    QCOMPARE(k.count(*store), 0);
    QVERIFY(!store->isOpen());
    try {
        store->open();
        QFAIL("a bad file opened");
    } catch (const std::runtime_error& e) {
        // Only the text row checks the message; the truncated row just has to throw
        // std::runtime_error.
        if (content == QLatin1String("text"))
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("file is not a database")), e.what());
    }
    QVERIFY(!store->isOpen());
    // Each later use must fail the same way: no call may replace the bad file with a new store.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, k.readAll(*store));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, k.addItem(*store, 1));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->beginTran());
    QCOMPARE(storetest::fileBytes(path), bytes); // never rewritten or replaced
}

void TestLocalDbFile::noPlaceForFile_data()
{
    addKindColumn();
}

void TestLocalDbFile::noPlaceForFile()
{
    QFETCH(QString, name);
    const StoreKind k = kinds().value(name);
    // A regular file where the store's folder should be.
    const QString blocker = m_folder + QStringLiteral("/folder");
    {
        QFile file(blocker);
        // An empty file made here, so no folder can be created at this name and the store's path
        // cannot exist.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QLatin1Char('/') + k.fileName;
    std::unique_ptr<AbsLocalDb> store = k.make(path);
    // Counting still gives 0 here instead of throwing.
    QCOMPARE(k.count(*store), 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->open());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, k.readAll(*store));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, k.addItem(*store, 1));
    QVERIFY(!store->isOpen());
    QVERIFY(!QFile::exists(path));
    // The blocking file stays empty; no call writes into it.
    QCOMPARE(storetest::fileBytes(blocker), QByteArray());
}

void TestLocalDbFile::rollBackLeavesFile_data()
{
    addKindColumn();
}

void TestLocalDbFile::rollBackLeavesFile()
{
    QFETCH(QString, name);
    const StoreKind k = kinds().value(name);
    const QString path = m_folder + QLatin1Char('/') + k.fileName;
    std::unique_ptr<AbsLocalDb> store = k.make(path);
    k.addItem(*store, 1);
    // Closed first so that the sqlite3 dump reads the committed file.
    store->close();
    const QString before = sqliteCli(path, QStringLiteral(".dump"));
    // The dump must show the first item's row before the rollback test starts.
    QVERIFY(before.contains(QLatin1String("INSERT INTO")));

    store->beginTran();
    k.addItem(*store, 2);
    k.addItem(*store, 3);
    // Inside the transaction count already sees the two new rows: 1 + 2 = 3.
    QCOMPARE(k.count(*store), 3);
    store->endTran(false);
    // After rollback only the first item is left.
    QCOMPARE(k.count(*store), 1);
    store->close();
    // The file must match the earlier dump exactly after the rollback.
    QCOMPARE(sqliteCli(path, QStringLiteral(".dump")), before);

    store->beginTran();
    k.addItem(*store, 2);
    // Committed this time, so the dump must differ and a reopening count gives 1 + 1 = 2.
    store->endTran(true);
    store->close();
    QVERIFY(sqliteCli(path, QStringLiteral(".dump")) != before);
    QCOMPARE(k.count(*store), 2);
}

void TestLocalDbFile::failingSchema_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    // Each row gives a schema script and a piece of text the thrown message must contain.
    QTest::newRow("syntax error after a good statement")
        << "create table kept (id integer);\ncreate tabel broken (id integer);"
        << "syntax error";
    QTest::newRow("second table of the same name") << "create table t (id integer);\ncreate table t (id integer);"
                                                   << "table t already exists";
    // An empty script means no file is written; failingSchema then points the store at a path that
    // does not exist.
    QTest::newRow("missing script") << ""
                                    << "No such file or directory";
}

void TestLocalDbFile::failingSchema()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QString scriptPath = m_folder + QStringLiteral("/schema.sql");
    if (!script.isEmpty()) {
        QFile file(scriptPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
    } else {
        scriptPath = m_folder + QStringLiteral("/absent.sql");
    }
    const QString path = m_folder + QStringLiteral("/store.db");
    ScriptStore store(path, scriptPath);
    // Two attempts: the second shows the first failure left nothing behind that would let open
    // succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.open();
            QFAIL("a failing schema opened");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        // No half-built file is left to pass as a store at the next open.
        QVERIFY(!store.isOpen());
        QVERIFY(!QFile::exists(path));
        // No rollback journal may be left beside the store either.
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }
    // count on a store whose open fails gives 0 instead of throwing, even though the first row's
    // script creates the table kept before failing.
    QCOMPARE(localdb::count(store, QStringLiteral("select count(*) from kept")), 0);
    // The failed open inside count must not leave a file behind.
    QVERIFY(!QFile::exists(path));
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestLocalDbFile)
#include "tst_localdbfile.moc"
