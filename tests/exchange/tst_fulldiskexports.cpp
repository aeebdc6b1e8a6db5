// Every export the program writes into the user's folders, on a disk that fills up at its first
// byte, in its middle and at its last byte: a small tmpfs of the test's own (as root), and, for the
// exports written through ExportFile, a device under its buffer that takes only so many bytes (as
// anyone). Each run must end in one error box with the system's reason, leave no new file and no
// temporary file, and keep an older file of the output's name byte for byte.

#include "../device/SimulatorFixture.h"
#include "ExportTestUtil.h"
#include "OrdinaryUser.h"
#include "SmallDisk.h"

#include <AttachmentExtractThread.h>
#include <BookmarkRecord.h>
#include <CalEventRecord.h>
#include <CallRecord.h>
#include <ExportBookmarkThread.h>
#include <ExportCalendarThread.h>
#include <ExportCallHistoryThread.h>
#include <ExportFile.h>
#include <ExportMessagesThread.h>
#include <ExportNotesThread.h>
#include <ExportToFileThread.h>
#include <FileEntry.h>
#include <IOSDevice.h>
#include <IOSDownloadAfcFilesThread.h>
#include <MsgStore.h>
#include <NoteRecord.h>
#include <RecordingProgressForm.h>
#include <Translator.h>

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/statvfs.h>

using namespace exporttest;
using Report = RecordingProgressForm::Report;

namespace {

// Id of the simulated device that the device-download export reads from.
const QString kDevice = QStringLiteral("full");
// The system's text for a full disk; FillingDevice reports the same text, so both kinds of disk
// are checked against one reason.
const QString kReason = QStringLiteral("No space left on device");
// Size of a tmpfs block; fullDisk compares it with f_bsize before counting free room in pages.
constexpr qint64 kPage = 4096;

// SmallTmpfs fills a real tmpfs mounted by SmallDisk; FillingBuffer hands ExportFile a
// FillingDevice through deviceHookForTest.
enum Disk { SmallTmpfs, FillingBuffer };

// Keys of m_exports; fullDisk_data's throughExportFile array follows this order entry by entry.
const QStringList kFormats{"contacts vCard", "contacts CSV",  "contacts text", "contacts HTML", "contacts PDF",
                           "messages text",  "messages CSV",  "messages PDF",  "messages HTML", "bookmarks",
                           "calendar",       "call history",  "notes",         "attachments",   "device download"};
// Those that give their output a free name beside an older file rather than replacing it.
const QStringList kFreeNames{"messages PDF", "messages HTML", "attachments"};
// How much of the needed room is left: none, half, or all but one page or byte.
enum Point { FirstByte, Middle, LastByte };

// Takes BUDGET bytes (shared by every file of a run), then fails as a full disk does.
class FillingDevice : public QIODevice
{
public:
    // Opened at construction so it can be returned from the hook as it is; a budget of 0 fails the
    // very first write.
    explicit FillingDevice(qint64 budget) : m_left(budget) { open(QIODevice::WriteOnly); }
    // Bytes accepted so far; with an unbounded budget it measures what a clean run writes through
    // ExportFile.
    qint64 taken() const { return m_taken; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts what the budget allows: with 10 left and a write of 25, it takes 10, sets the
    // full-disk reason and returns 10; the next write takes 0 and returns -1.
    qint64 writeData(const char*, qint64 size) override
    {
        const qint64 n = qMin(size, m_left);
        m_left -= n;
        m_taken += n;
        if (n < size)
            setErrorString(kReason);
        return n > 0 ? n : -1;
    }

private:
    qint64 m_left;
    qint64 m_taken = 0;
};

// The regular files below FOLDER (hidden ones too) by relative path, with their bytes; the filler
// that fills a small disk is left out.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        // The filler is the test's own file that uses up the disk, not output of the run.
        if (name != QLatin1String("filler"))
            files.insert(name, readAll(path));
    }
    return files;
}

// The same seed always gives the same bytes, so a source file's content is fixed from run to run.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QString sentence(int i)
{
    // Carries non-ASCII letters and a check mark, so the exports write multi-byte UTF-8.
    return QStringLiteral("Message %1: the quick brown fox jumps over the lazy dog, %2 times; æøå ✓").arg(i).arg(i * 7);
}

// One export: where its older file lies inside the target folder, whether it writes through
// ExportFile, and how it runs into a target folder.
struct Export
{
    // Path of the older file relative to the target folder, e.g. "notes/8-Note 8.html".
    QString older;
    // Whether the export writes through ExportFile; only then does fullDisk run its FillingBuffer
    // rows.
    bool throughExportFile;
    std::function<bool(RecordingProgressForm& dialog, const QString& folder)> run;
    // Files written whole before the failure stay (the notes before it, the contact pictures).
    bool keepsWholeFiles = false;
    // The first file it writes, when not the older one: what a refused name must be.
    QString first = QString();

    // E.g. notes: first is "notes/1-Note 1.html", so refused() blocks that name rather than the
    // last note's.
    QString firstOutput() const { return first.isEmpty() ? older : first; }
};

} // namespace

class TestFullDiskExports : public QObject
{
    Q_OBJECT
public:
    // The bookmarks are created with new in initTestCase and owned by this object.
    ~TestFullDiskExports() override { qDeleteAll(m_bookmarks); }

private slots:
    void initTestCase();
    void cleanup();
    void fullDisk_data();
    void fullDisk();
    void unwritableTarget_data();
    void unwritableTarget();
    void readOnlyForTheUser_data();
    void readOnlyForTheUser();

private:
    void addExports();
    // Runs FORMAT into TARGET, which SPOIL made unwritable: the error with REASON, nothing changed.
    void refused(const QString& format, const QString& target, const std::function<bool(const Export&)>& spoil,
                 const QString& reason);
    // The older file, made before the run.
    bool putOlder(const QString& folder, const Export& e) const
    {
        // Makes the older file's parent folders first, e.g. "notes" or "mms-pdf".
        QDir().mkpath(QFileInfo(QDir(folder).filePath(e.older)).absolutePath());
        return writeAll(QDir(folder).filePath(e.older), olderBytes(e));
    }
    // The content names the file, so each export's older file differs from the others'.
    static QByteArray olderBytes(const Export& e) { return "an older export: " + e.older.toUtf8() + "\n"; }

    Translator m_translator;
    QTemporaryDir m_dir;
    SimulatorFixture m_devices;
    _IOSDevice m_device;
    QMap<QString, Export> m_exports;
    QList<pim::_Contact> m_contacts;
    // Holds the one chat, handle, messages and attachments that initTestCase builds.
    MsgStorePtr m_store = newMsgStore();
    MsgMessageList m_messages;
    MsgMessageList m_withAttachments;
    QList<_BookmarkRecord*> m_bookmarks;
    QList<_CalEventRecord> m_events;
    QList<_CallRecord> m_calls;
    QList<_NoteRecord> m_notes;
    std::vector<std::unique_ptr<_FileEntry>> m_entries;
};

void TestFullDiskExports::initTestCase()
{
    // Before any worker thread, so the workers see the tmpfs mounts made later.
    (void)privateMounts();
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
    // Starts the simulated device; its folder gets media/Full/track.mp3 of 30000 seeded bytes for
    // the device-download export.
    QVERIFY(m_devices.start({kDevice}));
    m_device.device = m_devices.device(kDevice);
    m_device.uniqueDeviceId = kDevice;
    QVERIFY(QDir().mkpath(m_devices.folder(kDevice) + QStringLiteral("/media/Full")));
    QVERIFY(writeAll(m_devices.folder(kDevice) + QStringLiteral("/media/Full/track.mp3"), randomBytes(30000, 7)));

    // 300 contacts with name, mobile phone and e-mail, enough output for pages or bytes to be
    // split at three points.
    for (int i = 1; i <= 300; ++i)
        m_contacts << contact(i, QStringLiteral("Person %1").arg(i),
                              {{pim::ENTITY_NAME, {{"data2", "Person"}, {"data3", QString::number(i)}}},
                               {pim::ENTITY_PHONE, {{"data1", QStringLiteral("+47 %1").arg(i)}, {"data2", 2}}},
                               {pim::ENTITY_EMAIL, {{"data1", QStringLiteral("p%1@example.org").arg(i)}}}});

    // One chat with one handle; the 120 messages below are one minute apart and alternate between
    // from-me (odd rows) and received.
    auto* chat = new _MsgChat;
    chat->rowid = 1;
    chat->guid = QStringLiteral("SMS;-;+15550100");
    chat->chat_identifier = QStringLiteral("+15550100");
    auto* handle = new _MsgHandle;
    handle->rowid = 1;
    handle->id = QStringLiteral("+15550100");
    chat->chatHandles.insert(handle->id, handle);
    m_store->chats.insert(1, chat);
    m_store->handles.insert(1, handle);
    for (int i = 1; i <= 120; ++i) {
        auto* m = new _MsgMessage;
        m->rowid = m->src_rowid = i;
        m->guid = QStringLiteral("M-%1").arg(i);
        m->text = sentence(i);
        m->date = 700000000 + 60 * i;
        m->is_from_me = i % 2;
        m->msgChat = chat;
        m->msgHandle = handle;
        chat->chatMessages.insert(m->guid, m);
        m_store->messages.insert(i, m);
        // Messages 1 to 3 each carry a 9000-byte attachment named a.jpg, b.jpg, c.jpg, whose local
        // copy lies under sources; "attachments/a.jpg" is thus the attachments export's older
        // file.
        if (i <= 3) {
            auto* a = new _MsgAttachment;
            a->rowid = i;
            a->guid = QStringLiteral("A-%1").arg(i);
            a->filename = QStringLiteral("~/Library/SMS/Attachments/%1.jpg").arg(QChar(u'a' + i - 1));
            a->localPath = m_dir.filePath(QStringLiteral("sources/%1.jpg").arg(i));
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("sources"))));
            QVERIFY(writeAll(a->localPath, randomBytes(9000, quint32(i))));
            m_store->attachments.insert(i, a);
            m->msgAttachments.insert(a->guid, a);
            m_withAttachments << m;
        }
        m_messages << m;
    }
    // The chat's last date is that of message 120, the newest.
    chat->_last = m_messages.last()->date;

    for (int i = 0; i < 200; ++i)
        m_bookmarks << new _BookmarkRecord(nullptr, false, QStringLiteral("Bookmark %1").arg(i),
                                           QStringLiteral("https://example.org/page/%1").arg(i), i, QString(), 0);
    // 80 one-hour events on consecutive days, each summary holding a line break.
    for (int i = 0; i < 80; ++i) {
        _CalEventRecord event(i + 1, 1, QStringLiteral("Home"));
        event.start = QDateTime(QDate(2024, 3, 1).addDays(i), QTime(9, 30));
        event.end = event.start.addSecs(3600);
        event.summary = QStringLiteral("Event %1\nRoom %2").arg(i).arg(i % 7);
        event.description = sentence(i);
        m_events << event;
    }
    // 300 calls with flags alternating 4 and 5 and the number padded to six digits, e.g. i = 5
    // gives "+4722000005".
    for (int i = 0; i < 300; ++i) {
        _CallRecord call;
        call.flags = 4 + i % 2;
        call.address = QStringLiteral("+4722%1").arg(i, 6, 10, QLatin1Char('0'));
        call.person = QStringLiteral("Caller %1").arg(i);
        call.date = QDateTime(QDate(2024, 1, 1), QTime(12, 0)).addSecs(i * 977);
        call.duration = i * 13;
        m_calls << call;
    }
    // 8 notes of 25 paragraphs each.
    for (int i = 1; i <= 8; ++i) {
        _NoteRecord note(QStringLiteral("udid"), QString::number(i));
        note.summary = QStringLiteral("Note %1").arg(i);
        note.title = note.summary;
        for (int line = 0; line < 25; ++line)
            note.content += QStringLiteral("<p>%1</p>").arg(sentence(line));
        m_notes << note;
    }
    // The one device file the download export fetches, matching track.mp3 in the simulated
    // device's media folder.
    m_entries.push_back(std::make_unique<_FileEntry>(nullptr, false, QStringLiteral("/Full/track.mp3"), QString(),
                                                     true, true, true, QString()));
    addExports();
}

void TestFullDiskExports::cleanup()
{
    ExportFile::deviceHookForTest = nullptr;
}

void TestFullDiskExports::addExports()
{
    // Returns a run function that captures the format and file name by value and this by pointer,
    // so it can be stored in m_exports.
    const auto contactsTo = [this](int format, const QString& name) {
        return [this, format, name](RecordingProgressForm& dialog, const QString& folder) {
            ExportToFileThread worker(m_contacts, format, QDir(folder).filePath(name), &dialog);
            return runRecorded(dialog, worker);
        };
    };
    const auto messagesTo = [this](int format, const QString& name) {
        return [this, format, name](RecordingProgressForm& dialog, const QString& folder) {
            ExportMessagesThread worker(m_messages, QDir(folder).filePath(name), format, &dialog);
            return runRecorded(dialog, worker);
        };
    };
    // Contact formats 1 to 5 as in the worker test; HTML's older page sits in its folder, and it
    // keeps whole files (the contact pictures).
    m_exports.insert("contacts vCard", {"contacts.vcf", true, contactsTo(1, "contacts.vcf")});
    m_exports.insert("contacts CSV", {"contacts.csv", true, contactsTo(2, "contacts.csv")});
    m_exports.insert("contacts text", {"contacts.txt", true, contactsTo(3, "contacts.txt")});
    m_exports.insert("contacts HTML", {"contacts.html/contacts.html", true, contactsTo(4, "contacts.html"), true});
    m_exports.insert("contacts PDF", {"contacts.pdf", false, contactsTo(5, "contacts.pdf")});
    // Message formats count from 0: text, CSV, PDF, HTML; PDF and HTML write one file per chat,
    // named by its identifier, into the folder given.
    m_exports.insert("messages text", {"messages.txt", true, messagesTo(0, "messages.txt")});
    m_exports.insert("messages CSV", {"messages.csv", true, messagesTo(1, "messages.csv")});
    m_exports.insert("messages PDF", {"mms-pdf/+15550100.pdf", false, messagesTo(2, "mms-pdf")});
    m_exports.insert("messages HTML", {"mms-html/+15550100.html", true, messagesTo(3, "mms-html")});
    m_exports.insert("bookmarks", {"bookmarks.html", true, [this](RecordingProgressForm& dialog, const QString& folder) {
                                       ExportBookmarkThread worker(m_bookmarks, QDir(folder).filePath("bookmarks.html"),
                                                                   &dialog);
                                       return runRecorded(dialog, worker);
                                   }});
    m_exports.insert("calendar", {"calendar.ics", true, [this](RecordingProgressForm& dialog, const QString& folder) {
                                      ExportCalendarThread worker(m_events, QDir(folder).filePath("calendar.ics"),
                                                                  &dialog);
                                      return runRecorded(dialog, worker);
                                  }});
    m_exports.insert("call history", {"calls.csv", true, [this](RecordingProgressForm& dialog, const QString& folder) {
                                          ExportCallHistoryThread worker(m_calls, QDir(folder).filePath("calls.csv"),
                                                                         &dialog);
                                          return runRecorded(dialog, worker);
                                      }});
    // The older file is the last note's: the notes before it are written whole before the disk
    // fills up, and a note written replaces an older one of its name.
    m_exports.insert("notes", {"notes/8-Note 8.html", true, [this](RecordingProgressForm& dialog, const QString& folder) {
                                   ExportNotesThread worker(m_notes, QDir(folder).filePath("notes"), &dialog);
                                   return runRecorded(dialog, worker);
                               },
                               true, "notes/1-Note 1.html"});
    // Writes into an attachments folder; it picks a free name beside an older file rather than
    // replacing it.
    m_exports.insert("attachments", {"attachments/a.jpg", false,
                                     [this](RecordingProgressForm& dialog, const QString& folder) {
                                         AttachmentExtractThread worker(&dialog, m_withAttachments,
                                                                        QDir(folder).filePath("attachments"));
                                         return runRecorded(dialog, worker);
                                     }});
    // Downloads into the folder itself, so track.mp3 there is its older file.
    m_exports.insert("device download", {"track.mp3", false,
                                         [this](RecordingProgressForm& dialog, const QString& folder) {
                                             IOSDownloadAfcFilesThread worker(&m_device, {m_entries.front().get()},
                                                                              QDir(folder), &dialog);
                                             return runRecorded(dialog, worker);
                                         }});
}

void TestFullDiskExports::fullDisk_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("disk");
    QTest::addColumn<int>("point");
    const QStringList& formats = kFormats;
    // One entry per kFormats entry, in its order; fullDisk checks each against
    // Export::throughExportFile.
    const bool throughExportFile[] = {true, true, true, true, false, true, true, false,
                                      true, true, true, true, true,  false, false};
    const char* const points[] = {"first byte", "middle", "last byte"};
    for (int f = 0; f < formats.size(); ++f) {
        for (int p = FirstByte; p <= LastByte; ++p) {
            // Every export gets three tmpfs rows; only those writing through ExportFile also get
            // the buffer rows, e.g. "contacts CSV, buffer full at the middle".
            QTest::addRow("%s, tmpfs full at the %s", qPrintable(formats.at(f)), points[p])
                << formats.at(f) << int(SmallTmpfs) << p;
            if (throughExportFile[f])
                QTest::addRow("%s, buffer full at the %s", qPrintable(formats.at(f)), points[p])
                    << formats.at(f) << int(FillingBuffer) << p;
        }
    }
}

void TestFullDiskExports::fullDisk()
{
    QFETCH(QString, format);
    QFETCH(int, disk);
    QFETCH(int, point);
    QVERIFY(m_exports.contains(format));
    const Export& e = m_exports[format];
    // Guards against a buffer row for an export whose writes never pass through ExportFile, where
    // the budget would never run out.
    QCOMPARE(e.throughExportFile || disk == SmallTmpfs, true);
    // Each row gets its own folder, spaces in the row name turned into underscores.
    const QString root = m_dir.filePath(QStringLiteral("row-%1").arg(QTest::currentDataTag()).replace(' ', '_'));

    // A clean run first: what this export writes, in pages of the files it writes and in bytes
    // through ExportFile.
    const QString clean = root + QStringLiteral("/clean");
    // The older file goes in before the clean run, so files the run leaves unchanged drop out of
    // written below.
    QVERIFY(putOlder(clean, e));
    const QMap<QString, QByteArray> before = filesBelow(clean);
    FillingDevice counter(std::numeric_limits<qint64>::max());
    if (disk == FillingBuffer)
        ExportFile::deviceHookForTest = [&](const QString&) { return &counter; };
    {
        RecordingProgressForm dialog;
        QVERIFY2(e.run(dialog, clean), qPrintable(dialog.errorTexts().join('\n')));
    }
    ExportFile::deviceHookForTest = nullptr;
    QMap<QString, QByteArray> written = filesBelow(clean);
    written.removeIf([&](const auto& file) { return before.value(file.key()) == file.value(); });
    qint64 pages = 0;
    for (const QByteArray& bytes : std::as_const(written))
        pages += (bytes.size() + kPage - 1) / kPage;
    const qint64 bytes = counter.taken();

    const QString target = root + QStringLiteral("/target");
    std::unique_ptr<SmallDisk> small;
    std::unique_ptr<FillingDevice> filling;
    if (disk == SmallTmpfs) {
        // At least three pages keep the three points apart: with 10 pages the room is 0, 5 or 9.
        QVERIFY2(pages >= 3, qPrintable(QStringLiteral("%1 pages").arg(pages)));
        small = std::make_unique<SmallDisk>(target);
        if (!small->mounted)
            QSKIP("a full disk needs a tmpfs of its own, which only root may mount");
        QVERIFY(putOlder(target, e));
        const qint64 room = point == FirstByte ? 0 : point == Middle ? pages / 2 : pages - 1;
        struct statvfs info = {};
        QCOMPARE(::statvfs(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(qint64(info.f_bsize), kPage);
        // The filler takes every free page but ROOM, and the second statvfs confirms exactly ROOM
        // remain.
        QVERIFY(writeAll(target + QStringLiteral("/filler"), QByteArray((qint64(info.f_bavail) - room) * kPage, 'f')));
        QCOMPARE(::statvfs(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(qint64(info.f_bavail), room);
    } else {
        QVERIFY2(bytes >= 3, qPrintable(QStringLiteral("%1 bytes").arg(bytes)));
        QVERIFY(putOlder(target, e));
        // A byte budget of 0, half, or one short of the clean run's total, e.g. 1000 bytes give 0,
        // 500 or 999.
        filling = std::make_unique<FillingDevice>(point == FirstByte ? 0 : point == Middle ? bytes / 2 : bytes - 1);
        // Every file of the run gets the same device, so the budget is shared across all of them.
        ExportFile::deviceHookForTest = [&](const QString&) { return filling.get(); };
    }
    // The target before the failing run, older file included.
    const QMap<QString, QByteArray> files = filesBelow(target);

    RecordingProgressForm dialog;
    QVERIFY(!e.run(dialog, target));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    QCOMPARE(dialog.errorTexts().size(), 1);
    // Exactly one error box, and it holds the system's full-disk reason.
    QVERIFY2(dialog.errorTexts().first().contains(kReason), qPrintable(dialog.errorTexts().first()));
    // The older file as it was, no temporary file, and no new file but whole ones the export
    // keeps after a failure.
    QCOMPARE(readAll(QDir(target).filePath(e.older)), olderBytes(e));
    const QMap<QString, QByteArray> left = filesBelow(target);
    // Files present before the run, the older one among them, must be unchanged.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(left.value(it.key()) == it.value(), qPrintable(it.key()));
    // A new file may stay only for exports that keep whole files, and only with the exact bytes
    // the clean run wrote under that name.
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        if (!files.contains(it.key()))
            QVERIFY2(e.keepsWholeFiles && written.value(it.key()) == it.value(), qPrintable(it.key()));
    }
}

void TestFullDiskExports::refused(const QString& format, const QString& target,
                                  const std::function<bool(const Export&)>& spoil, const QString& reason)
{
    QVERIFY(m_exports.contains(format));
    const Export& e = m_exports[format];
    // SPOIL prepares the target; the snapshot is taken after it, so any change the run makes
    // shows.
    QVERIFY(spoil(e));
    const QMap<QString, QByteArray> files = filesBelow(target);
    RecordingProgressForm dialog;
    QVERIFY(!e.run(dialog, target));
    QCOMPARE(dialog.texts(Report::Succeed), QStringList());
    QCOMPARE(dialog.errorTexts().size(), 1);
    QVERIFY2(dialog.errorTexts().first().contains(reason), qPrintable(dialog.errorTexts().first()));
    // The whole tree, hidden files included, must match the snapshot.
    QCOMPARE(filesBelow(target), files);
}

void TestFullDiskExports::unwritableTarget_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("readOnlyDisk"); // else a folder stands at the output's name
    for (const QString& format : kFormats) {
        QTest::addRow("%s, read-only file system", qPrintable(format)) << format << true;
        // Free-name exports would write beside the folder under another name, so they get only the
        // read-only rows.
        if (!kFreeNames.contains(format))
            QTest::addRow("%s, a folder at the name", qPrintable(format)) << format << false;
    }
}

void TestFullDiskExports::unwritableTarget()
{
    QFETCH(QString, format);
    QFETCH(bool, readOnlyDisk);
    const QString target = m_dir.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    std::unique_ptr<SmallDisk> disk;
    if (readOnlyDisk) {
        disk = std::make_unique<SmallDisk>(target);
        if (!disk->mounted)
            QSKIP("a read-only disk needs a tmpfs of its own, which only root may mount");
    }
    refused(format, target,
            [&](const Export& e) {
                // A folder with a file inside stands at the first output's name, so it cannot be
                // replaced or removed as an empty folder could.
                if (!readOnlyDisk) {
                    const QString folder = QDir(target).filePath(e.firstOutput());
                    return QDir().mkpath(folder) && writeAll(folder + QStringLiteral("/inside"), "kept");
                }
                // The older file is written first, then the tmpfs is remounted read-only, which
                // needs root just as the mount itself does.
                return putOlder(target, e) &&
                       ::mount(nullptr, QFile::encodeName(target).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                               nullptr) == 0;
            },
            readOnlyDisk ? QStringLiteral("Read-only file system") : QStringLiteral("Is a directory"));
}

void TestFullDiskExports::readOnlyForTheUser_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("readOnlyFolder"); // else the older file is read-only
    for (const QString& format : kFormats) {
        QTest::addRow("%s, read-only folder", qPrintable(format)) << format << true;
        if (!kFreeNames.contains(format))
            QTest::addRow("%s, read-only older file", qPrintable(format)) << format << false;
    }
}

void TestFullDiskExports::readOnlyForTheUser()
{
    // Root writes anything: the rows run as an ordinary user.
    if (ordinaryuser::isRoot() && QTest::currentDataTag() != kFormats.first() + QStringLiteral(", read-only folder"))
        QSKIP("checked by the ordinary user that the first row started");
    HC_AS_ORDINARY_USER();
    QFETCH(QString, format);
    QFETCH(bool, readOnlyFolder);
    const QString target = m_dir.filePath(QStringLiteral("user-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    // Read for everyone, with no write bit; the folder mode adds execute so the folder can still
    // be entered and listed.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto folderMode = readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QString changed;
    refused(format, target,
            [&](const Export& e) {
                // The first output is written with the older bytes too (the same file for most
                // exports), then write is removed from its folder or from that file.
                const QString first = QDir(target).filePath(e.firstOutput());
                changed = readOnlyFolder ? QFileInfo(first).absolutePath() : first;
                return putOlder(target, e) && writeAll(first, olderBytes(e)) &&
                       QFile::setPermissions(changed, readOnlyFolder ? folderMode : readOnly);
            },
            QStringLiteral("Permission denied"));
    // The temporary folder must be removable afterwards.
    QFile::setPermissions(changed, folderMode | QFileDevice::WriteOwner);
}

QTEST_MAIN(TestFullDiskExports)
#include "tst_fulldiskexports.moc"
