// The playlists page over a local database, a virtual device, the run command's sample device and a
// lab device with a library of its own: rows and order, one download per device node, a failed
// download, a stale local log, backup twice, a refused delete that keeps every playlist, commands by source,
// widths, the load kept off the GUI thread, the screenshot. Stores are checked with the sqlite3 CLI.

#include "DataFolders.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "PlaylistMainForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// The lab device's name as given to addDevice, by which sourceNamed finds its node; the later
// tests open it, reset its load stamp and count its journal entries.
const QString kLab = QStringLiteral("Lab iPhone");
const QString kVirtual = QStringLiteral("Bench phone");
const QString kSaved = QStringLiteral("Saved playlists");
// Journal text counted in the lab folder by testenv::journalCount; oneDownloadPerNode expects
// exactly one new entry across three visits to the page.
const QString kAfcStart = QStringLiteral("AMDeviceStartService(com.apple.afc)");

// Waits up to 120 s. OK is true only for a normal exit with code 0 within that time. The result is
// the trimmed standard output followed by the untrimmed standard error, so an SQL error becomes
// part of any string a test compares.
QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError());
}

// The SQL is passed as an argument, not on standard input. The CLI's printed result, such as a
// group_concat string or a count, is the return value.
QString sqlite(const QString& db, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {db, sql});
}

// The lab device's media library, with Python's sqlite3: three visible playlists whose names
// differ in case and one hidden one; member ids packed as signed 64-bit little-endian numbers.
const char kLabLibrary[] = R"PY(
import os, sqlite3, struct, sys
path = sys.argv[1]
os.makedirs(os.path.dirname(path), exist_ok=True)
for suffix in ("", "-wal", "-shm"):
    if os.path.exists(path + suffix):
        os.remove(path + suffix)
db = sqlite3.connect(path)
db.executescript("""
CREATE TABLE item_extra (item_pid INTEGER PRIMARY KEY, title TEXT, sort_title TEXT, location TEXT,
    file_size INTEGER, total_time_ms REAL, year INTEGER);
CREATE TABLE container (container_pid INTEGER PRIMARY KEY, distinguished_kind INTEGER, name TEXT,
    name_order INTEGER, is_hidden INTEGER, date_created INTEGER);
CREATE TABLE container_items (container_pid INTEGER PRIMARY KEY, item_pid_data BLOB);
""")
songs = {"A": -4611686018427387905, "B": 77, "C": 9000000000000000001}
for title, pid in songs.items():
    db.execute("INSERT INTO item_extra VALUES (?, ?, ?, '', 0, 0, 2013)", (pid, title, title))
pack = lambda titles: b"".join(struct.pack("<q", songs[t]) for t in titles)
for pid, name, hidden, members in ((11, "cherry", 0, "C"), (12, "apple", 0, "ABC"), (13, "Banana", 0, "BA"),
                                   (14, "Purchased", 1, "A")):
    db.execute("INSERT INTO container VALUES (?, 0, ?, 0, ?, 1400000000)", (pid, name, hidden))
    db.execute("INSERT INTO container_items VALUES (?, ?)", (pid, pack(members)))
db.commit()
db.close()
)PY";

// A log left by an older copy: "apple" renamed "stale" in a write-ahead log over a copy of the
// library, written beside the cache's copy as "-wal" and "-shm". Prints the names SQLite reads
// when that log sits beside a fresh copy, to show the fixture would replay.
const char kStaleLog[] = R"PY(
import os, shutil, sqlite3, sys, tempfile
library, cached = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as tmp:
    db = os.path.join(tmp, "old.sqlitedb")
    shutil.copy(library, db)
    con = sqlite3.connect(db, isolation_level=None)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("PRAGMA wal_autocheckpoint=0")
    con.execute("UPDATE container SET name = 'stale' WHERE name = 'apple'")
    probe = os.path.join(tmp, "probe")
    os.mkdir(probe)
    shutil.copy(library, os.path.join(probe, "fresh.sqlitedb"))
    for suffix in ("-wal", "-shm"):
        shutil.copy(db + suffix, cached + suffix)
        shutil.copy(db + suffix, os.path.join(probe, "fresh.sqlitedb" + suffix))
    con.close()
    check = sqlite3.connect(os.path.join(probe, "fresh.sqlitedb"))
    print(",".join(sorted(r[0] for r in check.execute("SELECT name FROM container"))))
    check.close()
)PY";

// Looks up the page's list by object name. The callers dereference the result directly, so a page
// without "listPl" would crash the test rather than fail it.
MyTreeView* listOf(QWidget* page)
{
    return page->findChild<MyTreeView*>(QStringLiteral("listPl"));
}

QString countText(QWidget* page)
{
    return page->findChild<QLabel*>(QStringLiteral("lbCount"))->text();
}

// Reads top-level rows only, through each cell's display data as a string, in the order the view's
// model presents them.
QStringList column(QWidget* page, int col)
{
    QStringList cells;
    const QAbstractItemModel* model = listOf(page)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        cells << model->index(row, col).data().toString();
    return cells;
}

QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts << action->text();
    return texts;
}

// An empty AFC_FAULTS removes faults.plist and succeeds when the file is absent or removed.
// Otherwise the given keys are wrapped in the com.apple.afc entry under Services. The result is
// that of the flush.
bool writeFaults(const QString& deviceFolder, const QByteArray& afcFaults)
{
    const QString path = deviceFolder + QStringLiteral("/faults.plist");
    if (afcFaults.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Services</key><dict>"
               "<key>com.apple.afc</key><dict>" +
               afcFaults + "</dict></dict></dict></plist>\n");
    return file.flush();
}

// Joins the driver's failures with "; " into one message for QVERIFY2.
QString failures(const ModalDriver& driver)
{
    return driver.failures().join(QStringLiteral("; "));
}
} // namespace

// QtTest runs these slots in declaration order between initTestCase and cleanupTestCase. The
// lab-device tests share one device node, its cache and its load stamps, so each one resets
// PlaylistsLoaded before it opens the page.
class TestPlaylistsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sources_data();
    void sources();
    void oneDownloadPerNode();
    void failedDownloadShowsTheCache();
    void staleLogIsDropped();
    void backupTwiceAddsNothing();
    void deleteFailureShowsTheStore();
    void deleteAll();
    void localDatabaseWithoutFile();
    void commandsBySource();
    void widths();
    void loadKeepsWindowResponsive();
    void screenshot();

private:
    PlaylistMainForm* open(const QString& source, ModalDriver& driver);
    // Casts the node found by kLab without checking it, so it relies on addDevice in initTestCase
    // having succeeded.
    _IOSDevice& labDevice() const { return static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(kLab))->device; }
    QString labFolder() const { return m_sample.devicesFolder() + QStringLiteral("/lab"); }
    QString labLibrary() const
    {
        return labFolder() + QStringLiteral("/media/iTunes_Control/iTunes/MediaLibrary.sqlitedb");
    }
    QString labCache() const
    {
        // The lab device's cached copy of the library, under the name the page itself uses for its
        // cache file.
        return labDevice().cacheDir().absoluteFilePath(QString::fromLatin1(PlaylistMainForm::cacheLibraryName()));
    }
    // Runs kLabLibrary with the library path as its argument. The script deletes any -wal and -shm
    // beside that path and builds the file anew.
    bool writeLabLibrary() const
    {
        bool ok = false;
        run(testenv::python(), {QStringLiteral("-c"), QString::fromLatin1(kLabLibrary), labLibrary()}, &ok);
        return ok;
    }

    SampleDeviceWindow m_sample;
    QString m_virtualFolder;
    QString m_savedFolder;
};

// Every later test relies on this setup. It builds the local store with two generated playlists,
// then the virtual device, then starts the sample window with its sample device, and adds the lab
// device with its own library. Any failed step stops the whole run.
void TestPlaylistsPage::initTestCase()
{
    pages::registerPlaylistsPage();
    bool ok = false;
    // The local database and the virtual device from the project's generators.
    m_savedFolder = localDatabasesDir().absoluteFilePath(kSaved);
    QString out = run(testenv::python(),
                      {testenv::sourceDir() + "/tools/sampledata/localstores.py", m_savedFolder, "--only", "playlists",
                       "--playlists", "2"},
                      &ok);
    QVERIFY2(ok, qPrintable(out));
    m_virtualFolder = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1"));
    out = run(testenv::python(),
              {testenv::sourceDir() + "/tools/sampledevice/virtualdevice.py", m_virtualFolder, "--name", kVirtual,
               "--uid", "virtual-1", "--voicemails", "1"},
              &ok);
    QVERIFY2(ok, qPrintable(out));

    QString error;
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    QVERIFY2(m_sample.addDevice(QStringLiteral("lab"), kLab,
                                {QStringLiteral("--name"), kLab, QStringLiteral("--udid"),
                                 QStringLiteral("1ab0000000000000000000000000000000000001")},
                                &error),
             qPrintable(error));
    QVERIFY(writeLabLibrary());
}

void TestPlaylistsPage::cleanupTestCase()
{
    writeFaults(labFolder(), {});
}

// The cast yields null when the category opens some other page, so callers check the pointer with
// QVERIFY.
PlaylistMainForm* TestPlaylistsPage::open(const QString& source, ModalDriver& driver)
{
    return qobject_cast<PlaylistMainForm*>(m_sample.openCategory(m_sample.sourceNamed(source), NODE_PLAYLISTS, driver));
}

// For rows with a store, "names" and "members" hold SQL that sources() replaces with the CLI's
// output at run time. The lab row holds literal text instead, since its library comes from
// kLabLibrary.
void TestPlaylistsPage::sources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("names"); // the store's rows by the sqlite3 CLI, by name without case
    QTest::addColumn<QString>("members");
    // Sorting by lower(name) matches a case-insensitive list order, so "Banana" lands between
    // "apple" and "cherry".
    const QString local = "SELECT group_concat(name, '|') FROM (SELECT name FROM playlists ORDER BY lower(name))";
    // Members are stored joined by '/' and shown joined by ", ". A null members value counts as
    // empty, so it still takes its place between the '|' separators.
    const QString localMembers =
        "SELECT group_concat(replace(ifnull(members, ''), '/', ', '), '|') FROM (SELECT members FROM playlists "
        "ORDER BY lower(name))";
    QTest::newRow("local database") << kSaved << "local:playlists.db" << local << localMembers;
    QTest::newRow("virtual device") << kVirtual << "virtual:playlists.db" << local << localMembers;
    // A device lists its visible playlists that have a member list.
    QTest::newRow("sample device") << SampleDeviceWindow::sampleName()
                                   << "devices:sample/media/iTunes_Control/iTunes/MediaLibrary.sqlitedb"
                                   << "SELECT group_concat(name, '|') FROM (SELECT a.name FROM container a JOIN "
                                      "container_items b ON a.container_pid = b.container_pid WHERE a.is_hidden = 0 "
                                      "ORDER BY lower(a.name))"
                                   << QString();
    // Traced from kLabLibrary: apple packs A, B, C; Banana packs B, A; cherry packs C. The hidden
    // "Purchased" is left out, giving three rows.
    QTest::newRow("lab device") << kLab << QString() << "apple|Banana|cherry"
                                << "A, B, C|B, A|C";
}

// STORE has the form "where:file". "local" and "virtual" pick the generated folders, and anything
// else picks the sample window's devices folder. The member column is compared only when there is
// member SQL or text. The count label must equal the number of '|'-separated names, for example
// "Total:3" for the lab device.
void TestPlaylistsPage::sources()
{
    QFETCH(QString, source);
    QFETCH(QString, store);
    QFETCH(QString, names);
    QFETCH(QString, members);
    ModalDriver driver(30000);
    PlaylistMainForm* page = open(source, driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // Opening any of these sources must show no message box at all.
    QCOMPARE(driver.seen().size(), 0);
    if (!store.isEmpty()) {
        const QString where = store.section(':', 0, 0);
        const QString file = store.section(':', 1);
        const QString folder = where == "local"     ? m_savedFolder
                               : where == "virtual" ? m_virtualFolder
                                                    : m_sample.devicesFolder();
        names = sqlite(folder + '/' + file, names);
        if (!members.isEmpty())
            members = sqlite(folder + '/' + file, members);
    }
    QVERIFY(!names.isEmpty());
    QCOMPARE(column(page, 0).join('|'), names);
    if (!members.isEmpty())
        QCOMPARE(column(page, 1).join('|'), members);
    QCOMPARE(countText(page), QStringLiteral("Total:%1").arg(names.split('|').size()));
}

// With the stamp cleared, the first visit downloads and sets it. The second and third visits must
// reuse that copy, so the journal grows by exactly one in total.
void TestPlaylistsPage::oneDownloadPerNode()
{
    QDateTime& stamp = labDevice().loadedAt[_IOSDevice::PlaylistsLoaded];
    stamp = QDateTime();
    const int before = testenv::journalCount(labFolder(), kAfcStart);
    for (int visit = 0; visit < 3; ++visit) {
        ModalDriver driver(30000);
        PlaylistMainForm* page = open(kLab, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QCOMPARE(column(page, 0), (QStringList{"apple", "Banana", "cherry"}));
        QCOMPARE(testenv::journalCount(labFolder(), kAfcStart), before + 1);
        QVERIFY(stamp.isValid());
    }
}

// First a visit fills the cache. Then the device's library is hidden by renaming it, and the stamp
// is cleared so that the next visit tries a download that must fail.
void TestPlaylistsPage::failedDownloadShowsTheCache()
{
    QDateTime& stamp = labDevice().loadedAt[_IOSDevice::PlaylistsLoaded];
    {
        // A copy from an earlier visit is in the cache.
        stamp = QDateTime();
        ModalDriver driver(30000);
        QVERIFY(open(kLab, driver));
        QVERIFY(QFileInfo::exists(labCache()));
    }
    QVERIFY(QFile::rename(labLibrary(), labLibrary() + ".kept"));
    // If a check fails and returns early, the guard renames the library back so that later tests
    // still find it.
    auto restore = qScopeGuard([&] { QFile::rename(labLibrary() + ".kept", labLibrary()); });
    stamp = QDateTime();
    {
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok);
        PlaylistMainForm* page = open(kLab, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // One Critical box for the failed copy. The list still shows the three cached names, and
        // the stamp stays invalid, so the next visit tries again.
        QCOMPARE(driver.seen().size(), 1);
        QCOMPARE(driver.seen().at(0).icon, QMessageBox::Critical);
        QVERIFY2(driver.seen().at(0).text.contains("Can not load /iTunes_Control/iTunes/MediaLibrary.sqlitedb."),
                 qPrintable(driver.seen().at(0).text));
        QCOMPARE(column(page, 0), (QStringList{"apple", "Banana", "cherry"}));
        QVERIFY(!stamp.isValid());
    }
    {
        // Without a cached copy either: the reload's error too, and an empty list.
        QVERIFY(QFile::remove(labCache()));
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok);
        driver.answer(QMessageBox::Ok);
        PlaylistMainForm* page = open(kLab, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // Two boxes this time: the failed download and the failed reload of the now-missing cache.
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(listOf(page)->model()->rowCount(), 0);
        QCOMPARE(countText(page), QStringLiteral("Total: 0"));
        QVERIFY(!stamp.isValid());
    }
    // The guard is dismissed so that this rename can be checked, and so that it is not tried a
    // second time at exit.
    restore.dismiss();
    QVERIFY(QFile::rename(labLibrary() + ".kept", labLibrary()));
    ModalDriver driver(30000);
    PlaylistMainForm* page = open(kLab, driver);
    QVERIFY(page);
    QCOMPARE(countText(page), QStringLiteral("Total:3"));
    // The restored library downloads again, which sets the stamp.
    QVERIFY(stamp.isValid());
}

void TestPlaylistsPage::staleLogIsDropped()
{
    // The cache folder may not exist yet, and the script copies the log into it.
    QVERIFY(QDir().mkpath(QFileInfo(labCache()).absolutePath()));
    bool ok = false;
    const QString replayed =
        run(testenv::python(), {QStringLiteral("-c"), QString::fromLatin1(kStaleLog), labLibrary(), labCache()}, &ok);
    QVERIFY2(ok, qPrintable(replayed));
    // Beside a fresh copy, this log would rename a playlist.
    QCOMPARE(replayed, QStringLiteral("Banana,Purchased,cherry,stale"));
    labDevice().loadedAt[_IOSDevice::PlaylistsLoaded] = QDateTime();
    ModalDriver driver(30000);
    PlaylistMainForm* page = open(kLab, driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(column(page, 0), (QStringList{"apple", "Banana", "cherry"}));
    // The page must have dropped the stale log: either no -wal file remains, or it is empty.
    QVERIFY(!QFileInfo::exists(labCache() + "-wal") || QFileInfo(labCache() + "-wal").size() == 0);
    // SQLite's default ordering also puts capitals first. "apple" is back, showing that no rename
    // from the log was applied to the cached copy.
    QCOMPARE(sqlite(labCache(), "SELECT group_concat(name, ',') FROM (SELECT name FROM container ORDER BY name)"),
             QStringLiteral("Banana,Purchased,apple,cherry"));
}

// The opening driver is scoped so that it is gone before the backup's own drivers take over. Each
// round names the same target store, so the second round must leave the count at three instead of
// six.
void TestPlaylistsPage::backupTwiceAddsNothing()
{
    PlaylistMainForm* page = nullptr;
    {
        ModalDriver opening(30000);
        page = open(kLab, opening);
    }
    QVERIFY(page);
    QSignalSpy finished(page, SIGNAL(backupFinished(QString)));
    const QString name = QStringLiteral("Kept playlists");
    const QString target = localDatabasesDir().absoluteFilePath(name + QStringLiteral("/playlists.db"));
    for (int round = 1; round <= 2; ++round) {
        ModalDriver driver(30000);
        driver.passOver(QStringLiteral("ProgressForm"));
        QString proposed;
        // The callback records the proposed name, replaces it with NAME in the editable combo box,
        // and confirms with OK.
        driver.answerWith([&](QWidget* dialog) {
            auto* names = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
            proposed = names->currentText();
            names->setEditText(name);
            dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        driver.answer(QMessageBox::Ok); // the worker's success
        page->miToolbarBackup();        // nothing selected: every playlist shown
        QVERIFY(driver.waitAnswered());
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QCOMPARE(proposed, kLab + QStringLiteral("-backup"));
        QCOMPARE(finished.count(), round);
        QCOMPARE(finished.last().at(0).toString(), name);
        QCOMPARE(sqlite(target, "SELECT count(*) FROM playlists"), QStringLiteral("3"));
    }
    // Members are stored by song title joined by '/', in each playlist's packed order.
    QCOMPARE(sqlite(target, "SELECT group_concat(name || ':' || members, '|') FROM "
                            "(SELECT name, members FROM playlists ORDER BY lower(name))"),
             QStringLiteral("apple:A/B/C|Banana:B/A|cherry:C"));
    // One distinct hash per playlist, so the second backup added no row with a different hash.
    QCOMPARE(sqlite(target, "SELECT count(DISTINCT hash) FROM playlists"), QStringLiteral("3"));
}

// A separate generated store is used, so the trigger and the deletion never touch the shared local
// database. The page is built directly on a fresh item model instead of through the sample window.
void TestPlaylistsPage::deleteFailureShowsTheStore()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Refusing"));
    bool ok = false;
    run(testenv::python(),
        {testenv::sourceDir() + "/tools/sampledata/localstores.py", folder, "--only", "playlists", "--playlists", "2"},
        &ok);
    QVERIFY(ok);
    const QString db = folder + "/playlists.db";
    ItemModelMain tree;
    PlaylistMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    QCOMPARE(column(&page, 0), (QStringList{"Empty", "Mix 0", "Mix 1", "Quiet", "Road trip"}));
    // The third of the selection cannot go.
    sqlite(db, "CREATE TRIGGER refuse BEFORE DELETE ON playlists WHEN old.name = 'Mix 1' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // All five rows are chosen. The trigger aborts at "Mix 1", which comes after two rows that
    // would otherwise already be gone.
    listOf(&page)->selectAll();
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok); // the trigger's error
    page.miDelete();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The driver passes over the progress dialog but still records it, which makes three entries.
    QCOMPARE(driver.seen().size(), 3); // the question, the progress dialog, the error
    QVERIFY(driver.seen().last().text.contains("refused"));
    QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
    // One transaction rolled back whole: every playlist stays, as the list shows.
    const QString stored = sqlite(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM playlists "
                                      "ORDER BY lower(name))");
    QCOMPARE(stored, QStringLiteral("Empty|Mix 0|Mix 1|Quiet|Road trip"));
    // The list is reloaded from the store, so it matches the stored names exactly.
    QCOMPARE(column(&page, 0).join('|'), stored);
    QCOMPARE(countText(&page), QStringLiteral("Total:5"));
}

// Without --playlists the generator yields three playlists. Answering No must keep all three
// before the Yes path deletes them.
void TestPlaylistsPage::deleteAll()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Doomed"));
    bool ok = false;
    run(testenv::python(), {testenv::sourceDir() + "/tools/sampledata/localstores.py", folder, "--only", "playlists"},
        &ok);
    QVERIFY(ok);
    ItemModelMain tree;
    PlaylistMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    QCOMPARE(countText(&page), QStringLiteral("Total:3"));
    {
        ModalDriver no;
        no.answer(QMessageBox::No);
        page.miToolbarDelete();
        QVERIFY2(no.failures().isEmpty(), qPrintable(failures(no)));
        QCOMPARE(countText(&page), QStringLiteral("Total:3"));
    }
    ModalDriver driver;
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok);
    page.miToolbarDelete();
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.seen().first().text, QStringLiteral("Confirm to delete all Playlist?"));
    QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully deleted all Playlist."));
    QCOMPARE(countText(&page), QStringLiteral("Total:0"));
    QCOMPARE(sqlite(folder + "/playlists.db", "SELECT count(*) FROM playlists"), QStringLiteral("0"));
}

// An empty folder opens as an empty list, and loading it creates playlists.db.
void TestPlaylistsPage::localDatabaseWithoutFile()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Fresh"));
    QVERIFY(QDir().mkpath(folder));
    ItemModelMain tree;
    PlaylistMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    QCOMPARE(listOf(&page)->model()->rowCount(), 0);
    QCOMPARE(countText(&page), QStringLiteral("Total:0"));
    QVERIFY(QFileInfo::exists(folder + "/playlists.db"));
}

// The local database offers Delete, and both devices offer Backup, in the tool bar and in the
// context menu alike. The tool-bar actions are deleted here after they are read, and the menu is
// owned through its unique_ptr.
void TestPlaylistsPage::commandsBySource()
{
    struct Case
    {
        QString source;
        QStringList toolbar;
        QString menu;
    };
    const QList<Case> cases{{kSaved, {"Delete Playlist"}, "Delete selected Playlist"},
                            {kVirtual, {"Backup Playlist"}, "Backup selected Playlist"},
                            {kLab, {"Backup Playlist"}, "Backup selected Playlist"}};
    for (const Case& c : cases) {
        ModalDriver driver(30000);
        PlaylistMainForm* page = open(c.source, driver);
        QVERIFY(page);
        const QList<QAction*> actions = page->toolbarActions();
        QCOMPARE(actionTexts(actions), c.toolbar);
        qDeleteAll(actions);
        listOf(page)->clearSelection();
        // With no row selected, buildContextMenu returns null instead of an empty menu.
        QVERIFY(!page->buildContextMenu()); // no row, no menu
        listOf(page)->selectionModel()->select(listOf(page)->model()->index(0, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::unique_ptr<QMenu> menu = page->buildContextMenu();
        QVERIFY(menu);
        QCOMPARE(actionTexts(menu->actions()), QStringList{c.menu});
    }
}

// A page with no node still builds its list and its count label. QTRY_COMPARE waits for the header
// to take its widths once the shown window has been laid out.
void TestPlaylistsPage::widths()
{
    ItemModelMain tree;
    PlaylistMainForm page(nullptr, tree.rootDevice());
    QCOMPARE(page.objectName(), QStringLiteral("PlaylistMainForm"));
    QCOMPARE(countText(&page), QStringLiteral("Total: 0"));
    page.resize(1023, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QHeaderView* header = listOf(&page)->header();
    // (1023 - 23) x 0.2; the last column stretches to the view's edge.
    QTRY_COMPARE(header->sectionSize(0), 200);
    QCOMPARE(listOf(&page)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(listOf(&page)->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Members"));
}

// Clearing the stamp forces a fresh copy through the 60 ms-delayed replies. The 20 ms timer can
// only fire while the event loop runs, so WIDEST is the longest stretch without one.
void TestPlaylistsPage::loadKeepsWindowResponsive()
{
    // Every device reply waits 60 ms: the copy takes a while, the window keeps its timers.
    QVERIFY(writeFaults(labFolder(), "<key>ReplyDelayMs</key><integer>60</integer>"));
    auto restore = qScopeGuard([&] { writeFaults(labFolder(), {}); });
    labDevice().loadedAt[_IOSDevice::PlaylistsLoaded] = QDateTime();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 widest = 0;
    QTimer tick;
    tick.setInterval(20);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        widest = std::max(widest, now - last);
        last = now;
    });
    ModalDriver driver(30000);
    AbsTreeItemModel::_ItemNode* node = m_sample.categoryNode(m_sample.sourceNamed(kLab), NODE_PLAYLISTS);
    QVERIFY(node);
    // Lets events still pending from earlier tests run before the clock starts.
    QTest::qWait(50);
    clock.start();
    tick.start();
    // setCurrentIndex returns only after the page has loaded; LOAD above 300 ms shows the copy
    // really took a while.
    m_sample.window()->tree()->setCurrentIndex(m_sample.window()->model()->indexOfNode(node));
    const qint64 load = clock.elapsed();
    // The stretch from the last tick to the end of the load counts too. If the load blocked for
    // 400 ms with no tick at all, LAST stays 0 and the gap is 400, which fails the check.
    const qint64 gap = std::max(widest, load - last);
    tick.stop();
    auto* page = qobject_cast<PlaylistMainForm*>(m_sample.window()->currentPage());
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(column(page, 0), (QStringList{"apple", "Banana", "cherry"}));
    QVERIFY2(load > 300, qPrintable(QString::number(load)));
    qInfo("load %lld ms, widest gap %lld ms", load, gap);
    QVERIFY2(gap < 250, qPrintable(QStringLiteral("load %1 ms, widest gap %2 ms").arg(load).arg(gap)));
}

// The sample device must list at least three playlists. The second row is made current before the
// window is saved as "playlists".
void TestPlaylistsPage::screenshot()
{
    ModalDriver driver(30000);
    PlaylistMainForm* page = open(SampleDeviceWindow::sampleName(), driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QVERIFY(listOf(page)->model()->rowCount() >= 3);
    listOf(page)->setCurrentIndex(listOf(page)->model()->index(1, 0));
    QTRY_VERIFY(page->isVisible());
    QVERIFY(saveScreenshot(m_sample.window(), QStringLiteral("playlists")));
}

QTEST_MAIN(TestPlaylistsPage)
#include "test_playlists_page.moc"
