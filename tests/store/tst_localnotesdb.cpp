// The notes store: a note known by its hash is overwritten, a changed one added, looked up and
// deleted by hash; dates are 64-bit seconds.

#include "LocalNotesDb.h"
#include "StoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using storetest::sqliteCli;

namespace {

// A fixed UTC time with no milliseconds, so it survives the store's cut to whole seconds and can
// be compared exactly after a round trip.
const QDateTime Date2020 = QDateTime(QDate(2020, 5, 1), QTime(9, 30), Qt::UTC);

// The device and source ids are fixed, the summary is derived from the title, and created is one
// day before modified. For example, a modified time of 2020-05-01 09:30 UTC gives a created time
// of 2020-04-30 09:30 UTC.
_NoteRecord makeNote(const QString& title, const QString& content, const QDateTime& modified)
{
    _NoteRecord note(QStringLiteral("device"), QStringLiteral("src"));
    note.title = title;
    note.content = content;
    note.summary = title + QStringLiteral(" summary");
    note.created = modified.addDays(-1);
    note.modified = modified;
    return note;
}

// Compares every field the store is expected to round-trip. On a mismatch, QCOMPARE returns from
// this helper only, so the calling test is marked failed but keeps running its remaining lines.
void compareNotes(const _NoteRecord& actual, const _NoteRecord& expected)
{
    QCOMPARE(actual.title, expected.title);
    QCOMPARE(actual.content, expected.content);
    QCOMPARE(actual.summary, expected.summary);
    QCOMPARE(actual.created, expected.created);
    QCOMPARE(actual.modified, expected.modified);
    QCOMPARE(actual.devId, expected.devId);
    QCOMPARE(actual.srcId, expected.srcId);
}

} // namespace

// Every slot opens its own LocalNotesDb on the same file path, which init empties before each
// slot.
class TestLocalNotesDb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void saveAndRead();
    void secondSaveOverwrites();
    void changedNoteIsAnother();
    void noteByHash();
    void dates_data();
    void dates();

private:
    // A single temporary directory lives as long as the test object and holds the one database
    // file that all slots reuse.
    QTemporaryDir m_dir;
    QString m_file;
};

// Qt Test runs init before every test slot. Removing the file there makes each slot start with an
// empty notes table, because all slots share m_file.
void TestLocalNotesDb::init()
{
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("notes.db"));
    // The return value is ignored because the file does not exist before the first slot.
    QFile::remove(m_file);
}

void TestLocalNotesDb::saveAndRead()
{
    // The text holds an apostrophe, double quotes, SQL wildcards, a slash, a newline and non-ASCII
    // characters. A field-exact round trip shows that none of them is altered by the way the store
    // writes its SQL.
    const QString odd = QStringLiteral("It's \"50%_off\" / a\nb — Grüße 日本");
    _NoteRecord note = makeNote(odd, QStringLiteral("<p>") + odd + QStringLiteral("</p>"), Date2020);
    note.summary = odd;
    note.devId = QStringLiteral("dev 'x'");
    note.srcId = QStringLiteral("src \"y\"");
    LocalNotesDb store(m_file);
    store.saveNote(note);
    // These two notes are saved after `note` but are ten seconds newer and older than it. The
    // expected read order therefore comes from the modified date, not from the order of insertion.
    store.saveNote(makeNote(QStringLiteral("newer"), QString(), Date2020.addSecs(10)));
    store.saveNote(makeNote(QStringLiteral("older"), QString(), Date2020.addSecs(-10)));

    const QList<_NoteRecord> notes = store.getNotes();
    QCOMPARE(notes.size(), 3);
    QCOMPARE(notes.at(0).title, QStringLiteral("newer")); // most recently modified first
    compareNotes(notes.at(1), note);
    QCOMPARE(notes.at(2).title, QStringLiteral("older"));
    QCOMPARE(store.count(), 3);
    store.close();
    // The hash column holds computeHash() as Latin-1 text. A count of exactly 1 shows that the
    // note was stored under that key once.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select count(*) from notes where hash='%1'")
                                   .arg(QString::fromLatin1(note.computeHash()))),
             QStringLiteral("1"));
}

void TestLocalNotesDb::secondSaveOverwrites()
{
    LocalNotesDb store(m_file);
    // This record is saved first and carries a date 30 days later than the record saved second.
    const _NoteRecord newer = makeNote(QStringLiteral("t"), QStringLiteral("c"), Date2020.addDays(30));
    store.saveNote(newer);
    // Same title and content: the stored row takes every field, though it was the newer one.
    _NoteRecord older = makeNote(QStringLiteral("t"), QStringLiteral("c"), Date2020);
    older.summary = QStringLiteral("old summary");
    older.devId = QStringLiteral("other device");
    older.srcId = QStringLiteral("other src");
    store.saveNote(older);
    const QList<_NoteRecord> notes = store.getNotes();
    QCOMPARE(notes.size(), 1);
    compareNotes(notes.at(0), older);
    store.close();
    // The single row keeps _id 1 and the hash of the first save. The second save therefore updates
    // the existing row in place; it does not delete the row and insert a new one.
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select _id || ',' || hash from notes")),
             QStringLiteral("1,") + QString::fromLatin1(newer.computeHash()));
}

void TestLocalNotesDb::changedNoteIsAnother()
{
    LocalNotesDb store(m_file);
    const _NoteRecord first = makeNote(QStringLiteral("title"), QStringLiteral("content"), Date2020);
    store.saveNote(first);
    // Changing the title changes the hash, so saving the copy adds a second row instead of
    // overwriting the first.
    _NoteRecord renamed = first;
    renamed.title = QStringLiteral("title 2");
    store.saveNote(renamed);
    QCOMPARE(store.count(), 2);

    // Deleting goes by the hash of what is passed: a note changed since it was read deletes nothing.
    _NoteRecord edited = first;
    edited.content = QStringLiteral("edited");
    // The edited content gives a hash that matches neither stored row, so the count stays at 2.
    store.deleteNote(edited);
    QCOMPARE(store.count(), 2);
    // This time the delete runs inside beginTran/endTran(true), and getNotes reads the result only
    // after endTran.
    store.beginTran();
    store.deleteNote(first);
    store.endTran(true);
    const QList<_NoteRecord> notes = store.getNotes();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.at(0).title, QStringLiteral("title 2"));
}

void TestLocalNotesDb::noteByHash()
{
    LocalNotesDb store(m_file);
    const _NoteRecord stored = makeNote(QStringLiteral("t"), QStringLiteral("c"), Date2020);
    store.saveNote(stored);

    // The target is prefilled with values that differ from the stored note. compareNotes against
    // the copy then reveals any field written by a failed lookup.
    _NoteRecord target = makeNote(QStringLiteral("untouched"), QStringLiteral("u"), Date2020.addDays(3));
    target.devId = QStringLiteral("keep");
    const _NoteRecord copy = target;
    // The title is the same but the content differs, so the hash differs. The lookup returns false
    // and leaves the target as it was.
    QVERIFY(!store.noteByHash(makeNote(QStringLiteral("t"), QStringLiteral("other"), Date2020).computeHash(), &target));
    compareNotes(target, copy);
    // An empty hash matches no row and also leaves the target untouched.
    QVERIFY(!store.noteByHash(QByteArray(), &target));
    compareNotes(target, copy);

    // A successful lookup overwrites every compared field, including the devId "keep" set above.
    QVERIFY(store.noteByHash(stored.computeHash(), &target));
    compareNotes(target, stored);
    // The text ends at a zero byte.
    _NoteRecord again;
    // Five bytes, a zero followed by "tail", are appended to the hash. The lookup still finds the
    // note and fills a default-constructed record with all of its fields.
    QVERIFY(store.noteByHash(stored.computeHash() + QByteArray("\0tail", 5), &again));
    compareNotes(again, stored);
}

// In each row, the date is written to both created and modified. "stored" is the integer expected
// in both columns, and "read" is what getNotes returns.
void TestLocalNotesDb::dates_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QDateTime>("read");
    const QDateTime in2040(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // 2208988800 is larger than 2147483647, the largest signed 32-bit value, so the value only
    // survives if the seconds are kept in 64 bits from end to end.
    QTest::newRow("2040 after the 32-bit limit") << in2040 << qint64(2208988800) << in2040;
    // Adding 999 ms still stores Date2020's seconds and reads back as Date2020, so the fraction is
    // truncated, not rounded up.
    QTest::newRow("milliseconds cut") << Date2020.addMSecs(999) << Date2020.toSecsSinceEpoch() << Date2020;
    QTest::newRow("epoch reads as 1970") << epoch << qint64(0) << epoch;
    // An invalid QDateTime is written as 0 and comes back as the 1970 epoch. That is a valid date,
    // so a null date does not survive the round trip.
    QTest::newRow("null stored as 0") << QDateTime() << qint64(0) << epoch;
}

void TestLocalNotesDb::dates()
{
    QFETCH(QDateTime, date);
    QFETCH(qint64, stored);
    QFETCH(QDateTime, read);
    LocalNotesDb store(m_file);
    _NoteRecord note = makeNote(QStringLiteral("t"), QStringLiteral("c"), date);
    // makeNote sets created to one day earlier. It is overwritten here so that both columns hold
    // the same value, which the "%1,%1" check requires.
    note.created = date;
    store.saveNote(note);
    const QList<_NoteRecord> notes = store.getNotes();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.at(0).created, read);
    QCOMPARE(notes.at(0).modified, read);
    QVERIFY(notes.at(0).modified.isValid());
    store.close();
    // The two columns are joined with a comma. For example, the 2040 row must print
    // "2208988800,2208988800".
    QCOMPARE(sqliteCli(m_file, QStringLiteral("select create_date || ',' || modified_date from notes")),
             QStringLiteral("%1,%1").arg(stored));
}

QTEST_GUILESS_MAIN(TestLocalNotesDb)
#include "tst_localnotesdb.moc"
