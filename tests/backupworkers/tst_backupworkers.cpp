// The six backup-into-local-database workers, run with the real progress dialog and the real
// stores. Failures and cancels come at a chosen record from triggers in the store's file: one
// raising an error, one calling an SQL function that cancels the dialog as its Cancel button does.

#include "../store/StoreTestUtil.h"
#include "BackupBookmarsThread.h"
#include "BackupCalendarsThread.h"
#include "BackupCallsThread.h"
#include "BackupContactsThread.h"
#include "BackupNotesThread.h"
#include "BackupPlaylistsThread.h"
#include "EntityType.h"
#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalCallHistoryDb.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "LocalNotesDb.h"
#include "LocalPlaylistDb.h"
#include "ModalDriver.h"
#include "RecordingProgressForm.h"
#include "Translator.h"
#include "WorkerRun.h"

#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using storetest::sqliteCli;

namespace {

using Report = RecordingProgressForm::Report;

// Records each report as the GUI thread receives it, then lets the dialog show its boxes.
class RecordingForm : public RecordingProgressForm
{
public:
    // The dialog is built with "Start" as its first argument and lets its boxes through, so
    // ModalDriver sees each box the dialog opens.
    RecordingForm() : RecordingProgressForm(QStringLiteral("Start"), Boxes::PassThrough) {}
};

// One data kind: its store file and table, records numbered from 1, and its worker.
struct Kind
{
    // Name of the store file inside the run's folder; Job joins the two into its path.
    QString file;
    // Table counted by Job::count and named in the triggers that the cancel and failure tests
    // create.
    QString table;
    QString title; // the progress title posted (translated), empty for none
    // Each record's report is checked against this text, e.g. after the second of three bookmarks
    // it is "Bookmarks:2 / 3".
    QString text;  // progress text with %1 done and %2 total
    // Success message with %1 for the number saved; the Succeed report and the box's text are
    // compared with it.
    QString success;
};

// Built once on first call; the index order (0 bookmarks, 1 calendars, 2 calls, 3 contacts, 4
// notes, 5 playlists) must match Job's switches and the row names in addKindRows.
const QList<Kind>& kinds()
{
    static const QList<Kind> all{
        {"bookmarks.db", "bookmarks", "Backing up Bookmarks now. Please wait...", "Bookmarks:%1 / %2",
         "Successfully backup %1 Bookmarks."},
        {"calendars.db", "events", "", "Events:%1 / %2", "Successfully backup %1 Calendar events."},
        {"calls.db", "call", "", "Calls:%1 / %2", "Successfully backup %1 Call History."},
        {"contacts.db", "contact", "Backing up contacts now. Please wait...", "Contacts:%1/%2",
         "Successfully backup %1 contacts."},
        {"notes.db", "notes", "Backing up Notes. Please wait...", "Notes:%1 / %2", "Successfully backup %1 notes."},
        {"playlists.db", "playlists", "", "Playlists:%1 / %2", "Successfully backup %1 Playlists."},
    };
    return all;
}

// A store with the records of one run and its worker; records live as long as the job.
class Job
{
public:
    // The path is the folder plus the kind's file, e.g. kind 2 in folder ".../3" gives
    // ".../3/calls.db"; any kind index outside 0–4 gets the playlist store.
    Job(int kind, const QString& folder) : m_kind(kind), m_path(folder + QLatin1Char('/') + kinds().at(kind).file)
    {
        switch (kind) {
        case 0:
            m_store = std::make_unique<LocalBookmarkDb>(m_path);
            break;
        case 1:
            m_store = std::make_unique<LocalCalendarsDb>(m_path);
            break;
        case 2:
            m_store = std::make_unique<LocalCallHistoryDb>(m_path);
            break;
        case 3:
            // The contacts store is the only one that takes a combine rule, here a
            // LocalDbCombineRule.
            m_store = std::make_unique<LocalContactsDb>(m_path,
                                                        QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
            break;
        case 4:
            m_store = std::make_unique<LocalNotesDb>(m_path);
            break;
        default:
            m_store = std::make_unique<LocalPlaylistDb>(m_path);
            break;
        }
    }
    // Deletes whatever bookmark records the list holds at the end, including those a test put in
    // through bookmarks().
    ~Job() { qDeleteAll(m_bookmarks); }

    AbsLocalDb& store() { return *m_store; }
    const QString& path() const { return m_path; }
    // Returned by reference so tests can replace or empty the list; the job's destructor then
    // deletes the new contents.
    QList<_BookmarkRecord*>& bookmarks() { return m_bookmarks; }

    // Records 1..count, or the given contacts' names for the contacts worker.
    std::unique_ptr<QThread> worker(int count, ProgressForm* dialog, const QStringList& names = {})
    {
        // A fixed UTC base makes every generated date the same on every run; record i is placed i
        // days or i minutes after it.
        const QDateTime base(QDate(2020, 3, 1), QTime(8, 0), Qt::UTC);
        switch (m_kind) {
        case 0: {
            // Bookmarks are appended to the member list, not a fresh one, so a second call adds to
            // the first call's records unless the caller empties the list.
            for (int i = 1; i <= count; ++i)
                m_bookmarks.append(new _BookmarkRecord(nullptr, false, QStringLiteral("Site %1").arg(i),
                                                       QStringLiteral("https://example.org/%1").arg(i), i, {}, 0));
            // The cast matches the store type the constructor made for this same kind index.
            return std::make_unique<BackupBookmarsThread>(static_cast<LocalBookmarkDb*>(m_store.get()), m_bookmarks,
                                                          dialog);
        }
        case 1: {
            QList<_CalEventRecord> events;
            for (int i = 1; i <= count; ++i) {
                _CalEventRecord event(0, 0, QStringLiteral("Home"));
                event.summary = QStringLiteral("Event %1").arg(i);
                event.start = base.addDays(i);
                event.end = event.start.addSecs(3600);
                events.append(event);
            }
            return std::make_unique<BackupCalendarsThread>(static_cast<LocalCalendarsDb*>(m_store.get()), events,
                                                           dialog);
        }
        case 2: {
            // Calls live in a member and are cleared first, so each call to worker hands the
            // thread exactly count records.
            m_calls.clear();
            for (int i = 1; i <= count; ++i) {
                _CallRecord call;
                call.address = QStringLiteral("+1555000%1").arg(i);
                call.date = base.addSecs(i * 60);
                call.duration = i;
                m_calls.append(call);
            }
            return std::make_unique<BackupCallsThread>(static_cast<LocalCallHistoryDb*>(m_store.get()), m_calls,
                                                       dialog);
        }
        case 3: {
            QList<pim::_Contact> contacts;
            for (int i = 1; i <= count; ++i) {
                // The name is names[i-1] when the caller gave one, otherwise "Person i"; e.g. with
                // no names, record 2 is "Person 2".
                pim::_Contact contact(0, QString(), names.value(i - 1, QStringLiteral("Person %1").arg(i)));
                pim::_Entity phone;
                phone.values.insert(QStringLiteral("data1"), QStringLiteral("+1555000%1").arg(i));
                phone.values.insert(QStringLiteral("data2"), 2);
                // Each contact gets one phone row whose number differs per record, e.g.
                // "+15550001" for record 1.
                contact.entities[pim::ENTITY_PHONE].append(phone);
                contacts.append(contact);
            }
            return std::make_unique<BackupContactsThread>(static_cast<LocalContactsDb*>(m_store.get()), contacts,
                                                          dialog);
        }
        case 4: {
            QList<_NoteRecord> notes;
            for (int i = 1; i <= count; ++i) {
                _NoteRecord note(QStringLiteral("dev"), QString());
                note.title = QStringLiteral("Note %1").arg(i);
                note.content = QStringLiteral("<p>%1</p>").arg(i);
                note.created = note.modified = base.addDays(i);
                notes.append(note);
            }
            return std::make_unique<BackupNotesThread>(static_cast<LocalNotesDb*>(m_store.get()), notes, dialog);
        }
        default: {
            QList<_PlaylistRecord> playlists;
            for (int i = 1; i <= count; ++i) {
                _PlaylistRecord playlist;
                playlist.name = QStringLiteral("List %1").arg(i);
                playlist.members = QStringList{QStringLiteral("Song %1").arg(i)};
                playlists.append(playlist);
            }
            return std::make_unique<BackupPlaylistsThread>(static_cast<LocalPlaylistDb*>(m_store.get()), playlists,
                                                           dialog);
        }
        }
    }

    // Counts rows through the sqlite3 helper on the file itself, not through the store's
    // connection, and returns its text, e.g. "3".
    QString count() const
    {
        return sqliteCli(m_path, QStringLiteral("select count(*) from %1").arg(kinds().at(m_kind).table));
    }

private:
    int m_kind;
    QString m_path;
    // Owns the store; every test reaches it through store(), and the worker receives a raw pointer
    // to it.
    std::unique_ptr<AbsLocalDb> m_store;
    // Raw pointers owned by the job and deleted in its destructor.
    QList<_BookmarkRecord*> m_bookmarks;
    QList<_CallRecord> m_calls;
};

// Cancels the dialog from inside a statement, as the Cancel button would: the flag at once (the
// worker reads it before its next record), the dialog's close queued to the GUI thread.
void cancelFunction(sqlite3_context* context, int, sqlite3_value**)
{
    // The user data is the dialog pointer given when cancelAfterSecond registers this function on
    // the store's connection.
    auto* dialog = static_cast<ProgressForm*>(sqlite3_user_data(context));
    dialog->canceled = true;
    // This runs on the worker thread inside a statement, so the dialog's cancel is queued to the
    // GUI thread while the flag above takes effect at once.
    QMetaObject::invokeMethod(dialog, "cancel", Qt::QueuedConnection);
    // The function returns 1 so the trigger's select has a result.
    sqlite3_result_int(context, 1);
}

bool run(ProgressForm& dialog, QThread& worker)
{
    // True when the worker completes; the cancel and failure tests expect false.
    return runWorker(dialog, worker);
}

void addKindRows()
{
    // One row per kind, named and numbered in kinds() order, shared by the five data-driven tests.
    QTest::addColumn<int>("kind");
    const char* names[] = {"bookmarks", "calendars", "calls", "contacts", "notes", "playlists"};
    for (int i = 0; i < 6; ++i)
        QTest::newRow(names[i]) << i;
}

} // namespace

class TestBackupWorkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void threeRecords_data() { addKindRows(); }
    void threeRecords();
    void noRecords_data() { addKindRows(); }
    void noRecords();
    void cancelAfterSecond_data() { addKindRows(); }
    void cancelAfterSecond();
    void failingThirdWrite_data() { addKindRows(); }
    void failingThirdWrite();
    void sameRecordsTwice_data() { addKindRows(); }
    void sameRecordsTwice();
    void bookmarkFolder();
    void onlyEmptyFolders();
    void contactsMerged();

private:
    // One temporary directory for the whole test case; each test row gets its own subfolder inside
    // it.
    QTemporaryDir m_dir;
    Translator m_translator;
    QString m_folder;
    // Counts test rows so each row's folder name is new, e.g. the third row uses "3".
    int m_run = 0;
};

void TestBackupWorkers::initTestCase()
{
    // Installed before any test, so the translated titles and texts compare with the English
    // strings in kinds().
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
}

void TestBackupWorkers::init()
{
    QVERIFY(m_dir.isValid());
    // A fresh, empty folder means no store file exists yet when the test starts.
    m_folder = m_dir.filePath(QString::number(++m_run));
    QVERIFY(QDir().mkpath(m_folder));
}

void TestBackupWorkers::threeRecords()
{
    QFETCH(int, kind);
    const Kind& k = kinds().at(kind);
    Job job(kind, m_folder);
    RecordingForm dialog;
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    std::unique_ptr<QThread> worker = job.worker(3, &dialog);
    QVERIFY(run(dialog, *worker));

    QCOMPARE(dialog.progress().size(), 3);
    // For three records the percent is truncated, not rounded: 1 of 3 gives 33, 2 of 3 gives 66, 3
    // of 3 gives 100.
    const int percents[] = {33, 66, 100};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(dialog.progress().at(i).status, k.title);
        QCOMPARE(dialog.progress().at(i).percent, percents[i]);
        QCOMPARE(dialog.progress().at(i).text, k.text.arg(i + 1).arg(3));
    }
    QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 100);
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{k.success.arg(3)});
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Information);
    QCOMPARE(driver.seen().at(0).text, k.success.arg(3));
    QCOMPARE(job.count(), QStringLiteral("3"));
    // A transaction depth of 0 shows the worker closed every transaction it opened.
    QCOMPARE(job.store().db.tranDepth(), 0);
}

void TestBackupWorkers::noRecords()
{
    QFETCH(int, kind);
    const Kind& k = kinds().at(kind);
    Job job(kind, m_folder);
    RecordingForm dialog;
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    std::unique_ptr<QThread> worker = job.worker(0, &dialog);
    QVERIFY(run(dialog, *worker));
    // With zero records no progress report is posted, yet the success text still comes, with 0.
    QVERIFY(dialog.progress().isEmpty());
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{k.success.arg(0)});
    QVERIFY(driver.waitAnswered());
    QVERIFY(driver.failures().isEmpty());
    QVERIFY(QFile::exists(job.path())); // the empty transaction created the store
    QCOMPARE(job.count(), QStringLiteral("0"));
}

void TestBackupWorkers::cancelAfterSecond()
{
    QFETCH(int, kind);
    const Kind& k = kinds().at(kind);
    // Only the contacts worker keeps the records saved before a cancel, so its checks differ
    // below.
    const bool contacts = kind == 3;
    Job job(kind, m_folder);
    RecordingForm dialog;
    // The store is opened first so the function can be registered on its handle and the trigger
    // created before the worker runs.
    job.store().open();
    QCOMPARE(sqlite3_create_function_v2(job.store().db.handle, "test_cancel", 0, SQLITE_UTF8, &dialog, cancelFunction,
                                        nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Fires after the insert that brings the table to 2 rows; with 5 records that is the second,
    // so the cancel comes at 2 of 5, or 40 percent.
    job.store().db.executeThrow(Sqlite3Sql(QStringLiteral("create trigger cancel_at_two after insert on %1 when "
                                                          "(select count(*) from %1)=2 begin select test_cancel(); end")
                                               .arg(k.table)));
    // The file's bytes before the run, so the rollback for the other kinds can be shown to leave
    // the file exactly as it was.
    const QByteArray before = storetest::fileBytes(job.path());

    ModalDriver driver;
    driver.ignore(&dialog);
    std::unique_ptr<QThread> worker = job.worker(5, &dialog);
    QVERIFY(!run(dialog, *worker));
    QCoreApplication::sendPostedEvents(&dialog); // reports that came after the dialog closed
    QVERIFY(dialog.canceled);
    QCOMPARE(dialog.progress().size(), 2);
    // The last report is for the second of five records: 2 * 100 / 5 = 40.
    QCOMPARE(dialog.progress().at(1).percent, 40);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join('\n')));
    QVERIFY(driver.seen().isEmpty()); // the closed dialog shows no box
    QCOMPARE(job.store().db.tranDepth(), 0);
    if (contacts) {
        // The contacts saved before the cancel stay, and the success text is posted all the same.
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{k.success.arg(2)});
        QCOMPARE(sqliteCli(job.path(), QStringLiteral("select full_name from contact order by _id")),
                 QStringLiteral("Person 1\nPerson 2"));
    } else {
        QVERIFY(dialog.texts(Report::Succeed).isEmpty());
        QCOMPARE(job.count(), QStringLiteral("0"));
        job.store().close();
        // After closing the store, the file is byte for byte what it was before the run.
        QCOMPARE(storetest::fileBytes(job.path()), before);
    }
}

void TestBackupWorkers::failingThirdWrite()
{
    QFETCH(int, kind);
    const Kind& k = kinds().at(kind);
    Job job(kind, m_folder);
    job.store().open();
    // Fires before the third insert, when two rows are already present; the message holds angle
    // brackets, which the error box must show escaped.
    job.store().db.executeThrow(Sqlite3Sql(QStringLiteral("create trigger fail_at_three before insert on %1 when "
                                                          "(select count(*) from %1)=2 begin select raise(abort, "
                                                          "'disk says <no>'); end")
                                               .arg(k.table)));
    RecordingForm dialog;
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    std::unique_ptr<QThread> worker = job.worker(5, &dialog);
    QVERIFY(!run(dialog, *worker));
    // Three reports are expected, the third for the record whose write fails.
    QCOMPARE(dialog.progress().size(), 3);
    QVERIFY(dialog.texts(Report::Succeed).isEmpty());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Critical);
    QVERIFY2(driver.seen().at(0).text.contains(QLatin1String("disk says &lt;no&gt;")),
             qPrintable(driver.seen().at(0).text));
    // Rolled back, every level: the store is usable again.
    QCOMPARE(job.store().db.tranDepth(), 0);
    QCOMPARE(job.count(), QStringLiteral("0"));
    // Beginning and ending a new transaction shows the store takes new work after the rollback.
    job.store().beginTran();
    job.store().endTran(true);
}

void TestBackupWorkers::sameRecordsTwice()
{
    QFETCH(int, kind);
    const Kind& k = kinds().at(kind);
    Job job(kind, m_folder);
    // Both passes use one Job and so one file; the second pass writes records equal to the first
    // pass's.
    for (int pass = 0; pass < 2; ++pass) {
        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        driver.answer(QMessageBox::Ok);
        std::unique_ptr<QThread> worker = job.worker(3, &dialog);
        QVERIFY(run(dialog, *worker));
        QVERIFY(driver.waitAnswered());
        // On the second pass the contacts store merges all three records, so its text reports 0
        // saved with 3 merged, double space included; the other kinds report 3 again.
        const QString expected = kind == 3 && pass == 1
                                     ? QStringLiteral("Successfully backup 0 contacts with 3  merged.")
                                     : k.success.arg(3);
        QCOMPARE(dialog.texts(Report::Succeed), QStringList{expected});
        // A count that stays 3 on the second pass shows equal records are not stored twice.
        QCOMPARE(job.count(), QStringLiteral("3"));
        if (kind == 0)
            qDeleteAll(std::exchange(job.bookmarks(), {})); // the next pass makes equal records
    }
    if (kind == 3)
        QCOMPARE(sqliteCli(job.path(), QStringLiteral("select count(*) from data")), QStringLiteral("3"));
}

void TestBackupWorkers::bookmarkFolder()
{
    Job job(0, m_folder);
    // A folder record holding two child bookmarks, plus a plain bookmark beside it: three leaf
    // bookmarks in all.
    auto* folder = new _BookmarkRecord(nullptr, true, QStringLiteral("News"), QString(), 0, {}, 0);
    for (int i = 1; i <= 2; ++i)
        folder->children.append(new _BookmarkRecord(folder, false, QStringLiteral("Paper %1").arg(i),
                                                    QStringLiteral("https://news.example/%1").arg(i), i, {}, 0));
    job.bookmarks() = {folder, new _BookmarkRecord(nullptr, false, QStringLiteral("Home"),
                                                   QStringLiteral("https://example.org/"), 1, {}, 0)};
    RecordingForm dialog;
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    // Built directly because Job::worker only makes flat bookmark lists.
    BackupBookmarsThread worker(static_cast<LocalBookmarkDb*>(&job.store()), job.bookmarks(), &dialog);
    QVERIFY(run(dialog, worker));
    // Two reports for three bookmarks: one at 2 of 3 after the folder's two children, then 3 of 3
    // after "Home".
    QCOMPARE(dialog.progress().size(), 2);
    QCOMPARE(dialog.progress().at(0).percent, 66);
    QCOMPARE(dialog.progress().at(0).text, QStringLiteral("Bookmarks:2 / 3"));
    QCOMPARE(dialog.progress().at(1).percent, 100);
    QCOMPARE(dialog.progress().at(1).text, QStringLiteral("Bookmarks:3 / 3"));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully backup 3 Bookmarks.")});
    QVERIFY(driver.waitAnswered());
    QCOMPARE(job.count(), QStringLiteral("4")); // the folder is a row too
}

void TestBackupWorkers::onlyEmptyFolders()
{
    Job job(0, m_folder);
    // Only empty folders, so the worker's total is 0.
    job.bookmarks() = {new _BookmarkRecord(nullptr, true, QStringLiteral("A"), QString(), 0, {}, 0),
                       new _BookmarkRecord(nullptr, true, QStringLiteral("B"), QString(), 1, {}, 0)};
    RecordingForm dialog;
    // Sets the bar to 25 and then drops the recorded report, so only the worker's reports are
    // counted and the bar's starting value is known.
    ProgressForm::postProgress(&dialog, QString(), 25, QString());
    dialog.reports.clear();
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    BackupBookmarsThread worker(static_cast<LocalBookmarkDb*>(&job.store()), job.bookmarks(), &dialog);
    QVERIFY(run(dialog, worker));
    // One report per folder, each with a negative percent and the text "Bookmarks:0 / 0"; a
    // negative percent leaves the bar where it was.
    QCOMPARE(dialog.progress().size(), 2);
    const QList<Report> progress = dialog.progress();
    for (const Report& report : progress) {
        QVERIFY(report.percent < 0);
        QCOMPARE(report.text, QStringLiteral("Bookmarks:0 / 0"));
    }
    QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 25); // the bar kept its value
    QCOMPARE(dialog.texts(Report::Succeed), QStringList{QStringLiteral("Successfully backup 0 Bookmarks.")});
    QVERIFY(driver.waitAnswered());
    // Both folders are stored as rows even though the success text counts 0 bookmarks.
    QCOMPARE(job.count(), QStringLiteral("2"));
}

void TestBackupWorkers::contactsMerged()
{
    Job job(3, m_folder);
    {
        RecordingForm dialog;
        ModalDriver driver;
        driver.ignore(&dialog);
        driver.answer(QMessageBox::Ok);
        std::unique_ptr<QThread> first = job.worker(1, &dialog, {QStringLiteral("Ann Lee")});
        QVERIFY(run(dialog, *first));
        QVERIFY(driver.waitAnswered());
    }
    RecordingForm dialog;
    ModalDriver driver;
    driver.ignore(&dialog);
    driver.answer(QMessageBox::Ok);
    std::unique_ptr<QThread> worker = job.worker(
        4, &dialog, {QStringLiteral("Bo"), QStringLiteral("ann lee"), QStringLiteral("Cy"), QStringLiteral("Di")});
    QVERIFY(run(dialog, *worker));
    QVERIFY(driver.waitAnswered());
    QCOMPARE(dialog.texts(Report::Succeed),
             QStringList{QStringLiteral("Successfully backup 3 contacts with 1  merged.")});
    QCOMPARE(driver.seen().value(0).text, QStringLiteral("Successfully backup 3 contacts with 1  merged."));
    QCOMPARE(job.count(), QStringLiteral("4"));
}

QTEST_MAIN(TestBackupWorkers)
#include "tst_backupworkers.moc"
