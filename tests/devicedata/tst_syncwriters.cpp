// The calendar, bookmark and notes writers against a simulated device: the device's records.plist read with
// Python's plistlib, the cache store with the sqlite3 CLI, sessions counted in the service's
// journal; batches of 20, merged records not sent, and a cancel or a failure in batch 2 keeping
// batch 1 on the device and in the store and batch 2 in neither.

#include "../device/SimulatorFixture.h"
#include "BookmarkRecord.h"
#include "IOSDevice.h"
#include "IOSLoadBookmarksThread.h"
#include "IOSLoadCalendarsThread.h"
#include "IOSLoadNotesThread.h"
#include "IOSRestoreBookmarksThread.h"
#include "IOSRestoreCalendarsThread.h"
#include "IOSRestoreNotesThread.h"
#include "LocalBookmarkDb.h"
#include "LocalCalendarsDb.h"
#include "LocalNotesDb.h"
#include "RecordingProgressForm.h"
#include "ServiceTimeouts.h"
#include "SyncTestUtil.h"
#include "Translator.h"

#include <QTest>

using synctest::run;
using synctest::sqlite;

namespace {

// Name of the single simulated device the fixture starts; it is also m_device's unique id, and
// every folder, fault and journal lookup below goes through it.
const QString kDevice = QStringLiteral("pim2");
// The service whose faults batchTwoStopped sets so that the device closes in the middle of a
// restore.
const QString kMobileSync = QStringLiteral("com.apple.mobilesync");

using Report = RecordingProgressForm::Report;

// Builds COUNT notes under "other" with ids from 500 upward; the HTML carries an en dash and ø, so
// the device copy shows the text survives as UTF-8. Note i is created at 10:00 plus i minutes on
// 2025-01-02 and modified an hour later; Note 7, for example, gets 10:07 and 11:07, the values
// notesInBatches reads back.
QList<_NoteRecord> makeNotes(int count)
{
    QList<_NoteRecord> notes;
    for (int i = 0; i < count; ++i) {
        _NoteRecord note(QStringLiteral("other"), QString::number(500 + i));
        note.title = QStringLiteral("Note %1").arg(i);
        note.content = QStringLiteral("<div>Body %1 – ø</div>").arg(i);
        note.created = QDateTime(QDate(2025, 1, 2), QTime(10, 0).addSecs(i * 60));
        note.modified = note.created.addSecs(3600);
        notes.append(note);
    }
    return notes;
}

// What Python's plistlib reads in the device's records of CLASS, through EXPRESSION over
// "records" (a dict).
QString devicePlist(const QString& folder, const QString& dataClass, const QString& expression)
{
    // The plist path and the expression go in as argv, so no quoting is needed; eval runs with
    // records in scope and print gives Python's repr, which the tests compare as text.
    const QString script = QStringLiteral("import plistlib, sys\n"
                                          "records = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                          "print(eval(sys.argv[2]))\n");
    // run returns the script's standard output, so an expected value must match Python's quoting
    // exactly, for example a list prints as [('a', 1)].
    return run(testenv::python(),
               {QStringLiteral("-c"), script,
                folder + QStringLiteral("/sync/") + dataClass + QStringLiteral("/records.plist"), expression});
}

} // namespace

class TestSyncWriters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The report texts are compared in English, so the translator must be loaded before any
        // worker runs.
        QVERIFY(m_translator.loadEnglish());
        QCoreApplication::installTranslator(&m_translator);
        // m_device points at the fixture's device; QVERIFY on it stops the test case before a null
        // device reaches a worker.
        QVERIFY(m_devices.start({kDevice}));
        m_device.uniqueDeviceId = kDevice;
        m_device.device = m_devices.device(kDevice);
        QVERIFY(m_device.device);
    }

    // Runs before each test and again from cleanup. It clears both batch hooks so that a lambda
    // capturing a finished test's locals never fires, drops any faults, reseeds the three classes
    // with syncrecords.py, and removes the journal so that sessions() sees only this test's
    // sessions.
    void init()
    {
        IOSRestoreNotesThread::batchHookForTest = nullptr;
        IOSRestoreCalendarsThread::batchHookForTest = nullptr;
        QVERIFY(m_devices.setFaults(kDevice, {}));
        QVERIFY(QProcess::execute(testenv::python(),
                                  {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/syncrecords.py"),
                                   m_devices.folder(kDevice), QStringLiteral("--class"),
                                   QStringLiteral("com.apple.Calendars"), QStringLiteral("--class"),
                                   QStringLiteral("com.apple.Notes"), QStringLiteral("--class"),
                                   QStringLiteral("com.apple.Bookmarks")}) == 0);
        QFile::remove(journal());
    }

    // Resetting after each test as well leaves no fault or hook behind when a test stops at a
    // failed check.
    void cleanup() { init(); }

    void notesInBatches()
    {
        // Loading first fills the store with what the device holds; the restore uses it to tell
        // new notes from merged ones.
        QVERIFY(loadNotes());
        const QList<_NoteRecord> notes = makeNotes(45);
        RecordingProgressForm dialog;
        // 45 notes go in batches of 20, then 20, then 5, with one journal session each.
        QVERIFY(restoreNotes(notes, dialog));
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 45 Notes to Device.")});
        QCOMPARE(sessions(QStringLiteral("com.apple.Notes")),
                 QStringList({"20 added, 0 replaced, 0 deleted", "20 added, 0 replaced, 0 deleted",
                              "5 added, 0 replaced, 0 deleted"}));
        QCOMPARE(dialog.progress().last().text, QStringLiteral("Notes:45 / 45"));
        QCOMPARE(dialog.progress().last().percent, 100);
        // 47 is the 2 seeded notes plus the 45 sent.
        QCOMPARE(
            devicePlist(m_devices.folder(kDevice), QStringLiteral("com.apple.Notes"), QStringLiteral("len(records)")),
            QStringLiteral("47"));
        // The wall-clock fields of the dates, as GMT; the HTML as it stands.
        QCOMPARE(
            devicePlist(m_devices.folder(kDevice), QStringLiteral("com.apple.Notes"),
                        QStringLiteral("[(r['subject'], r['content'], r['contentType'], r['dateCreated'].isoformat(),"
                                       " r['dateModified'].isoformat()) for r in records.values()"
                                       " if r.get('subject') == 'Note 7']")),
            QStringLiteral("[('Note 7', '<div>Body 7 – ø</div>', 'text/html', '2025-01-02T10:07:00', "
                           "'2025-01-02T11:07:00')]"));
        // The store holds the same 47 rows as the device.
        QCOMPARE(sqlite(notesStore(), QStringLiteral("select count(*) from notes;")), QStringLiteral("47"));

        // Sent again, every one is merged and no session opens.
        QFile::remove(journal());
        RecordingProgressForm again;
        // The same notes again: the store now has all 45, so every one is merged and, with the
        // journal removed, sessions() finds no changes line.
        QVERIFY(restoreNotes(notes, again));
        QCOMPARE(again.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 0 Notes with 45 merged.")});
        QCOMPARE(sessions(QStringLiteral("com.apple.Notes")), QStringList());
    }

    // A cancel after batch 1, or the device closing at its reply to batch 2's changes: batch 1 stays
    // on the device and in the store, batch 2 is in neither.
    void batchTwoStopped_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel in batch 2") << true;
        QTest::newRow("closed at the reply to batch 2") << false;
    }
    void batchTwoStopped()
    {
        QFETCH(bool, cancel);
        QVERIFY(loadNotes());
        RecordingProgressForm dialog;
        // The hook runs on the worker thread with the batch number and acts only on 1. The counts
        // below show this is the second batch, after the first 20 were written.
        IOSRestoreNotesThread::batchHookForTest = [&](int batch) {
            if (batch != 1)
                return;
            // BlockingQueuedConnection makes the worker wait until cancel has run in the dialog's
            // thread, so the cancel is set before batch 2's changes are sent.
            if (cancel)
                QMetaObject::invokeMethod(&dialog, "cancel", Qt::BlockingQueuedConnection);
            else
                QVERIFY(m_devices.setFaults(
                    kDevice, SimulatorFixture::serviceFaults(
                                 kMobileSync, QStringLiteral("<key>Close</key><dict><key>remap</key><true/></dict>"))));
        };
        // Shorter service waits for this test only, so the closed connection ends the restore
        // quickly.
        const ScopedServiceTimeoutsForTest shortWaits(1500, 1500);
        // restoreNotes returns false both on a cancel and on the failure, and no success text
        // appears.
        QVERIFY(!restoreNotes(makeNotes(45), dialog));
        QCOMPARE(dialog.texts(Report::Succeed), QStringList());
        // A cancel reports no error; the closed connection reports exactly one.
        QCOMPARE(dialog.errorTexts().size(), cancel ? 0 : 1);
        // 22 is the 2 seeded notes plus batch 1's 20; batch 2's 20 are neither on the device nor,
        // as the next check shows, in the store.
        QCOMPARE(
            devicePlist(m_devices.folder(kDevice), QStringLiteral("com.apple.Notes"), QStringLiteral("len(records)")),
            QStringLiteral("22"));
        QCOMPARE(sqlite(notesStore(), QStringLiteral("select count(*) from notes;")), QStringLiteral("22"));
    }

    void calendarEvents()
    {
        QVERIFY(loadCalendars());
        QList<_CalEventRecord> events;
        {
            // Scoped so that this store is destroyed before restoreCalendars opens its own on the
            // same file.
            LocalCalendarsDb store(calendarsStore());
            for (const _CalendarRecord& calendar : store.getCalendars())
                events += calendar.events; // all three already on the device
        }
        // The three events loadCalendars found are sent back too, and all of them must be merged.
        QCOMPARE(events.size(), 3);
        for (int i = 0; i < 7; ++i) {
            // Events 0 to 5 name the calendar Home; Event 6 names the unknown Elsewhere.
            _CalEventRecord event(0, 0, i == 6 ? QStringLiteral("Elsewhere") : QStringLiteral("Home"));
            event.summary = QStringLiteral("Event %1").arg(i);
            // The lines after the first end up as the device's location, joined by spaces: "Room 5
            // 2nd floor", as checked below.
            if (i == 0)
                event.summary += QStringLiteral("\nRoom 5\n2nd floor");
            // Event i starts on 2026-05-(1+i) at 9:30 and lasts 1800 s, so Event 0 ends at 10:00.
            event.start = QDateTime(QDate(2026, 5, 1 + i), QTime(9, 30));
            event.end = event.start.addSecs(1800);
            // Only Events 1 and 2 carry rules; DAILY without an INTERVAL comes back from the
            // device with interval 1.
            event.rrule = i == 1   ? QStringLiteral("FREQ=WEEKLY;INTERVAL=2")
                          : i == 2 ? QStringLiteral("FREQ=DAILY")
                                   : QString();
            event.url = i == 3 ? QStringLiteral("https://example.org/3") : QString();
            events.append(event);
        }
        // The 4 merged are the 3 already on the device plus this duplicate; 7 are added.
        events.append(events.at(4)); // the same event twice: the second is merged
        RecordingProgressForm dialog;
        QVERIFY(restoreCalendars(events, dialog));
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 7 Calendar events with 4 merged.")});
        // The first session adds the 7 events and the second the 2 rules of Events 1 and 2, which
        // hang on those events' device ids.
        QCOMPARE(sessions(QStringLiteral("com.apple.Calendars")),
                 QStringList({"7 added, 0 replaced, 0 deleted", "2 added, 0 replaced, 0 deleted"}));
        const QString folder = m_devices.folder(kDevice);
        const QString cls = QStringLiteral("com.apple.Calendars");
        QCOMPARE(devicePlist(folder, cls,
                             QStringLiteral("[(r['summary'], r.get('location'), r['calendar'], "
                                            "r['start date'].isoformat(), r['end date'].isoformat()) for r in "
                                            "records.values() if r.get('summary') == 'Event 0']")),
                 QStringLiteral("[('Event 0', 'Room 5 2nd floor', ['1/1'], '2026-05-01T09:30:00', "
                                "'2026-05-01T10:00:00')]"));
        // The unknown calendar goes to the first one; rules are owned by their events' device ids.
        QCOMPARE(devicePlist(folder, cls,
                             QStringLiteral("[r['calendar'] for r in records.values() if r.get('summary') == "
                                            "'Event 6']")),
                 QStringLiteral("[['1/1']]"));
        // Each rule's owner key leads back to its event's summary; the result is sorted so the
        // device's key order does not matter.
        QCOMPARE(devicePlist(folder, cls,
                             QStringLiteral("sorted((records[r['owner'][0]]['summary'], r['frequency'], r['interval']) "
                                            "for k, r in records.items() if k.startswith('5/') and k != '5/20')")),
                 QStringLiteral("[('Event 1', 'weekly', 2), ('Event 2', 'daily', 1)]"));
        // 10 is the 3 loaded events plus the 7 added; the duplicate gets no row.
        QCOMPARE(sqlite(calendarsStore(), QStringLiteral("select count(*) from events;")), QStringLiteral("10"));

        // All present: no session.
        QFile::remove(journal());
        RecordingProgressForm again;
        // All 11 entries in the list (3 loaded, 7 added, 1 duplicate) are now known, so every one
        // is merged and no session opens.
        QVERIFY(restoreCalendars(events, again));
        QCOMPARE(again.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 0 Calendar events with 11 merged.")});
        QCOMPARE(sessions(cls), QStringList());
    }

    void noCalendarOnTheDevice()
    {
        // With records.plist gone the device holds no calendar, yet the load must still succeed.
        QVERIFY(QFile::remove(m_devices.folder(kDevice) + QStringLiteral("/sync/com.apple.Calendars/records.plist")));
        QVERIFY(loadCalendars());
        RecordingProgressForm dialog;
        // Even a single event has no calendar to go to, so the restore fails with exactly that
        // error text.
        QVERIFY(!restoreCalendars({_CalEventRecord(0, 0, QStringLiteral("Home"))}, dialog));
        QCOMPARE(dialog.errorTexts(), QStringList{QStringLiteral("No Calendar on iPhone. Please create one first.")});
    }

    // Into the device's existing folder Travel ("8"): a new folder with a bookmark, and a bookmark the
    // device holds; beside it a new top-level bookmark. Only the three new rows are sent, by depth,
    // hanging under their parents' device ids; earlier records stay as they were.
    void bookmarksAddedOnly()
    {
        QVERIFY(loadBookmarks());
        const QString folder = m_devices.folder(kDevice);
        const QString cls = QStringLiteral("com.apple.Bookmarks");
        // A snapshot of every record, compared later with the records under the same five keys.
        const QString before = devicePlist(folder, cls, QStringLiteral("sorted(records.items())"));
        // Five occurrences of the prefix, matching the five keys 3, 8, 12, 13 and 14 that the
        // later checks pick out.
        QCOMPARE(before.count(QStringLiteral("com.apple.bookmarks.")), 5);

        // Travel matches the device's existing folder, so it is not sent; its new child hangs
        // under the device's id for it.
        auto* travel =
            new _BookmarkRecord(nullptr, true, QStringLiteral("Travel"), QString(), 0, QStringLiteral("x1"), 0);
        // Sweden is new, so it is sent, under Travel.
        auto* sweden =
            new _BookmarkRecord(travel, true, QStringLiteral("Sweden"), QString(), 4, QStringLiteral("x2"), 0);
        travel->children << sweden;
        sweden->children << new _BookmarkRecord(sweden, false, QStringLiteral("Stockholm"),
                                                QStringLiteral("https://example.se/sthlm"), 0, QString(), 0);
        // Weather is already on the device, so it is not among the three restored.
        travel->children << new _BookmarkRecord(travel, false, QStringLiteral("Weather"),
                                                QStringLiteral("HTTPS://example.org/weather"), 1, QString(), 0);
        // A new top-level bookmark.
        auto* maps = new _BookmarkRecord(nullptr, false, QStringLiteral("Maps"), QStringLiteral("https://maps.example"),
                                         5, QStringLiteral("x3"), 0);
        RecordingProgressForm dialog;
        // The result is kept first so that the roots are freed before a failing QVERIFY returns
        // early.
        const bool done = restoreBookmarks({travel, maps}, dialog);
        delete travel;
        delete maps;
        QVERIFY(done);
        // The 3 are Sweden, Stockholm and Maps.
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 3 Bookmarks to Device.")});
        // Sent by depth: Sweden and Maps first, then Stockholm, which needs Sweden's device id
        // from the first session.
        QCOMPARE(sessions(cls), QStringList({"2 added, 0 replaced, 0 deleted", "1 added, 0 replaced, 0 deleted"}));
        // Every earlier record unchanged.
        QCOMPARE(devicePlist(folder, cls,
                             QStringLiteral("sorted((k, r) for k, r in records.items() if k in ('3', '8', '12', '13', "
                                            "'14'))")),
                 before);
        // Each new record with its parents' names: Maps has none, Stockholm hangs under Sweden and
        // Sweden under Travel.
        QCOMPARE(devicePlist(folder, cls,
                             QStringLiteral("sorted((r['name'], [records[p]['name'] for p in r.get('parent', [])]) "
                                            "for k, r in records.items() if k not in ('3', '8', '12', '13', '14'))")),
                 QStringLiteral("[('Maps', []), ('Stockholm', ['Sweden']), ('Sweden', ['Travel'])]"));
        // The new rows' src_ids are the device's ids.
        const QString stored = sqlite(bookmarksStore(), QStringLiteral("select title || '=' || src_id from bookmarks "
                                                                       "where title in ('Maps', 'Stockholm', 'Sweden') "
                                                                       "order by title;"));
        // sqlite prints one row per line, so the Python side joins its sorted pairs with newlines
        // to give the same text.
        QCOMPARE(stored,
                 devicePlist(folder, cls,
                             QStringLiteral("'\\n'.join(sorted(r['name'] + '=' + k for k, r in records.items() if "
                                            "r['name'] in ('Maps', 'Stockholm', 'Sweden')))")));
    }

    void emptyFoldersOnly()
    {
        QVERIFY(loadBookmarks());
        // A folder with nothing inside.
        auto* empty = new _BookmarkRecord(nullptr, true, QStringLiteral("Empty"), QString(), 0, QString(), 0);
        RecordingProgressForm dialog;
        const bool done = restoreBookmarks({empty}, dialog);
        delete empty;
        QVERIFY(done);
        // With nothing to send, the first progress report carries -1 instead of a percentage.
        QCOMPARE(dialog.progress().first().percent, -1);
        QCOMPARE(dialog.texts(Report::Succeed),
                 QStringList{QStringLiteral("Successfully restored 0 Bookmarks to Device.")});
    }

private:
    QString bookmarksStore() const { return m_device.cacheDir().absoluteFilePath(QStringLiteral("bookmarks.db")); }

    // Each helper below opens the store for its file, runs the worker to its end through
    // runRecorded and returns its result.
    bool loadBookmarks()
    {
        LocalBookmarkDb store(bookmarksStore());
        RecordingProgressForm dialog;
        IOSLoadBookmarksThread worker(&m_device, &store, &dialog);
        return runRecorded(dialog, worker);
    }

    bool restoreBookmarks(const QList<_BookmarkRecord*>& records, RecordingProgressForm& dialog)
    {
        LocalBookmarkDb store(bookmarksStore());
        IOSRestoreBookmarksThread worker(&m_device, &store, records, &dialog);
        return runRecorded(dialog, worker);
    }

    QString journal() const { return m_devices.folder(kDevice) + QStringLiteral("/journal.log"); }
    QString notesStore() const { return m_device.cacheDir().absoluteFilePath(QStringLiteral("notes.db")); }
    QString calendarsStore() const { return m_device.cacheDir().absoluteFilePath(QStringLiteral("calendars.db")); }

    // The "changes" lines of CLASS in the journal: one per session that sent records.
    QStringList sessions(const QString& dataClass) const
    {
        QFile file(journal());
        // No journal means no session was opened, so the result is an empty list; the journal
        // removals in init and the tests rely on this.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // For example, a line containing "com.apple.Notes changes: 20 added, 0 replaced, 0
        // deleted" yields "20 added, 0 replaced, 0 deleted".
        const QString marker = dataClass + QStringLiteral(" changes: ");
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const int at = line.indexOf(marker);
            if (at >= 0)
                out << line.mid(at + marker.size()).trimmed();
        }
        return out;
    }

    bool loadNotes()
    {
        LocalNotesDb store(notesStore());
        RecordingProgressForm dialog;
        IOSLoadNotesThread worker(&m_device, &store, &dialog);
        return runRecorded(dialog, worker);
    }

    bool loadCalendars()
    {
        LocalCalendarsDb store(calendarsStore());
        RecordingProgressForm dialog;
        IOSLoadCalendarsThread worker(&m_device, &store, &dialog);
        return runRecorded(dialog, worker);
    }

    bool restoreNotes(const QList<_NoteRecord>& notes, RecordingProgressForm& dialog)
    {
        LocalNotesDb store(notesStore());
        IOSRestoreNotesThread worker(&m_device, &store, notes, &dialog);
        return runRecorded(dialog, worker);
    }

    bool restoreCalendars(const QList<_CalEventRecord>& events, RecordingProgressForm& dialog)
    {
        LocalCalendarsDb store(calendarsStore());
        IOSRestoreCalendarsThread worker(&m_device, &store, events, &dialog);
        return runRecorded(dialog, worker);
    }

    Translator m_translator;
    SimulatorFixture m_devices;
    // Its id and device pointer are set once in initTestCase and shared by every worker.
    _IOSDevice m_device;
};

QTEST_MAIN(TestSyncWriters)
#include "tst_syncwriters.moc"
