// The calendar, bookmark and notes readers of a backup over the files of tools/sampledata/pimdb.py,
// whose own listing (Python, independent of the program) is the expected result; the files must
// stay byte for byte as they were. Calendar items of every availability are read and counted, the
// phone's default calendar is shown by its name, and the phone's recurrence specifiers become rule
// parts.

#include "CallTestUtil.h"
#include "IOSBookmarkDb.h"
#include "IOSCalendarDb.h"
#include "IOSNotesDb.h"

#include <BackupManifest.h>

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <memory>

using calltest::sha1Hex;
using calltest::sqliteCli;

namespace {

// A backup object whose three slots name the generator's files at their device paths; the files
// lie in the given folder under their backup file names.
std::unique_ptr<BackupManifest> fakeBackup(const QString& folder)
{
    // The device id is fixed so that notes() can check every note carries exactly this value.
    auto backup = std::make_unique<BackupManifest>(folder);
    backup->info.uniqueDeviceId = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    // Each call hangs one node under the manifest root, in HomeDomain at the given device path,
    // and names it by the path's last segment (for example "Calendar.sqlitedb"); the node is
    // returned so it can fill one of the backup's slots.
    const auto add = [&](const char* path) {
        _MbdbRecord record;
        record.domain.setBytes("HomeDomain");
        record.path.setBytes(path);
        auto* node = new _ManifestNode(&backup->root, record, QString::fromLatin1(path).section('/', -1));
        backup->root.children.append(node);
        return node;
    };
    // These three slots are what the readers look up; badInput() nulls all of them to simulate a
    // backup without the files.
    backup->calendarDb = add("Library/Calendar/Calendar.sqlitedb");
    backup->bookmarksDb = add("Library/Safari/Bookmarks.db");
    backup->notesDb = add("Library/Notes/notes.sqlite");
    return backup;
}

// Turns a bookmark tree into JSON shaped like the generator's listing, recursing into each
// record's children with that record as the expected parent. The top-level call passes nullptr, so
// root records must have a null parent.
QJsonArray bookmarkJson(const QList<_BookmarkRecord*>& records, const _BookmarkRecord* parent)
{
    QJsonArray out;
    for (const _BookmarkRecord* r : records) {
        // Any record whose parent pointer disagrees with where it sits, or whose id is not zero,
        // ends this level with a one-element array naming its title. The comparison with the
        // listing then fails and shows where the tree is broken.
        if (r->parent != parent || r->id != 0)
            return QJsonArray{QStringLiteral("bad link at ") + r->title};
        out.append(QJsonObject{{"title", r->title},
                               {"folder", r->isFolder},
                               {"url", r->url},
                               {"orderIndex", r->orderIndex},
                               {"srcId", r->srcId},
                               {"children", bookmarkJson(r->children, r)}});
    }
    return out;
}

} // namespace

// Each test builds its own fake backup over the files generated once in initTestCase(), and
// compares what a reader returns with the listing the generator wrote.
class TestPimReaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calendars();
    void everyAvailability();
    void specifierParts_data();
    void specifierParts();
    void bookmarks();
    void notes();
    void counts();
    void badInput_data();
    void badInput();

private:
    QStringList digests() const;

    // Holds the generated "files" folder and expected.json for the whole run; it is removed when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_folder;
    // The parsed listing. calendarId, bookmarksId and notesId give the backup file names, and
    // calendars, bookmarks and notes give the expected results.
    QJsonObject m_expected;
    // Stays installed for the whole run, because the readers translate the default calendar's name
    // when they read it.
    QTranslator m_english;
};

void TestPimReaders::initTestCase()
{
    // The default calendar's name is a translated text.
    QVERIFY(m_english.load(QStringLiteral(":/en.qm")));
    QCoreApplication::installTranslator(&m_english);
    QVERIFY(m_dir.isValid());
    // The backup files go into their own subfolder, so the listing beside them is not part of the
    // backup folder.
    m_folder = m_dir.filePath(QStringLiteral("files"));
    const QString listing = m_dir.filePath(QStringLiteral("expected.json"));
    // The generator writes the database files and the expected listing in one run. A null result
    // from the runner fails the test before anything is read.
    QVERIFY(!calltest::runPython(QStringLiteral("tools/sampledata/pimdb.py"),
                                 {m_folder, QStringLiteral("--expected"), listing})
                 .isNull());
    QFile f(listing);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Unparsable JSON gives an empty object here, which the next check rejects.
    m_expected = QJsonDocument::fromJson(f.readAll()).object();
    QVERIFY(!m_expected.isEmpty());
}

// SHA-1 of the three generated files, in the order calendar, bookmarks, notes. Tests hash before
// and after reading to prove that a reader leaves its file byte for byte unchanged.
QStringList TestPimReaders::digests() const
{
    QStringList out;
    for (const char* key : {"calendarId", "bookmarksId", "notesId"})
        out << QString::fromLatin1(sha1Hex(m_folder + QLatin1Char('/') + m_expected.value(key).toString()));
    return out;
}

void TestPimReaders::calendars()
{
    const QStringList before = digests();
    auto backup = fakeBackup(m_folder);
    QList<_CalendarRecord> calendars;
    {
        // The reader lives only inside this block, so it has been destroyed before the files are
        // hashed again at the end.
        IOSCalendarDb reader(backup.get(), QDir(m_folder));
        calendars = reader.getCalendars();
    }
    QJsonArray got;
    for (const _CalendarRecord& calendar : calendars) {
        // No calendar read from a backup carries a source id.
        QCOMPARE(calendar.srcId, QString());
        QList<_CalEventRecord> events = calendar.events;
        // The events are sorted into a fixed order so that the comparison does not depend on the
        // order the reader returns them in. Entries that share an id are ordered by their rule
        // text, and the stable sort keeps fully equal entries in place.
        std::stable_sort(events.begin(), events.end(), [](const _CalEventRecord& a, const _CalEventRecord& b) {
            return a.id != b.id ? a.id < b.id : a.rrule < b.rrule;
        });
        QJsonArray eventList;
        for (const _CalEventRecord& e : events) {
            // A backup read fills in neither a source id nor reminders.
            QVERIFY(e.srcId.isEmpty() && e.reminders.isEmpty());
            // An all-day event shows its day in its own zone (UTC for the phone's "_float") in
            // every zone, as fields labelled UTC: read as UTC they give back the stored instant.
            QCOMPARE(e.start.timeSpec(), e.allDay ? Qt::UTC : Qt::LocalTime);
            QCOMPARE(e.end.timeSpec(), e.allDay ? Qt::UTC : Qt::LocalTime);
            // For an all-day event, the wall-clock fields are labelled UTC again before
            // conversion. This gives the same seconds on any test machine, while timed events
            // convert from local time.
            const auto seconds = [&](const QDateTime& date) {
                return e.allDay ? QDateTime(date.date(), date.time(), Qt::UTC).toSecsSinceEpoch()
                                : date.toSecsSinceEpoch();
            };
            // All-day items must be floating or UTC; the zone text is printed if this fails.
            if (e.allDay)
                QVERIFY2(e.tz == QLatin1String("_float") || e.tz == QLatin1String("UTC"), qPrintable(e.tz));
            eventList.append(QJsonObject{{"id", e.id},
                                         {"calendarId", e.calendarId},
                                         {"calendarName", e.calendarName},
                                         {"tz", e.tz},
                                         {"start", seconds(e.start)},
                                         {"end", seconds(e.end)},
                                         {"summary", e.summary},
                                         {"description", e.description},
                                         {"url", e.url},
                                         {"rrule", e.rrule},
                                         {"allDay", e.allDay}});
        }
        got.append(QJsonObject{{"id", calendar.id}, {"name", calendar.name}, {"events", eventList}});
    }
    // Both sides go through QJsonDocument, and QJsonObject keeps its keys sorted. The texts
    // therefore match exactly when the values match, regardless of the order in which keys were
    // inserted above.
    QCOMPARE(QJsonDocument(got).toJson(), QJsonDocument(m_expected.value("calendars").toArray()).toJson());
    // Reading the calendars must not have written to any of the three files.
    QCOMPARE(digests(), before);
}

// Busy, free, tentative and unavailable items are all read (a calendar holding only free ones
// too), each item once, and counted alike; birthdays stay out whatever their availability.
void TestPimReaders::everyAvailability()
{
    auto backup = fakeBackup(m_folder);
    IOSCalendarDb reader(backup.get(), QDir(m_folder));
    QSet<qint64> ids;
    QStringList names;
    // The ids go into a set, so an item returned twice counts once. The reader's count() is then
    // checked against the number of distinct ids.
    for (const _CalendarRecord& calendar : reader.getCalendars()) {
        names << calendar.name;
        for (const _CalEventRecord& event : calendar.events)
            ids.insert(event.id);
    }
    // The calendar names are printed if the expected calendar is missing.
    QVERIFY2(names.contains(QStringLiteral("US Holidays")), qPrintable(names.join(QLatin1Char(','))));
    QStringList idList;
    for (const qint64 id : ids)
        idList << QString::number(id);
    const QString file = m_folder + QLatin1Char('/') + m_expected.value("calendarId").toString();
    // %1 is filled with a WHERE condition, which gives one "availability|count" line for each
    // availability value.
    const QString byAvailability = QStringLiteral("select availability, count(*) from CalendarItem where %1 "
                                                  "group by availability order by availability");
    // The per-availability counts of the items read must equal those of the items that should be
    // read: entity_type 2, no positive birthday_id, and a calendar that exists. This checks the
    // total and the spread over availabilities together.
    QCOMPARE(sqliteCli(file, byAvailability.arg(QStringLiteral("ROWID in (%1)").arg(idList.join(QLatin1Char(','))))),
             sqliteCli(file, byAvailability.arg(QStringLiteral("entity_type=2 and coalesce(birthday_id,0)<=0 and "
                                                               "calendar_id in (select ROWID from Calendar)"))));
    // The items read cover all four availability values, 0 to 3.
    QCOMPARE(sqliteCli(file, QStringLiteral("select group_concat(a) from (select distinct availability as a from "
                                            "CalendarItem where ROWID in (%1) order by a)")
                                 .arg(idList.join(QLatin1Char(',')))),
             QStringLiteral("0,1,2,3"));
    // count() must agree with the items actually returned, not only with the SQL count used in
    // counts().
    QCOMPARE(reader.count(), qint64(ids.size()));
    // The file has birthdays both busy and free; none is read.
    QCOMPARE(sqliteCli(file, QStringLiteral("select group_concat(availability) from CalendarItem where birthday_id>0")),
             QStringLiteral("0,1"));
    // None of the ids read belongs to a birthday item.
    QCOMPARE(sqliteCli(file, QStringLiteral("select count(*) from CalendarItem where birthday_id>0 and ROWID in (%1)")
                                 .arg(idList.join(QLatin1Char(',')))),
             QStringLiteral("0"));
}

void TestPimReaders::specifierParts_data()
{
    QTest::addColumn<QString>("specifier");
    // As the rows show, a yearly rule with no month item gets BYMONTH from the start month, and a
    // monthly one does not ("first Sunday of every month"). Day items lose a leading "+" and a
    // zero ordinal ("0TU" becomes "TU").
    QTest::addColumn<int>("frequency"); // 2 weekly, 3 monthly, 4 yearly
    QTest::addColumn<int>("startMonth");
    QTest::addColumn<QString>("parts");
    // The parts come out in the order BYDAY, BYMONTHDAY, BYMONTH, BYSETPOS, whatever their order
    // in the specifier.
    QTest::newRow("second Sunday of May") << "D=+2SU;O=5" << 4 << 5 << ";BYDAY=2SU;BYMONTH=5";
    QTest::newRow("last Monday, in the start's month") << "D=-1MO" << 4 << 5 << ";BYDAY=-1MO;BYMONTH=5";
    QTest::newRow("first Sunday, in the start's month") << "D=+1SU" << 4 << 11 << ";BYDAY=1SU;BYMONTH=11";
    QTest::newRow("first Sunday of every month") << "D=+1SU" << 3 << 11 << ";BYDAY=1SU";
    QTest::newRow("monthly on the 15th") << "M=15" << 3 << 6 << ";BYMONTHDAY=15";
    QTest::newRow("last weekday of the month")
        << "D=0MO,0TU,0WE,0TH,0FR;S=-1" << 3 << 1 << ";BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1";
    QTest::newRow("weekly on two days") << "D=0TU,0TH" << 2 << 9 << ";BYDAY=TU,TH";
    QTest::newRow("yearly on days of two months") << "D=+1SU;O=3,10" << 4 << 3 << ";BYDAY=1SU;BYMONTH=3,10";
    // Traced: "+2XX" and "MO1" are dropped and "1MO" is kept; from M only -1 survives; from O only
    // 12; the empty S and the unknown Q add nothing.
    QTest::newRow("damaged items left out")
        << "D=+2XX,1MO,MO1;M=0,40,-1,x;O=13,12;S=;Q=5" << 3 << 1 << ";BYDAY=1MO;BYMONTHDAY=-1;BYMONTH=12";
    // An empty specifier gives nothing, even for a yearly rule, so the start month is not added on
    // its own.
    QTest::newRow("empty") << "" << 4 << 5 << "";
}

void TestPimReaders::specifierParts()
{
    QFETCH(QString, specifier);
    QFETCH(int, frequency);
    QFETCH(int, startMonth);
    QFETCH(QString, parts);
    QCOMPARE(IOSCalendarDb::specifierParts(specifier, frequency, startMonth), parts);
}

void TestPimReaders::bookmarks()
{
    const QStringList before = digests();
    auto backup = fakeBackup(m_folder);
    IOSBookmarkDb reader(backup.get(), QDir(m_folder));
    // The top-level records are handed out as pointers and deleted here. They are converted to
    // JSON first, because bookmarkJson reads through them.
    const QList<_BookmarkRecord*> tree = reader.getBookmarks();
    const QJsonArray got = bookmarkJson(tree, nullptr);
    qDeleteAll(tree);
    QCOMPARE(QJsonDocument(got).toJson(), QJsonDocument(m_expected.value("bookmarks").toArray()).toJson());
    QCOMPARE(digests(), before);
}

void TestPimReaders::notes()
{
    const QStringList before = digests();
    auto backup = fakeBackup(m_folder);
    IOSNotesDb reader(backup.get(), QDir(m_folder));
    QJsonArray got;
    for (const _NoteRecord& n : reader.getNotes()) {
        // Each note carries the backup's device id set in fakeBackup().
        QCOMPARE(n.devId, backup->info.uniqueDeviceId);
        // Times are compared as seconds since the epoch, as the listing stores them.
        got.append(QJsonObject{{"srcId", n.srcId},
                               {"created", n.created.toSecsSinceEpoch()},
                               {"modified", n.modified.toSecsSinceEpoch()},
                               {"title", n.title},
                               {"summary", n.summary},
                               {"content", n.content}});
    }
    QCOMPARE(QJsonDocument(got).toJson(), QJsonDocument(m_expected.value("notes").toArray()).toJson());
    QCOMPARE(digests(), before);
}

void TestPimReaders::counts()
{
    auto backup = fakeBackup(m_folder);
    // Turns a listing key into the path of that backup file.
    const auto file = [&](const char* key) { return m_folder + QLatin1Char('/') + m_expected.value(key).toString(); };
    IOSCalendarDb calendars(backup.get(), QDir(m_folder));
    // Every availability, as read: items of a calendar that exists.
    QCOMPARE(QString::number(calendars.count()),
             sqliteCli(file("calendarId"), QStringLiteral("select count(*) from CalendarItem i join Calendar c on"
                                                          " i.calendar_id=c.ROWID where i.entity_type=2 and"
                                                          " coalesce(i.birthday_id,0)<=0")));
    IOSBookmarkDb bookmarks(backup.get(), QDir(m_folder));
    // Bookmarks are counted as visible rows of type 0 only.
    QCOMPARE(
        QString::number(bookmarks.count()),
        sqliteCli(file("bookmarksId"), QStringLiteral("select count(*) from bookmarks where type=0 and hidden=0")));
    IOSNotesDb notes(backup.get(), QDir(m_folder));
    // Notes are counted as every ZNOTE row, with no filter.
    QCOMPARE(QString::number(notes.count()), sqliteCli(file("notesId"), QStringLiteral("select count(*) from ZNOTE")));
}

void TestPimReaders::badInput_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("content"); // "slot" leaves the backup's slot empty
    QTest::addColumn<QString>("error");   // empty: any text of the wrapper's
    for (const char* reader : {"calendars", "bookmarks", "notes"}) {
        const QString name = QString::fromLatin1(reader);
        // These texts are compared exactly, so a change to a reader's wording has to be made here
        // too.
        const QString missing = name == QLatin1String("calendars")   ? QStringLiteral("Cannot find Calendar.sqlitedb")
                                : name == QLatin1String("bookmarks") ? QStringLiteral("Cannot find Bookmarks.db.")
                                                                     : QStringLiteral("Cannot find notes.sqlite.");
        QTest::addRow("%s: no file in the backup", reader) << name << QStringLiteral("slot") << missing;
        // The damaged-file rows expect no particular text: any std::exception thrown by the reader
        // passes.
        QTest::addRow("%s: not a database", reader) << name << QStringLiteral("garbage") << QString();
        QTest::addRow("%s: a table missing", reader) << name << QStringLiteral("empty database") << QString();
    }
    // A calendar file of another layout, its rules without the phone's end and day columns.
    QTest::newRow("calendars: another layout")
        << QStringLiteral("calendars") << QStringLiteral("other layout") << QStringLiteral("no such column: r.count");
}

void TestPimReaders::badInput()
{
    QFETCH(QString, reader);
    QFETCH(QString, content);
    QFETCH(QString, error);
    // Each row gets a fresh folder, so damaged files never touch the generated ones that other
    // tests hash.
    QTemporaryDir dir;
    auto backup = fakeBackup(dir.path());
    const QString key = reader == QLatin1String("calendars")   ? QStringLiteral("calendarId")
                        : reader == QLatin1String("bookmarks") ? QStringLiteral("bookmarksId")
                                                               : QStringLiteral("notesId");
    // The path is the backup file name of the reader under test, inside the fresh folder.
    const QString path = dir.filePath(m_expected.value(key).toString());
    if (content == QLatin1String("slot")) {
        // All three slots are nulled and no file is written, so each reader sees a backup without
        // its database.
        backup->calendarDb = backup->bookmarksDb = backup->notesDb = nullptr;
    } else if (content == QLatin1String("garbage")) {
        QFile f(path);
        // 4096 bytes of 'g' do not form a database header, so opening or querying the file must
        // fail.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'g')) == 4096);
    } else if (content == QLatin1String("other layout")) {
        // The tables have the phone's names, but Recurrence lacks the columns the reader selects,
        // so its query fails on the first missing column, r.count.
        QVERIFY(storetest::sqliteScript(
            path, QStringLiteral("create table Calendar (title text); create table CalendarItem (summary text, "
                                 "description text, start_date real, start_tz text, end_date real, all_day integer, "
                                 "calendar_id integer, availability integer, url text, birthday_id integer, "
                                 "entity_type integer, creation_date real); create table Recurrence (frequency "
                                 "integer, interval integer, owner_id integer); create table Location (title text, "
                                 "item_owner_id integer);")));
    } else {
        // This is a valid database that holds none of the tables the readers query.
        QVERIFY(storetest::sqliteScript(path, QStringLiteral("create table other (x);")));
    }
    // The hash is taken before reading, so that a failed read is also shown to leave the file
    // unchanged.
    const QByteArray before = sha1Hex(path);

    // Each branch builds a temporary reader and throws its result away; the bookmark records are
    // still deleted because they are returned as pointers.
    const std::function<void()> read = [&] {
        if (reader == QLatin1String("calendars"))
            IOSCalendarDb(backup.get(), QDir(dir.path())).getCalendars();
        else if (reader == QLatin1String("bookmarks"))
            qDeleteAll(IOSBookmarkDb(backup.get(), QDir(dir.path())).getBookmarks());
        else
            IOSNotesDb(backup.get(), QDir(dir.path())).getNotes();
    };
    QString thrown;
    // Only std::exception is caught here. Any other kind of exception leaves the test function.
    try {
        read();
    } catch (const std::exception& e) {
        thrown = QString::fromUtf8(e.what());
    }
    // Every row requires the reader to throw; returning an empty result counts as a failure.
    QVERIFY2(!thrown.isEmpty(), "no error");
    if (!error.isEmpty())
        QCOMPARE(thrown, error);
    // A read that fails must not have changed the file it failed on.
    QCOMPARE(sha1Hex(path), before);
}

// No GUI application is created; the translator installed in initTestCase() is enough for the
// texts.
QTEST_GUILESS_MAIN(TestPimReaders)
#include "tst_pimreaders.moc"
