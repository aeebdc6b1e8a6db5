/*
 * Checks what each data page's item model shows for display, tool tip, icon, background and size
 * hint, what header texts it gives, and whether it stays consistent under
 * QAbstractItemModelTester. initTestCase fills one long-lived instance of every model with
 * hand-built records. The records are chosen to exercise sorting, truncation, empty values and
 * percent signs. The data-driven cells and headers tests then look those instances up by name
 * through model(). Expected cells are compared through cellMismatch, with images named by resource
 * path through ExpectImage. The other tests build fresh models of their own and only borrow
 * records from the shared ones.
 */
#include "EntityType.h"
#include "ItemModelBookmark.h"
#include "ItemModelBucket.h"
#include "ItemModelCalendar.h"
#include "ItemModelCall.h"
#include "ItemModelContacts.h"
#include "ItemModelFileSys.h"
#include "ItemModelMusic.h"
#include "ItemModelNotes.h"
#include "ItemModelPhotoIcon.h"
#include "ItemModelPlaylist.h"
#include "ItemModelRecording.h"
#include "ItemModelVoicemail.h"
#include "ModelCellCheck.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// The cells and headers of the data pages' models, and their consistency while they are set,
// appended to, reset and emptied.
class TestDataModels : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so every later test sees the shared models exactly
    // as filled here.
    void initTestCase();
    void cells_data();
    void cells();
    void headers_data();
    void headers();
    void sizeTextsInTheCLocale();
    // Checks that the bookmark model sorts its own nodes while the records' children lists keep
    // the order they were built in.
    void bookmarkRecordsKeepTheirOrder();
    void modelsStayConsistent();
    void appendsAnnounceTheirRows();

private:
    QAbstractItemModel* model(const QString& name) const;

    // Declared before the models, so these root records are destroyed after m_bookmarks and
    // m_files, which were handed pointers into them.
    std::unique_ptr<_BookmarkRecord> m_dev;
    std::unique_ptr<_BookmarkRecord> m_untitled;
    std::unique_ptr<_FileEntry> m_root;
    ItemModelBookmark m_bookmarks;
    ItemModelBucket m_buckets;
    ItemModelFileSys m_files;
    ItemModelCalendar m_calendar;
    ItemModelCall m_calls;
    ItemModelContacts m_contacts;
    // The two music instances differ only by the constructor argument, and the cell table expects
    // a different icon from each.
    ItemModelMusic m_music{17};
    ItemModelMusic m_ringtones{19};
    ItemModelNotes m_notes;
    ItemModelPhotoIcon m_photos;
    ItemModelPlaylist m_playlists;
    ItemModelRecording m_recordings;
    ItemModelVoicemail m_voicemails;
};

namespace {
// A fixed local date-time in which only the day of the month varies, so the day alone decides
// order in the tests; for example, a call on day(5) is expected above one on day(4).
const QDateTime day(int d)
{
    return QDateTime(QDate(2024, 3, d), QTime(14, 30, 5), Qt::LocalTime);
}

// Uses the system locale's short format, so expected date texts follow the locale of the run
// rather than a fixed string.
QString shortText(const QDateTime& when)
{
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

// Builds one contact entity row from key/value pairs, such as {"data1","1111"},{"data2",1} for a
// phone entry.
pim::_Entity row(std::initializer_list<std::pair<QString, QVariant>> values)
{
    pim::_Entity e;
    for (const auto& [key, value] : values)
        e.values.insert(key, value);
    return e;
}

// The child's path is the parent's path plus a slash and the name. Because the entry is appended
// to parent->children, the call order fixes the children's order, and later tests rely on it:
// m_root->children.mid(1) is exactly the five files. Every file is dated day(9).
_FileEntry* file(_FileEntry* parent, const QString& name, qint64 size, const QString& label = QString())
{
    auto* e = new _FileEntry(parent, false, parent->path + QLatin1Char('/') + name, label, false, true, true, {});
    e->size = size;
    e->modified = day(9);
    parent->children.append(e);
    return e;
}

// Every photo is dated day(12) and lives in one fixed folder, so its expected tool tip follows
// from the name alone.
_PhotoRecord photo(const QString& name)
{
    _PhotoRecord p;
    p.fileName = name;
    p.modified = day(12);
    p.path = QStringLiteral("/DCIM/100APPLE/") + name;
    return p;
}

// The person text is derived from the address, so address 555 gives Person 555, which the contact
// column is expected to show.
_CallRecord call(int flags, int duration, const QDateTime& date, const QString& address)
{
    _CallRecord c;
    c.flags = flags;
    c.duration = duration;
    c.date = date;
    c.address = address;
    c.person = QStringLiteral("Person ") + address;
    return c;
}

// Every song is dated day(3). Size in bytes and duration in seconds drive the size and duration
// texts; for example, 185 s reads 3' 5''.
_SongRecord song(const QString& title, qint64 size, int duration)
{
    _SongRecord s;
    s.title = title;
    s.size = size;
    s.duration = duration;
    s.modified = day(3);
    return s;
}

// End is one hour after start, so the End Date tool tip of the day(6) event is day(6) plus 3600 s.
_CalEventRecord calEvent(const QString& summary, const QDateTime& start, const QString& notes, const QString& url)
{
    _CalEventRecord e;
    e.summary = summary;
    e.start = start;
    e.end = start.addSecs(3600);
    e.description = notes;
    e.url = url;
    return e;
}

// Expected backgrounds are given as plain colours inside a QVariant.
QVariant brush(int r, int g, int b)
{
    return QColor(r, g, b);
}
const QVariant white = QColor(Qt::white);
// An invalid QVariant, used where a role is expected to return nothing at all.
const QVariant none;

// Names the expected icon by resource path. In this table, scaled is false only for the
// file-system icons and the empty-photo icon.
QVariant img(const QString& resource, bool scaled = true)
{
    return QVariant::fromValue(ExpectImage{resource, scaled});
}

// Builds kilobyte text in the default locale with up to six significant digits; callers pass
// values already divided by 1024. For example, kb(1048576) gives 1.04858e+06 KB in the C locale.
QString kb(double kilobytes)
{
    return QLocale().toString(kilobytes, 'g', 6) + QStringLiteral(" KB");
}
} // namespace

// Each model gets the least data that still gives every row of the cell table a case to hit.
void TestDataModels::initTestCase()
{
    // Bookmarks: a folder (order 0) with two bookmarks of equal order and an empty folder, and an
    // untitled bookmark (order 1) at the top.
    m_dev = std::make_unique<_BookmarkRecord>(nullptr, true, "Dev", QString(), 0, "s", 1);
    // Alpha and Zed share one order and are listed Zed first, so Alpha being expected before Zed
    // can only come from sorting by title.
    m_dev->children << new _BookmarkRecord(m_dev.get(), false, "Zed", "https://z.example/", 1, "s", 2)
                    << new _BookmarkRecord(m_dev.get(), false, "Alpha", "https://a.example/?q=%1&x", 1, "s", 3)
                    << new _BookmarkRecord(m_dev.get(), true, "Empty", QString(), 0, "s", 4);
    // The untitled bookmark is passed ahead of Dev, so Dev being row 0 shows that folders sort
    // first.
    m_untitled = std::make_unique<_BookmarkRecord>(nullptr, false, QString(), "https://u.example/", 1, "s", 5);
    m_bookmarks.setBookmarks({m_untitled.get(), m_dev.get()});

    // Two buckets go in as one batch and a third goes in alone, giving three rows for the white,
    // tinted, white backgrounds.
    _PhotoBucket camera(1, "Camera Roll"), saved(2, "Saved & Shared");
    m_buckets.appendBuckets(
        {new ItemModelBucket::_BucketItemNode(camera), new ItemModelBucket::_BucketItemNode(saved)});
    m_buckets.appendBucket(new ItemModelBucket::_BucketItemNode(_PhotoBucket(3, "Third")));

    // The root itself is never added to the model; its children become the top-level rows.
    m_root = std::make_unique<_FileEntry>(nullptr, true, "/", QString(), true, true, false, QString());
    auto* dcim = new _FileEntry(m_root.get(), true, "/DCIM", "Camera", true, true, true, {});
    m_root->children << dcim;
    // The sizes sit on the kilobyte edges: 0, 1, 1024 and 1025 bytes are expected to read 0, 1, 1
    // and 2 KB, and 1073741824 bytes reads 1048576 KB.
    const QList<_FileEntry*> top{dcim,
                                 file(m_root.get(), "zero.bin", 0),
                                 file(m_root.get(), "one.bin", 1),
                                 file(m_root.get(), "k.bin", 1024),
                                 file(m_root.get(), "k1.bin", 1025),
                                 file(m_root.get(), "giga.bin", 1073741824)};
    m_files.addFileNodes(nullptr, top);
    // IMG.JPG goes under the first root node, which is DCIM because it was added first; its label
    // Shown is what the child row displays.
    m_files.addFileNode(static_cast<_FileItemNode*>(m_files.rootNodes().first()), file(dcim, "IMG.JPG", 2048, "Shown"));

    _CalendarRecord work(1, "work"), home(2, "Home"), empty(3, "Empty");
    // The first event has newlines in both summary and notes, to check how the display and
    // tool-tip texts differ in joining them.
    home.events = {calEvent("Two\nlines", day(5), "Bring\ncake", "https://e.example/"),
                   calEvent("Plain", day(6), {}, {}), calEvent("Third", day(4), {}, {})};
    home.events[1].allDay = 1;
    home.events[1].rrule = "FREQ=WEEKLY";
    // A cleared start sorts this event last in Home and leaves its Start Date cell empty.
    home.events[2].start = QDateTime();
    work.events = {calEvent("Standup", day(7), "n%1", {})};
    m_calendar.setCalendars({work, home, empty});

    // The dates give the expected newest-first order 555, 444, 333, 222, with the undated 000
    // last. Flags 4, 5, 0 and 7 are expected to read Incoming, Outgoing, Blocked and Blocked.
    QList<_CallRecord> calls{call(0, 3600, day(3), "333"), call(4, 0, day(5), "555"), call(5, 125, day(4), "444"),
                             call(5, 185, QDateTime(), "000"), call(7, 59, day(2), "222")};
    m_calls.setCalls(calls);

    // The names give the ascending order Ann & Co, Bert, Carol. Ann & Co has no entities, so its
    // phone, email and address cells are expected to be invalid rather than empty text.
    pim::_Contact both(1, {}, "Carol"), noMobile(2, {}, "Bert"), bare(3, {}, "Ann & Co\nLtd");
    // Carol's second phone, the one with data2 2, is expected in place of her first. Bert has no
    // data2 2 entry and shows his first phone, 1111.
    both.entities[pim::ENTITY_PHONE] = {row({{"data1", "1111"}, {"data2", 1}}), row({{"data1", "2222"}, {"data2", 2}})};
    both.entities[pim::ENTITY_EMAIL] = {row({{"data1", "c@example.org"}}), row({{"data1", "c2@example.org"}})};
    both.entities[pim::ENTITY_POSTAL] = {row({{"data1", "1 Road\nTown"}})};
    noMobile.entities[pim::ENTITY_PHONE] = {row({{"data1", "1111"}, {"data2", 1}}),
                                            row({{"data1", "3333"}, {"data2", 3}})};
    m_contacts.setContacts({both, noMobile, bare});

    // small (1023 bytes) reads 0 KB, big (5242880 bytes) reads 5120 KB, and hour (3600 s) reads
    // 60' 0''. Rows are expected in append order.
    m_music.appendFiles({new _MusicItemNode(song("small", 1023, 59)), new _MusicItemNode(song("big", 5242880, 185))});
    m_music.appendFile(new _MusicItemNode(song("hour", 0, 3600)));
    m_ringtones.appendFile(new _MusicItemNode(song("ring", 2048, 30)));

    // Older is passed first but expected second, because notes are expected newest first; the
    // percent sign and ampersand in the summary must survive as is.
    _NoteRecord older, newer;
    older.modified = day(1);
    older.title = "Old";
    older.summary = "first";
    newer.modified = day(2);
    newer.title = "New";
    newer.summary = "100% & more";
    m_notes.setNotes({older, newer});

    // Photos keep append order. The 21-character name is expected cut to its first 15 characters
    // plus three dots, the 12-character name stays whole, and a%2 checks that a percent sequence
    // survives in the tool tip.
    m_photos.appendPhotos({new ItemModelPhotoIcon::_PhotoIconItemNode(photo("IMG_0001_panorama.JPG"), {}),
                           new ItemModelPhotoIcon::_PhotoIconItemNode(photo("IMG_0001.JPG"), {}),
                           new ItemModelPhotoIcon::_PhotoIconItemNode(photo("a%2.jpg"), {})});

    // Passed as Mix then calm; the table expects calm at row 0 with an empty members cell, and
    // Mix's members joined by a comma and a space.
    _PlaylistRecord mix(1), empty2(2);
    mix.name = "Mix";
    mix.members = {"One", "Two & Three"};
    empty2.name = "calm";
    m_playlists.setPlaylists({mix, empty2});

    // Memo's displayed name is the last part of its path. Unnamed has no path and is expected to
    // show its date instead. Durations read as plain seconds: 125 s and 0 s.
    _RecordingRecord memo, unnamed;
    memo.path = "/var/mobile/Media/Recordings/20240301 101500.m4a";
    memo.date = day(1);
    memo.duration = 125;
    unnamed.date = day(2);
    unnamed.duration = 0;
    m_recordings.setRecordings({memo, unnamed});

    // One voicemail, whose name cell shows audioName and whose 59 s duration reads 59 s.
    _VoicemailRecord vm;
    vm.audioName = "7.amr";
    vm.date = day(8);
    vm.sender = "+15550100";
    vm.duration = 59;
    m_voicemails.setVoicemails({vm});
}

// Maps a data-table name to one of the shared models; QHash::value gives null for a name not in
// the table. The models are const inside this const method, so the pointer is cast back to the
// non-const type the tests use.
QAbstractItemModel* TestDataModels::model(const QString& name) const
{
    const QHash<QString, const QAbstractItemModel*> models{
        {"bookmark", &m_bookmarks},  {"bucket", &m_buckets},      {"files", &m_files},
        {"calendar", &m_calendar},   {"call", &m_calls},          {"contacts", &m_contacts},
        {"music", &m_music},         {"ringtones", &m_ringtones}, {"notes", &m_notes},
        {"photo", &m_photos},        {"playlist", &m_playlists},  {"recording", &m_recordings},
        {"voicemail", &m_voicemails}};
    return const_cast<QAbstractItemModel*>(models.value(name));
}

// One row per expected cell: model name, parent row, row, column, role and expected value. Each
// row is named after the rule it checks.
void TestDataModels::cells_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("parentRow"); // -1: a top-level row
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const auto add = [](const char* name, const char* model, int parentRow, int row, int column, int role,
                        const QVariant& expected) {
        QTest::newRow(name) << QString::fromLatin1(model) << parentRow << row << column << role << expected;
    };
    // Short aliases for the roles keep each table row on a single line.
    const int D = Qt::DisplayRole, T = Qt::ToolTipRole, I = Qt::DecorationRole, B = Qt::BackgroundRole,
              S = Qt::SizeHintRole;

    add("bookmark folder sorts first", "bookmark", -1, 0, 0, D, "Dev");
    add("bookmark folder icon", "bookmark", -1, 0, 0, I, img(":res/folder.png"));
    // An empty title is expected as an empty string, not as an invalid value.
    add("bookmark untitled shows empty", "bookmark", -1, 1, 0, D, "");
    add("bookmark file icon", "bookmark", -1, 1, 0, I, img(":res/file.png"));
    add("bookmark url tool tip", "bookmark", -1, 1, 1, T, "https://u.example/");
    add("bookmark no url icon", "bookmark", -1, 1, 1, I, none);
    add("bookmark empty folder first child", "bookmark", 0, 0, 0, D, "Empty");
    add("bookmark children by title", "bookmark", 0, 1, 0, D, "Alpha");
    // A %1 inside stored data must come through verbatim.
    add("bookmark url keeps percent", "bookmark", 0, 1, 1, D, "https://a.example/?q=%1&x");
    add("bookmark size hint", "bookmark", -1, 0, 1, S, QSize(0, 25));
    add("bookmark no background", "bookmark", -1, 0, 0, B, none);

    add("bucket name", "bucket", -1, 1, 0, D, "Saved & Shared");
    add("bucket tool tip", "bucket", -1, 1, 0, T, "Saved & Shared");
    add("bucket icon", "bucket", -1, 0, 0, I, img(":res/bucket.png"));
    // Buckets tint odd rows only: rows 0 and 2 are white, and row 1 is (242, 246, 249).
    add("bucket row 0 white", "bucket", -1, 0, 0, B, white);
    add("bucket row 1 tinted", "bucket", -1, 1, 0, B, brush(242, 246, 249));
    add("bucket row 2 white", "bucket", -1, 2, 0, B, white);
    add("bucket size hint", "bucket", -1, 2, 0, S, QSize(0, 28));

    add("file label shown", "files", -1, 0, 0, D, "Camera");
    add("file folder type", "files", -1, 0, 2, D, "File Folder");
    // A folder has neither size nor date, so both cells are expected as empty strings.
    add("file folder size empty", "files", -1, 0, 3, D, "");
    add("file folder date invalid", "files", -1, 0, 1, D, "");
    add("file folder icon", "files", -1, 0, 0, I, img(":res/folder.png", false));
    add("file name without label", "files", -1, 1, 0, D, "zero.bin");
    add("file icon", "files", -1, 1, 0, I, img(":res/file.png", false));
    add("file type", "files", -1, 1, 2, T, "File");
    add("file date", "files", -1, 1, 1, D, shortText(day(9)));
    // Any partial kilobyte counts as a whole one: 1 byte reads 1 KB, 1024 reads 1 KB and 1025
    // reads 2 KB, while 0 bytes stays 0 KB.
    add("file 0 bytes", "files", -1, 1, 3, D, kb(0));
    add("file 1 byte", "files", -1, 2, 3, D, kb(1));
    add("file 1024 bytes", "files", -1, 3, 3, D, kb(1));
    add("file 1025 bytes", "files", -1, 4, 3, D, kb(2));
    add("file 1 GiB", "files", -1, 5, 3, D, kb(1048576));
    add("file child label", "files", 0, 0, 0, D, "Shown");
    add("file no background", "files", -1, 1, 0, B, none);
    add("file no size hint", "files", -1, 1, 0, S, none);

    // Calendars are expected in ascending name order: Empty, Home, work.
    add("calendar by name", "calendar", -1, 0, 0, D, "Empty");
    // Calendar rows fill their event columns with two dashes.
    add("calendar dashes", "calendar", -1, 0, 1, D, "--");
    add("calendar dashes tool tip", "calendar", -1, 1, 4, T, "--");
    add("calendar icon", "calendar", -1, 1, 0, I, img(":res/calendar.png"));
    add("calendar no background", "calendar", -1, 1, 0, B, none);
    add("calendar size hint", "calendar", -1, 1, 3, S, QSize(0, 25));
    // Within a calendar, events are expected latest start first, so Plain (day 6) comes before Two
    // lines (day 5).
    add("event latest first", "calendar", 1, 0, 0, D, "Plain");
    add("event all day", "calendar", 1, 0, 3, D, "Yes");
    add("event rule", "calendar", 1, 0, 4, D, "FREQ=WEEKLY");
    add("event start", "calendar", 1, 0, 1, D, shortText(day(6)));
    add("event end", "calendar", 1, 0, 2, T, shortText(day(6).addSecs(3600)));
    // The display text turns the summary's newline into a space and appends the notes and URL
    // after Notes: and Url:, while the notes keep their own newline. The tool tip instead joins
    // all parts with newlines.
    add("event summary line", "calendar", 1, 1, 0, D, "Two lines Notes:Bring\ncake Url:https://e.example/");
    add("event summary block", "calendar", 1, 1, 0, T, "Two\nlines\nNotes:Bring\ncake\nUrl:https://e.example/");
    add("event not all day", "calendar", 1, 1, 3, D, "");
    add("event invalid start", "calendar", 1, 2, 1, D, "");
    add("event icon", "calendar", 1, 2, 0, I, img(":res/cal_item.png"));
    add("event row 0 grey", "calendar", 1, 0, 2, B, brush(250, 250, 250));
    add("event row 1 white", "calendar", 1, 1, 2, B, white);
    // The grey-white alternation restarts within each calendar, so work's first event is grey
    // again.
    add("event tint restarts", "calendar", 2, 0, 0, B, brush(250, 250, 250));
    add("event notes keep percent", "calendar", 2, 0, 0, D, "Standup Notes:n%1");

    add("call incoming", "call", -1, 0, 0, D, "Incoming");
    add("call incoming icon", "call", -1, 0, 0, I, img(":res/call_in.png"));
    // Durations read as minutes and seconds, so 125 s gives 2' 5'' and 3600 s gives 60' 0''.
    add("call 0 s", "call", -1, 0, 4, D, "0' 0''");
    add("call number", "call", -1, 0, 1, D, "555");
    add("call contact", "call", -1, 0, 2, T, "Person 555");
    add("call date", "call", -1, 0, 3, D, shortText(day(5)));
    add("call outgoing", "call", -1, 1, 0, T, "Outgoing");
    add("call outgoing icon", "call", -1, 1, 0, I, img(":res/call_out.png"));
    add("call 125 s", "call", -1, 1, 4, D, "2' 5''");
    add("call flags 0 blocked", "call", -1, 2, 0, D, "Blocked");
    add("call blocked icon", "call", -1, 2, 0, I, img(":res/call_err.png"));
    add("call 3600 s", "call", -1, 2, 4, D, "60' 0''");
    add("call flags 7 blocked", "call", -1, 3, 0, D, "Blocked");
    add("call 59 s", "call", -1, 3, 4, D, "0' 59''");
    // The undated call is expected last, with an empty date cell.
    add("call undated last", "call", -1, 4, 4, D, "3' 5''");
    add("call undated empty date", "call", -1, 4, 3, D, "");
    add("call no icon column 1", "call", -1, 0, 1, I, none);
    add("call row 0 grey", "call", -1, 0, 3, B, brush(250, 250, 250));
    add("call row 1 white", "call", -1, 1, 3, B, white);
    add("call size hint", "call", -1, 1, 4, S, QSize(0, 25));

    add("contact name", "contacts", -1, 0, 0, D, "Ann & Co\nLtd");
    add("contact no phone", "contacts", -1, 0, 1, D, none);
    add("contact no email", "contacts", -1, 0, 2, T, none);
    add("contact no address", "contacts", -1, 0, 3, D, none);
    add("contact empty picture", "contacts", -1, 0, 0, I, img(":res/empty_contact.png"));
    add("contact first phone without mobile", "contacts", -1, 1, 1, D, "1111");
    add("contact mobile before first phone", "contacts", -1, 2, 1, D, "2222");
    add("contact first email", "contacts", -1, 2, 2, D, "c@example.org");
    add("contact address", "contacts", -1, 2, 3, T, "1 Road\nTown");
    add("contact no icon column 1", "contacts", -1, 2, 1, I, none);
    add("contact row 0 grey", "contacts", -1, 0, 2, B, brush(250, 250, 250));
    add("contact row 1 white", "contacts", -1, 1, 2, B, white);
    add("contact row 2 grey", "contacts", -1, 2, 2, B, brush(250, 250, 250));
    add("contact size hint", "contacts", -1, 2, 0, S, QSize(0, 25));

    add("music name", "music", -1, 0, 0, D, "small");
    add("music icon", "music", -1, 0, 0, I, img(":res/mu.png"));
    add("ringtone icon", "ringtones", -1, 0, 0, I, img(":res/ring.png"));
    add("music date", "music", -1, 0, 1, D, shortText(day(3)));
    add("music 59 s", "music", -1, 0, 2, D, "0' 59''");
    add("music 185 s", "music", -1, 1, 2, T, "3' 5''");
    add("music 3600 s", "music", -1, 2, 2, D, "60' 0''");
    // Unlike the file model, music sizes are expected to drop the partial kilobyte: 1023 bytes
    // reads 0 KB. 5242880 bytes gives 5120, shown as a locale-formatted integer.
    add("music 1023 bytes", "music", -1, 0, 3, D, QStringLiteral("0 KB"));
    add("music 5 MiB", "music", -1, 1, 3, D, QLocale().toString(qlonglong(5120)) + QStringLiteral(" KB"));
    add("music row 0 white", "music", -1, 0, 1, B, white);
    add("music row 1 tinted", "music", -1, 1, 1, B, brush(242, 246, 249));
    add("music size hint", "music", -1, 1, 3, S, QSize(0, 28));

    add("notes newest first", "notes", -1, 0, 1, D, "New");
    add("notes date", "notes", -1, 0, 0, D, shortText(day(2)));
    add("notes summary", "notes", -1, 0, 2, T, "100% & more");
    add("notes icon", "notes", -1, 1, 0, I, img(":res/file.png"));
    add("notes row 0 grey", "notes", -1, 0, 0, B, brush(250, 250, 250));
    add("notes row 1 white", "notes", -1, 1, 0, B, white);

    // Display names longer than the cut keep 15 characters and end with three dots; the tool tip
    // shows the full name.
    add("photo long name cut", "photo", -1, 0, 0, D, "IMG_0001_panora...");
    add("photo short name whole", "photo", -1, 1, 0, D, "IMG_0001.JPG");
    add("photo tool tip", "photo", -1, 0, 0, T,
        QStringLiteral("Name:IMG_0001_panorama.JPG\nDate:%1\nPath:/DCIM/100APPLE/IMG_0001_panorama.JPG")
            .arg(shortText(day(12))));
    // Built by concatenation, so the literal %2 in the name never goes through QString::arg.
    add("photo percent name tool tip", "photo", -1, 2, 0, T,
        QStringLiteral("Name:a%2.jpg\nDate:") + shortText(day(12)) + QStringLiteral("\nPath:/DCIM/100APPLE/a%2.jpg"));
    add("photo without thumbnail", "photo", -1, 1, 0, I, img(":res/empty_photo.jpg", false));
    add("photo no background", "photo", -1, 0, 0, B, none);
    add("photo no size hint", "photo", -1, 0, 0, S, none);

    add("playlist by name", "playlist", -1, 0, 0, D, "calm");
    add("playlist no members", "playlist", -1, 0, 1, D, "");
    add("playlist members", "playlist", -1, 1, 1, T, "One, Two & Three");
    add("playlist icon", "playlist", -1, 1, 0, I, img(":res/file.png"));
    add("playlist row 0 grey", "playlist", -1, 0, 1, B, brush(250, 250, 250));

    add("recording file name", "recording", -1, 0, 0, D, "20240301 101500.m4a");
    add("recording date", "recording", -1, 0, 1, D, shortText(day(1)));
    // Recordings show plain seconds, not the minute form used by calls and music.
    add("recording duration", "recording", -1, 0, 2, D, "125 s");
    add("recording empty path shows date", "recording", -1, 1, 0, D, shortText(day(2)));
    add("recording 0 s", "recording", -1, 1, 2, T, "0 s");
    add("recording row 1 white", "recording", -1, 1, 2, B, white);
    add("recording size hint", "recording", -1, 1, 2, S, QSize(0, 25));

    add("voicemail name", "voicemail", -1, 0, 0, D, "7.amr");
    add("voicemail date", "voicemail", -1, 0, 1, D, shortText(day(8)));
    add("voicemail sender", "voicemail", -1, 0, 2, T, "+15550100");
    add("voicemail duration", "voicemail", -1, 0, 3, D, "59 s");
    add("voicemail icon", "voicemail", -1, 0, 0, I, img(":res/file.png"));
    add("voicemail no icon column 3", "voicemail", -1, 0, 3, I, none);
    add("voicemail row 0 grey", "voicemail", -1, 0, 3, B, brush(250, 250, 250));
    // A role the model does not handle is expected to give an invalid value.
    add("voicemail unlisted role", "voicemail", -1, 0, 0, Qt::FontRole, none);
}

// Resolves the parent from parentRow at column 0, then the cell under it, and fails if that index
// is invalid. Afterwards it also checks that the same role on an invalid index returns nothing.
void TestDataModels::cells()
{
    QFETCH(QString, model);
    QFETCH(int, parentRow);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    QAbstractItemModel* m = this->model(model);
    QVERIFY(m);
    const QModelIndex parent = parentRow < 0 ? QModelIndex() : m->index(parentRow, 0);
    const QModelIndex index = m->index(row, column, parent);
    QVERIFY(index.isValid());
    const QString fault = cellMismatch(m->data(index, role), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(!m->data(QModelIndex(), role).isValid());
}

// An empty horizontal list means the model has no horizontal headers at all, and its column count
// is not checked. Only music is expected to have vertical headers.
void TestDataModels::headers_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("horizontal");
    QTest::addColumn<bool>("verticalToo");
    QTest::newRow("bookmark") << "bookmark" << QStringList{"Title", "Url"} << false;
    QTest::newRow("bucket") << "bucket" << QStringList{} << false;
    QTest::newRow("files") << "files" << QStringList{"Name", "Date modified", "Type", "Size"} << false;
    QTest::newRow("calendar") << "calendar"
                              << QStringList{"Calendar/Event", "Start Date", "End Date", "All day", "Rule"} << false;
    QTest::newRow("call") << "call" << QStringList{"Flag", "Number", "Contact", "Date", "Duration"} << false;
    QTest::newRow("contacts") << "contacts" << QStringList{"Name", "Phone", "E-Mail", "Address"} << false;
    QTest::newRow("music") << "music" << QStringList{"Name", "Date modified", "Duration", "Size"} << true;
    QTest::newRow("notes") << "notes" << QStringList{"Modification Date", "Title", "Summary"} << false;
    QTest::newRow("photo") << "photo" << QStringList{} << false;
    QTest::newRow("playlist") << "playlist" << QStringList{"Name", "Members"} << false;
    QTest::newRow("recording") << "recording" << QStringList{"Name", "Date", "Duration"} << false;
    QTest::newRow("voicemail") << "voicemail" << QStringList{"Name", "Date", "Sender", "Duration"} << false;
}

// Walks from section -1 to one past the last column, so the out-of-range sections on both sides
// must return invalid values. Tool-tip and decoration header roles are never expected to be
// answered.
void TestDataModels::headers()
{
    QFETCH(QString, model);
    QFETCH(QStringList, horizontal);
    QFETCH(bool, verticalToo);
    QAbstractItemModel* m = this->model(model);
    const int columns = m->columnCount();
    if (!horizontal.isEmpty())
        QCOMPARE(columns, horizontal.size());
    for (int section = -1; section <= columns; ++section) {
        const bool inside = section >= 0 && section < horizontal.size();
        const QVariant h = m->headerData(section, Qt::Horizontal, Qt::DisplayRole);
        QCOMPARE(h.isValid(), inside);
        if (inside)
            QCOMPARE(h.toString(), horizontal.at(section));
        QCOMPARE(m->headerData(section, Qt::Vertical, Qt::DisplayRole).isValid(), inside && verticalToo);
        QVERIFY(!m->headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!m->headerData(section, Qt::Horizontal, Qt::DecorationRole).isValid());
    }
}

// The tests run in the C locale, whose digit grouping and exponent differ from an English one.
void TestDataModels::sizeTextsInTheCLocale()
{
    // Only meaningful in the C locale, whose grouping and exponent forms the expected strings
    // spell out.
    if (QLocale().name() != QLatin1String("C"))
        QSKIP("the test environment sets the C locale");
    // 1073741824 bytes / 1024 = 1048576 KB, which six significant digits turn into 1.04858e+06;
    // 1025 bytes rounds up to 2 KB.
    QCOMPARE(ItemModelFileSys::sizeText(1073741824), QStringLiteral("1.04858e+06 KB"));
    QCOMPARE(ItemModelFileSys::sizeText(1025), QStringLiteral("2 KB"));
    // 5242880 bytes / 1024 = 5120 KB, shown with grouping; 1023 bytes truncates to 0 KB.
    QCOMPARE(ItemModelMusic::sizeText(5242880), QStringLiteral("5,120 KB"));
    QCOMPARE(ItemModelMusic::sizeText(1023), QStringLiteral("0 KB"));
}

void TestDataModels::bookmarkRecordsKeepTheirOrder()
{
    QStringList titles;
    for (const _BookmarkRecord* child : m_dev->children)
        titles << child->title;
    QCOMPARE(titles, QStringList({"Zed", "Alpha", "Empty"}));
    const QModelIndex dev = m_bookmarks.index(0, 0);
    QCOMPARE(m_bookmarks.rowCount(dev), 3);
    QCOMPARE(m_bookmarks.rowCount(m_bookmarks.index(0, 0, dev)), 0); // the empty folder
    // Row 2 under Dev holds the node for Zed, which is the first record in Dev's children, so the
    // model sorted its nodes but kept pointing at the original records.
    const auto* node =
        static_cast<ItemModelBookmark::_BookmarkItemNode*>(m_bookmarks.index(2, 0, dev).internalPointer());
    QCOMPARE(node->record, m_dev->children.first());
    QCOMPARE(node->type, 1);
}

// Each model under the model tester while it is set, appended to in batches, reset and emptied.
void TestDataModels::modelsStayConsistent()
{
    using Mode = QAbstractItemModelTester::FailureReportingMode;
    {
        ItemModelBookmark m;
        // In QtTest mode, each consistency breach the tester detects fails the test at the call
        // that caused it; each block sets, shrinks and empties a fresh model.
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setBookmarks({m_dev.get(), m_untitled.get()});
        m.setBookmarks({m_untitled.get()});
        m.setBookmarks({});
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelBucket m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.appendBuckets({new ItemModelBucket::_BucketItemNode(_PhotoBucket(1, "a")),
                         new ItemModelBucket::_BucketItemNode(_PhotoBucket(2, "b"))});
        m.appendBuckets({});
        // A null parent clears the top level; appending afterwards must still produce consistent
        // rows.
        m.removeChildren(nullptr);
        m.appendBucket(new ItemModelBucket::_BucketItemNode(_PhotoBucket(3, "c")));
        m.notifyLayoutChanged();
        QCOMPARE(m.rowCount(), 1);
    }
    {
        ItemModelFileSys m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        // The folder is added first so that its node can later serve as the parent of its own
        // children.
        _FileItemNode* dcim = m.addFileNode(nullptr, m_root->children.first());
        m.addFileNodes(nullptr, m_root->children.mid(1));
        QVERIFY(!dcim->childrenAdded);
        m.addFileNodes(dcim, dcim->entry->children); // grown when selected
        dcim->childrenAdded = true;
        m.notifyLayoutChanged();
        QCOMPARE(m.rowCount(m.indexOfNode(dcim)), 1);
        m.removeChildren(nullptr);
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelCalendar m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setCalendars(m_calendar.calendars);
        m.setCalendars(m_calendar.calendars.mid(1));
        m.setCalendars({});
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(m.calendars.isEmpty());
    }
    {
        ItemModelCall m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        QList<_CallRecord> calls = m_calls.calls();
        m.setCalls(calls);
        QList<_CallRecord> none2;
        m.setCalls(none2);
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelContacts m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setContacts(m_contacts.contacts);
        // A contact added later is appended as row 3 instead of being sorted in, and the kept
        // contacts list is left as set.
        auto* added = m.addContact(pim::_Contact(9, {}, "Aaron"));
        QCOMPARE(m.indexOfNode(added).row(), 3);
        QCOMPARE(m.contacts.size(), 3); // the kept list stays as set
        m.setContacts({});
        QCOMPARE(m.rowCount(), 0);
        // Emptying the contacts removes the rows but keeps all four columns.
        QCOMPARE(m.columnCount(), 4);
    }
    {
        ItemModelMusic m(17);
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.appendFiles({new _MusicItemNode(song("a", 1, 1)), new _MusicItemNode(song("b", 2, 2))});
        m.appendFile(new _MusicItemNode(song("c", 3, 3)));
        m.notifyLayoutChanged();
        m.removeChildren(nullptr);
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelNotes m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setNotes(m_notes.notes);
        m.setNotes({});
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelPhotoIcon m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.appendPhotos({new ItemModelPhotoIcon::_PhotoIconItemNode(photo("a.jpg"), {}),
                        new ItemModelPhotoIcon::_PhotoIconItemNode(photo("b.jpg"), {})});
        m.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(photo("c.jpg"), {}));
        m.notifyLayoutChanged();
        // photos() returns the records in append order and is emptied together with the rows.
        QCOMPARE(m.photos().size(), 3);
        QCOMPARE(m.photos().at(2).fileName, QStringLiteral("c.jpg"));
        m.removeChildren(nullptr);
        QVERIFY(m.photos().isEmpty());
    }
    {
        ItemModelPlaylist m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setPlaylists(m_playlists.playlists);
        m.setPlaylists({});
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelRecording m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setRecordings(m_recordings.recordings);
        m.setRecordings({});
        QCOMPARE(m.rowCount(), 0);
    }
    {
        ItemModelVoicemail m;
        QAbstractItemModelTester tester(&m, Mode::QtTest);
        m.setVoicemails(m_voicemails.voicemails);
        m.setVoicemails({});
        QCOMPARE(m.rowCount(), 0);
    }
}

// Each append is expected to emit exactly one rowsInserted, whose arguments are the parent, the
// first row and the last row.
void TestDataModels::appendsAnnounceTheirRows()
{
    ItemModelFileSys files;
    QSignalSpy inserted(&files, &QAbstractItemModel::rowsInserted);
    _FileItemNode* dcim = files.addFileNode(nullptr, m_root->children.first());
    // Adds zero.bin, one.bin and k.bin, so after DCIM at row 0 they are expected at rows 1 to 3.
    files.addFileNodes(nullptr, m_root->children.mid(1, 3));
    files.addFileNodes(dcim, dcim->entry->children);
    // Appending an empty list emits nothing, which is why exactly three signals are expected.
    files.addFileNodes(dcim, {});
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(inserted.at(0).at(0).value<QModelIndex>(), QModelIndex());
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 0);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 3);
    QCOMPARE(inserted.at(2).at(0).value<QModelIndex>(), files.indexOfNode(dcim));
    QCOMPARE(inserted.at(2).at(1).toInt(), 0);
    QCOMPARE(inserted.at(2).at(2).toInt(), 0);

    ItemModelPhotoIcon photos;
    QSignalSpy photoRows(&photos, &QAbstractItemModel::rowsInserted);
    photos.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(photo("a.jpg"), {}));
    photos.appendPhotos({new ItemModelPhotoIcon::_PhotoIconItemNode(photo("b.jpg"), {}),
                         new ItemModelPhotoIcon::_PhotoIconItemNode(photo("c.jpg"), {})});
    QCOMPARE(photoRows.size(), 2);
    // The single photo took row 0, so the pair that follows spans rows 1 to 2.
    QCOMPARE(photoRows.at(1).at(1).toInt(), 1);
    QCOMPARE(photoRows.at(1).at(2).toInt(), 2);

    ItemModelMusic music(19);
    QSignalSpy musicRows(&music, &QAbstractItemModel::rowsInserted);
    music.appendFiles({new _MusicItemNode(song("a", 1, 1)), new _MusicItemNode(song("b", 1, 1))});
    music.appendFile(new _MusicItemNode(song("c", 1, 1)));
    QCOMPARE(musicRows.size(), 2);
    // The pair took rows 0 and 1, so the single song follows at row 2 alone.
    QCOMPARE(musicRows.at(1).at(1).toInt(), 2);
    QCOMPARE(musicRows.at(1).at(2).toInt(), 2);

    ItemModelBucket buckets;
    QSignalSpy bucketRows(&buckets, &QAbstractItemModel::rowsInserted);
    buckets.appendBucket(new ItemModelBucket::_BucketItemNode(_PhotoBucket(1, "a")));
    QCOMPARE(bucketRows.size(), 1);
    QCOMPARE(bucketRows.at(0).at(1).toInt(), 0);

    ItemModelContacts contacts;
    contacts.setContacts({pim::_Contact(1, {}, "B")});
    // The spies start after setContacts, so the reset from setting up the model is not counted.
    QSignalSpy contactRows(&contacts, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&contacts, &QAbstractItemModel::modelReset);
    contacts.addContact(pim::_Contact(2, {}, "A"));
    QCOMPARE(contactRows.size(), 1);
    QCOMPARE(contactRows.at(0).at(1).toInt(), 1);
    // A is expected after B, which confirms that addContact does not re-sort the rows.
    QCOMPARE(contacts.index(1, 0).data().toString(), QStringLiteral("A")); // unsorted, last
    contacts.setContacts({});
    QCOMPARE(resets.size(), 1); // one reset per setter
}

QTEST_MAIN(TestDataModels)
#include "test_data_models.moc"
