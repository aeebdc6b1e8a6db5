// The records' identity hashes, recurrence rules, comparators and tree walks. The expected
// digests were computed apart from this code, with Python's hashlib over the byte layouts
// (4-byte little-endian seconds and numbers, UTF-8 texts).

#include "BookmarkRecord.h"
#include "CalEventRecord.h"
#include "CalendarRecord.h"
#include "CallRecord.h"
#include "FileEntry.h"
#include "NoteRecord.h"
#include "PhotoBucket.h"
#include "PlaylistRecord.h"
#include "RecordHash.h"
#include "VoicemailRecord.h"

#include <QTest>

#include <algorithm>
#include <memory>

using StringMap = QMap<QString, QString>;

namespace {

// The null flag selects an invalid QDateTime whatever the millisecond value, so a data row can
// express "no date" with a bool column.
QDateTime fromMs(qint64 ms, bool null)
{
    return null ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void epochSeconds_data();
    void epochSeconds();
    void eventHash_data();
    void eventHash();
    void callHash_data();
    void callHash();
    void noteHash_data();
    void noteHash();
    void playlistHash_data();
    void playlistHash();
    void parseRRule_data();
    void parseRRule();
    void bookmarkOrder();
    void calendarAndPlaylistOrder();
    void eventAndPhotoOrder();
    void bucketOrder();
    void countBookmarks();
    void fileEntryNames_data();
    void fileEntryNames();
    void countFiles();
    void fileOrder();
    void defaults();
};

void TestRecords::epochSeconds_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("null");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("whole second") << qint64(1709634030000) << false << qint64(1709634030);
    QTest::newRow("fraction cut") << qint64(1709634030999) << false << qint64(1709634030);
    // Truncation goes toward zero: -1500 ms gives -1, where rounding down would give -2.
    QTest::newRow("-1500 ms toward zero") << qint64(-1500) << false << qint64(-1);
    QTest::newRow("null date is 0") << qint64(0) << true << qint64(0);
}

void TestRecords::epochSeconds()
{
    QFETCH(qint64, ms);
    QFETCH(bool, null);
    QFETCH(qint64, seconds);
    QCOMPARE(recordhash::epochSeconds(fromMs(ms, null)), seconds);
}

// In each row, the start is given in milliseconds (or as null) together with a summary, and the
// 32-character hexadecimal digest is compared against the result of hash().
void TestRecords::eventHash_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("null");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("one line") << qint64(1709634030000) << false << "Team meeting"
                              << QByteArray("558116abeb82bfdec29c7857eb58e20a");
    QTest::newRow("negative start -1500 ms")
        << qint64(-1500) << false << "Before epoch" << QByteArray("16c4a31b36b2a2c8cb2eff160a5e5ede");
    QTest::newRow("before 1970") << qint64(-14182940000) << false << "Moon"
                                 << QByteArray("17c2f0bb303a8d74e43ae10d800b862f");
    // The empty summary and "\nsecond line only" share a digest. Only the text before the first
    // "\n" is hashed, and in both cases that text is empty.
    QTest::newRow("empty summary hashes the time only")
        << qint64(1709634030000) << false << "" << QByteArray("535b7b1e3092b2e0c002056b1ac8aa0b");
    QTest::newRow("empty first line") << qint64(1709634030000) << false << "\nsecond line only"
                                      << QByteArray("535b7b1e3092b2e0c002056b1ac8aa0b");
    // The summary is split at "\n" only, so the first line is "Line one\r", carriage return
    // included. The next row differs only after the first line and has the same digest.
    QTest::newRow("multi-line keeps the carriage return")
        << qint64(1709634030000) << false << "Line one\r\nLine two" << QByteArray("717ce7988d68007ece9cfded63d77abd");
    QTest::newRow("differs after the first line only") << qint64(1709634030000) << false << "Line one\r\nSomething else"
                                                       << QByteArray("717ce7988d68007ece9cfded63d77abd");
    // One second later the digest changes, so the start seconds are part of the hash.
    QTest::newRow("one second later") << qint64(1709634031000) << false << "Line one\r\nLine two"
                                      << QByteArray("8ba310a4b49d3f8d2fe3d9a1ddf0fe7a");
    QTest::newRow("null date as 0 seconds")
        << qint64(0) << true << "x" << QByteArray("969e712761df5924fffba3415f0524f4");
    QTest::newRow("utf-8 and milliseconds cut") << qint64(1709634030999) << false << QString::fromUtf8("Café ☕")
                                                << QByteArray("af3bcfc69a1227ca0f3845c7bf68525c");
    // 5000000000 seconds is beyond the 32-bit range, so this row pins down how the 4-byte layout
    // handles such a start.
    QTest::newRow("past 32 bits") << qint64(5000000000000) << false << "Far future"
                                  << QByteArray("2f218f5831aec4bc2b4333ac93547fef");
}

void TestRecords::eventHash()
{
    QFETCH(qint64, ms);
    QFETCH(bool, null);
    QFETCH(QString, summary);
    QFETCH(QByteArray, digest);
    // The description is set to a non-empty value that is not part of the expected digests, which
    // shows that it is left out of the hash.
    _CalEventRecord event(7, 3, QStringLiteral("Work"));
    event.start = fromMs(ms, null);
    event.summary = summary;
    event.description = QStringLiteral("ignored");
    QCOMPARE(event.hash(), digest);
}

void TestRecords::callHash_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("null");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("digest");
    // Duration and name are set to values that the digests do not include, which shows that only
    // date seconds, address and flags are hashed.
    QTest::newRow("number and flags") << qint64(1704067200000) << false << "+919876543210" << 5
                                      << QByteArray("a33b5da4eb3bf73b476d53cabccf9d14");
    QTest::newRow("negative start -1500 ms")
        << qint64(-1500) << false << "555" << 4 << QByteArray("53810d5d442fbedcee8b587553e630d7");
    QTest::newRow("null date as 0 seconds")
        << qint64(0) << true << "123" << 0 << QByteArray("31d07bd1f46c4b3ad2beb02bb336107b");
    // A flags value of -1 has every bit set, which pins down how a negative number is laid out in
    // the hashed bytes.
    QTest::newRow("all flag bits") << qint64(1704067200000) << false << "mail@example.com" << -1
                                   << QByteArray("609c5608dae6e032ce70dc75844f990b");
    QTest::newRow("empty address") << qint64(1704067200000) << false << "" << 0
                                   << QByteArray("c9b30e51d821768c024f68adb39b30e1");
}

void TestRecords::callHash()
{
    QFETCH(qint64, ms);
    QFETCH(bool, null);
    QFETCH(QString, address);
    QFETCH(int, flags);
    QFETCH(QByteArray, digest);
    _CallRecord call;
    call.date = fromMs(ms, null);
    call.address = address;
    call.flags = flags;
    call.duration = 99;
    call.name = QStringLiteral("ignored");
    QCOMPARE(call.hash(), digest);
}

void TestRecords::noteHash_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("digest");
    // "ab"+"c" and "a"+"bc" give the same digest because title and content are joined with no
    // separator before hashing.
    QTest::newRow("ab + c") << "ab"
                            << "c" << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("a + bc is the same note") << "a"
                                             << "bc" << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("empty") << ""
                           << "" << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("utf-8 and crlf") << QString::fromUtf8("Einkauf ü") << "<p>Milch</p>\r\n"
                                    << QByteArray("7debe129fce5a64c5550100e2a138e09");
}

void TestRecords::noteHash()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QByteArray, digest);
    // The device and source ids, the summary and the creation time (the current time on each run)
    // vary or are not in the data, yet the digest is fixed, so none of them are hashed.
    _NoteRecord note(QStringLiteral("device"), QStringLiteral("42"));
    note.title = title;
    note.content = content;
    note.summary = QStringLiteral("ignored");
    note.created = QDateTime::currentDateTimeUtc();
    QCOMPARE(note.computeHash(), digest);
}

void TestRecords::playlistHash_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QByteArray>("digest");
    // {"a/b"} and {"a", "b"} give the same digest because the members are joined with "/". The
    // name still counts, since "Empty" and "" with no members give different digests.
    QTest::newRow("one member a/b") << "Mix" << QStringList{"a/b"} << QByteArray("41920cf0cf5b23bdf2cbadcb9b6ef736");
    QTest::newRow("members a and b are the same")
        << "Mix" << QStringList{"a", "b"} << QByteArray("41920cf0cf5b23bdf2cbadcb9b6ef736");
    QTest::newRow("no members") << "Empty" << QStringList() << QByteArray("ce2c8aed9c2fa0cfbed56cbda4d8bf07");
    QTest::newRow("nothing") << "" << QStringList() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("utf-8") << QString::fromUtf8("Café") << QStringList{QString::fromUtf8("Söng 1"), "Song 2"}
                           << QByteArray("3401400a216250a13bcbaf1a0b9c9980");
}

void TestRecords::playlistHash()
{
    QFETCH(QString, name);
    QFETCH(QStringList, members);
    QFETCH(QByteArray, digest);
    // The id 12345 is not part of any expected digest.
    _PlaylistRecord playlist(12345);
    playlist.name = name;
    playlist.members = members;
    QCOMPARE(playlist.computeHash(), digest);
}

void TestRecords::parseRRule_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<StringMap>("parts");
    // Keys and values are upper-cased, and the result is a QMap, so the keys come back sorted
    // whatever their order in the rule.
    QTest::newRow("upper-cased, sorted") << "FREQ=weekly;byday=mo,we;COUNT=3"
                                         << StringMap{{"BYDAY", "MO,WE"}, {"COUNT", "3"}, {"FREQ", "WEEKLY"}};
    QTest::newRow("empty") << "" << StringMap();
    // When a key repeats, its last value wins.
    QTest::newRow("later key replaces") << "COUNT=1;COUNT=2" << StringMap{{"COUNT", "2"}};
    // The prefix "RRULE:" is not stripped and becomes part of the first key.
    QTest::newRow("RRULE: stays in the key")
        << "RRULE:FREQ=DAILY;INTERVAL=2" << StringMap{{"RRULE:FREQ", "DAILY"}, {"INTERVAL", "2"}};
    // Empty parts, a part with an empty key, and a part without "=" are all dropped.
    QTest::newRow("junk skipped") << ";;FREQ=YEARLY;=;junk;UNTIL=20250101T000000Z"
                                  << StringMap{{"FREQ", "YEARLY"}, {"UNTIL", "20250101T000000Z"}};
}

void TestRecords::parseRRule()
{
    QFETCH(QString, rule);
    QFETCH(StringMap, parts);
    _CalEventRecord event;
    event.rrule = rule;
    QCOMPARE(event.parseRRule(), parts);
}

void TestRecords::bookmarkOrder()
{
    // The unique_ptr owns only the root; each child is created with new and appended to
    // root->children as a raw pointer.
    std::unique_ptr<_BookmarkRecord> root(new _BookmarkRecord(nullptr, true, "Root", "", 0, "", 1));
    auto add = [&](const char* title, int index) {
        auto* child = new _BookmarkRecord(root.get(), false, title, "http://x", index, "", 0);
        root->children.append(child);
        return child;
    };
    _BookmarkRecord* b3 = add("B", 3);
    _BookmarkRecord* a3 = add("A", 3);
    _BookmarkRecord* z1 = add("Z", 1);
    _BookmarkRecord* a2 = add("a", 2);
    // The index is compared first: z1 (index 1) comes before a2 (index 2) whatever the titles. At
    // an equal index, the title decides, so "A" comes before "B". A record is never less than
    // itself.
    QVERIFY(bookmarkLessThan(a3, b3));
    QVERIFY(!bookmarkLessThan(b3, a3));
    QVERIFY(bookmarkLessThan(z1, a2));
    QVERIFY(!bookmarkLessThan(a3, a3));
    std::sort(root->children.begin(), root->children.end(), bookmarkLessThan);
    QCOMPARE(root->children, (QList<_BookmarkRecord*>{z1, a2, a3, b3}));
}

void TestRecords::calendarAndPlaylistOrder()
{
    QList<_CalendarRecord> calendars{{1, "work"}, {2, "Birthdays"}, {3, "Ärzte"}, {4, "HOME"}};
    std::sort(calendars.begin(), calendars.end(), calendarLessThan);
    QStringList names;
    for (const _CalendarRecord& calendar : calendars)
        names << calendar.name;
    // B, H and w would sort the same way by bytes. The two checks below go further: "Home" and
    // "HOME" are neither less than each other, so case is ignored, and "Ärzte" still comes last.
    QCOMPARE(names, (QStringList{"Birthdays", "HOME", "work", QString::fromUtf8("Ärzte")}));
    QVERIFY(!calendarLessThan({1, "Home"}, {2, "HOME"}));
    QVERIFY(!calendarLessThan({2, "HOME"}, {1, "Home"}));

    _PlaylistRecord rock(1), jazz(2), ambient(3);
    rock.name = "rock";
    jazz.name = "Jazz";
    ambient.name = "ambient";
    QList<_PlaylistRecord> lists{rock, jazz, ambient};
    // The result is ambient, Jazz, rock, which is ids 3, 2, 1. By bytes, "Jazz" would come first,
    // so this comparison ignores case.
    std::sort(lists.begin(), lists.end(), lessPlaylistByName);
    QCOMPARE(lists.at(0).id, qint64(3));
    QCOMPARE(lists.at(1).id, qint64(2));
    QCOMPARE(lists.at(2).id, qint64(1));
}

void TestRecords::eventAndPhotoOrder()
{
    // none keeps its default null start.
    _CalEventRecord early, late, none;
    early.start = QDateTime::fromSecsSinceEpoch(100, Qt::UTC);
    late.start = QDateTime::fromSecsSinceEpoch(200, Qt::UTC);
    // A later start sorts first, so events are listed newest first.
    QVERIFY(calEventLessThan(late, early));
    QVERIFY(!calEventLessThan(early, late));
    QVERIFY(!calEventLessThan(early, early));
    // A null start sorts last and stays consistent with every other start.
    QVERIFY(calEventLessThan(early, none));
    QVERIFY(!calEventLessThan(none, early));
    QVERIFY(!calEventLessThan(none, none));

    _PhotoRecord old, fresh, undated;
    old.modified = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    fresh.modified = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    old.fileName = "old";
    fresh.fileName = "fresh";
    QList<_PhotoRecord> photos{old, undated, fresh};
    // photoLaterThan puts the newest modified date first and the undated photo last.
    std::sort(photos.begin(), photos.end(), photoLaterThan);
    QCOMPARE(photos.at(0).fileName, QStringLiteral("fresh"));
    QCOMPARE(photos.at(1).fileName, QStringLiteral("old"));
    QVERIFY(!photos.at(2).modified.isValid());
}

void TestRecords::bucketOrder()
{
    QList<_PhotoBucket> buckets{{1, "camera"}, {2, "Camera Roll"}, {3, "Bursts"}};
    buckets[0].photos.append(_PhotoRecord());
    // The order follows bytes, with upper case before lower case. "Camera Roll" comes before
    // "camera", though ignoring case would put the prefix "camera" first. The sort moves whole
    // buckets, so the photo follows "camera".
    std::sort(buckets.begin(), buckets.end(), bucketLessThan);
    QCOMPARE(buckets.at(0).name, QStringLiteral("Bursts"));
    QCOMPARE(buckets.at(1).name, QStringLiteral("Camera Roll"));
    QCOMPARE(buckets.at(2).name, QStringLiteral("camera"));
    QCOMPARE(buckets.at(2).photos.size(), 1);
}

void TestRecords::countBookmarks()
{
    // countBookmarks counts the non-folder entries below a record. A lone leaf counts 0, the
    // folder counts the 3 in its inner folder, and the root counts the leaf plus those 3, which is
    // 4.
    auto* root = new _BookmarkRecord(nullptr, true, "Top", "", 0, "", 1);
    auto* leaf = new _BookmarkRecord(root, false, "Leaf", "http://a", 0, "", 2);
    QCOMPARE(leaf->countBookmarks(), 0);
    root->children.append(leaf);
    auto* empty = new _BookmarkRecord(root, true, "Empty", "", 1, "", 3);
    root->children.append(empty);
    auto* folder = new _BookmarkRecord(root, true, "Folder", "", 2, "", 4);
    root->children.append(folder);
    auto* inner = new _BookmarkRecord(folder, true, "Inner", "", 0, "", 5);
    folder->children.append(inner);
    for (int i = 0; i < 3; ++i)
        inner->children.append(new _BookmarkRecord(inner, false, QString::number(i), "http://b", i, "", 10 + i));
    QCOMPARE(folder->countBookmarks(), 3);
    QCOMPARE(empty->countBookmarks(), 0);
    QCOMPARE(root->countBookmarks(), 4);
    // Freed from the root; the sanitizer build checks nothing leaks or is freed twice.
    delete root;
}

void TestRecords::fileEntryNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("device path") << "/var/mobile/Media/DCIM"
                                 << "DCIM";
    QTest::newRow("root") << "/"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("file") << "/DCIM/100APPLE/IMG_0001.JPG"
                          << "IMG_0001.JPG";
}

void TestRecords::fileEntryNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    // The name is the last component of the path, so "/" and "" both give an empty name. The three
    // flags map in order to canImport, canExport and canDelete, and the size and modified date
    // keep their defaults.
    _FileEntry entry(nullptr, true, path, "Label", true, false, true, "com.example");
    QCOMPARE(entry.name, name);
    QCOMPARE(entry.label, QStringLiteral("Label"));
    QCOMPARE(entry.size, qint64(0));
    QVERIFY(entry.modified.isNull());
    QVERIFY(entry.canImport && !entry.canExport && entry.canDelete);
}

void TestRecords::countFiles()
{
    _FileEntry lone(nullptr, false, "/a.txt", "", true, true, true, "");
    // A non-folder entry counts itself, so it gives 1 even with no parent.
    QCOMPARE(lone.countFiles(), qint64(1));

    auto* root = new _FileEntry(nullptr, true, "/", "Media", true, true, false, "");
    auto* emptyOnly = new _FileEntry(root, true, "/e", "", true, true, true, "");
    emptyOnly->children.append(new _FileEntry(emptyOnly, true, "/e/x", "", true, true, true, ""));
    emptyOnly->children.append(new _FileEntry(emptyOnly, true, "/e/y", "", true, true, true, ""));
    root->children.append(emptyOnly);
    // Folders that contain only empty folders count 0.
    QCOMPARE(emptyOnly->countFiles(), qint64(0));
    auto* folder = new _FileEntry(root, true, "/f", "", true, true, true, "");
    root->children.append(folder);
    folder->children.append(new _FileEntry(folder, false, "/f/1", "", true, true, true, ""));
    folder->children.append(new _FileEntry(folder, false, "/f/2", "", true, true, true, ""));
    auto* sub = new _FileEntry(folder, true, "/f/s", "", true, true, true, "");
    folder->children.append(sub);
    sub->children.append(new _FileEntry(sub, false, "/f/s/3", "", true, true, true, ""));
    QCOMPARE(folder->countFiles(), qint64(3));
    // The root sums its folders: 0 from emptyOnly and 3 from folder, counting the file in the
    // nested sub.
    QCOMPARE(root->countFiles(), qint64(3));
    delete root;
}

void TestRecords::fileOrder()
{
    QList<_FileEntry*> entries{new _FileEntry(nullptr, false, "/b.TXT", "", true, true, true, ""),
                               new _FileEntry(nullptr, false, "/A.txt", "zzz", true, true, true, ""),
                               new _FileEntry(nullptr, false, "/a.jpg", "", true, true, true, "")};
    // The result is a.jpg, A.txt, b.TXT. By bytes, "A.txt" would come first, so names are compared
    // ignoring case, and the label "zzz" does not push A.txt to the end.
    std::sort(entries.begin(), entries.end(), fileEntryLessThan);
    QStringList names;
    for (const _FileEntry* entry : entries)
        names << entry->name;
    QCOMPARE(names, (QStringList{"a.jpg", "A.txt", "b.TXT"}));
    qDeleteAll(entries);
}

void TestRecords::defaults()
{
    // The checks below pin down the default-constructed values of a call, a calendar event and a
    // voicemail record.
    const _CallRecord call;
    QCOMPARE(call.read, 1);
    QCOMPARE(call.answered, 1);
    QCOMPARE(call.call_type, 1);
    QCOMPARE(call.availability, 0);
    QCOMPARE(call.devicePk, qint64(0));
    QVERIFY(call.date.isNull());

    const _CalEventRecord event(5, 6, "Home");
    QCOMPARE(event.allDay, 0);
    QVERIFY(event.reminders.isEmpty());
    QVERIFY(event.start.isNull());

    // audioNode defaults to a value that converts to 0 through toLongLong().
    const _VoicemailRecord voicemail;
    QCOMPARE(voicemail.audioNode.toLongLong(), qint64(0));
    QCOMPARE(voicemail.duration, 0);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
