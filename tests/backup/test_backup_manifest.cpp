/*
 * Tests BackupManifest in three areas. It checks device facts and error messages from
 * Manifest.plist, the display name derived from the folder, and the phone number from Info.plist.
 * It also checks the node tree and lookup indexes built from Manifest.mbdb. Backups are made
 * either by the fixture generator with various options or by writing record lists straight through
 * MbdbFile::write. initTestCase must run first: it builds the sample source and generates the
 * shared m_backup in a folder named after kUdid, which several slots load read-only. loadsOnce
 * briefly replaces that backup's Manifest.mbdb and puts it back before it returns.
 */
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "MbdbFile.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <sys/stat.h>

using namespace backupfixture;

namespace {

// A 40-character device id. Used as the shared backup's folder name, it lets displayNames see the
// id replaced by the device name.
const QString kUdid = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Walks up the parents and prepends each name. It stops at the node whose parent is null, so the
// root's own name is left out and the root itself gives an empty string.
QString treePathOf(const _ManifestNode *node)
{
    QStringList names;
    for (; node && node->parent; node = node->parent)
        names.prepend(node->name);
    return names.join(QLatin1Char('/'));
}

// Returns the message of a std::runtime_error thrown by loadManifestPlist, or a null string when
// it loads. Other exception types are not caught.
QString errorOf(BackupManifest &backup)
{
    try {
        backup.loadManifestPlist();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Truncate stops a shorter replacement from keeping the tail of the old file. The result is
    // true only if every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

class TestBackupManifest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_source;
    QString m_backup;

    // Returns the new backup folder, or a null string when the generator reported an error, so
    // callers only need to check isEmpty.
    QString generateInto(const QString &name, const QStringList &options)
    {
        QString error;
        const QString dir = m_tmp.filePath(name);
        generate(m_source, dir, options, &error);
        return error.isEmpty() ? dir : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_source = m_tmp.filePath(QStringLiteral("source"));
        const QString error = makeSampleSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_backup = generateInto(kUdid, {QStringLiteral("--cases")});
        QVERIFY(!m_backup.isEmpty());
    }

    void facts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("xml") << QStringList{} << false;
        QTest::newRow("binary") << QStringList{QStringLiteral("--binary")} << false;
        // Iteration count 1 keeps key derivation quick for these rows.
        QTest::newRow("xml encrypted") << QStringList{QStringLiteral("--password"), QStringLiteral("p"),
                                                     QStringLiteral("--iter"), QStringLiteral("1")} << true;
        QTest::newRow("binary encrypted") << QStringList{QStringLiteral("--binary"), QStringLiteral("--password"),
                                                        QStringLiteral("p"), QStringLiteral("--iter"), QStringLiteral("1")}
                                          << true;
    }

    void facts()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, encrypted);
        // The data tag, with spaces turned into hyphens, gives each row its own folder, for
        // example "facts-xml-encrypted".
        const QString dir = generateInto(QStringLiteral("facts-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')), options);
        QVERIFY(!dir.isEmpty());
        BackupManifest backup(dir);
        backup.loadManifestPlist();
        QCOMPARE(backup.info.uniqueDeviceId, kUdid);
        QCOMPARE(backup.info.deviceName, QStringLiteral("Office phone"));
        QCOMPARE(backup.info.productType, QStringLiteral("iPhone4,1"));
        QCOMPARE(backup.info.productVersion, QStringLiteral("6.1.3"));
        QCOMPARE(backup.info.serialNumber, QStringLiteral("C39GQ0ABCDEF"));
        QCOMPARE(backup.info.date, QDateTime(QDate(2013, 5, 14), QTime(9, 30, 15), QTimeZone::utc()));
        QCOMPARE(backup.info.isEncrypted, encrypted);
        QCOMPARE(backup.info.backupKeyBag.isEmpty(), !encrypted);
        // For the unencrypted rows, unlock is also expected to return true.
        QVERIFY(backup.unlock(QStringLiteral("p")));
        if (encrypted) {
            QVERIFY(!backup.unlock(QStringLiteral("wrong")));
            QVERIFY(backup.unlock(QStringLiteral("p"))); // each attempt starts from a fresh keybag
        }
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("name");
        // The device id inside the folder name is replaced by the device name. Otherwise the name
        // is the device name, a hyphen and the folder name. Matching is case-sensitive, so an
        // upper-case id is kept as text, and an empty id matches nothing.
        QTest::newRow("folder named after the device") << kUdid << kUdid << QStringLiteral("Office phone");
        QTest::newRow("device id inside the folder name") << QStringLiteral("x-") + kUdid + QStringLiteral("-2") << kUdid
                                                         << QStringLiteral("x-Office phone-2");
        QTest::newRow("other folder") << QStringLiteral("backup-1") << kUdid << QStringLiteral("Office phone-backup-1");
        QTest::newRow("device id of another letter case") << kUdid.toUpper() << kUdid
                                                         << QStringLiteral("Office phone-") + kUdid.toUpper();
        QTest::newRow("empty device id") << QStringLiteral("names-empty") << QString() << QStringLiteral("Office phone-names-empty");
    }

    void displayNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, udid);
        QFETCH(QString, name);
        const QString dir = m_tmp.filePath(QStringLiteral("names/") + folder);
        QString error;
        // Each row gets its own folder under "names/", with the given device id, possibly empty.
        generate(QStringLiteral("-"), dir, {QStringLiteral("--udid"), udid}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        BackupManifest backup(dir);
        backup.loadManifestPlist();
        QCOMPARE(backup.displayName, name);
    }

    void badManifestPlist_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        // The %1 in each expected message is filled with the Manifest.plist path. This row leaves
        // content null, so no file is written at all.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("Cannot find %1");
        QTest::newRow("not a property list") << QByteArray("this is not a plist") << QStringLiteral("%1 is not a property list.");
        // Unlike the null content of "missing", an empty but non-null array writes a zero-byte
        // file.
        QTest::newRow("empty file") << QByteArray("") << QStringLiteral("%1 is not a property list.");
        QTest::newRow("array at the top") << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")
                                          << QStringLiteral("%1 does not hold a dictionary.");
        // 100000 unclosed arrays must end in the same error as any other unreadable input.
        QTest::newRow("nested too deep")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>") + QByteArray("<array>").repeated(100000)
            << QStringLiteral("%1 is not a property list.");
        // These dictionary rows load without an error. Entries of unexpected types are ignored,
        // and the facts stay at their defaults.
        QTest::newRow("empty dictionary")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>") << QString();
        QTest::newRow("entries of other types")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Lockdown</key><string>x</string>"
                          "<key>IsEncrypted</key><string>yes</string><key>Date</key><integer>5</integer></dict></plist>")
            << QString();
    }

    void badManifestPlist()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString dir = m_tmp.filePath(QStringLiteral("bad-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).absoluteFilePath(QStringLiteral("Manifest.plist"));
        if (!content.isNull())
            QVERIFY(writeFile(path, content));
        BackupManifest backup(dir);
        // An empty expected template means no exception is expected.
        QCOMPARE(errorOf(backup), error.isEmpty() ? QString() : error.arg(path));
        // Whatever happened, a failed or empty load leaves the device facts at their defaults.
        QCOMPARE(backup.info.deviceName, QString());
        QVERIFY(!backup.info.date.isValid());
        QVERIFY(!backup.info.isEncrypted);
    }

    // The device's own number from Info.plist, or nothing, whatever the file holds; a named pipe
    // in its place is not read (the read would wait for a writer for ever).
    void phoneNumber_data()
    {
        QTest::addColumn<QString>("given");      // to the generator; null: none
        QTest::addColumn<QByteArray>("replaced"); // Info.plist afterwards; "pipe", "missing" or bytes
        QTest::addColumn<QString>("number");
        QTest::newRow("as iTunes writes it") << QStringLiteral("+261 34 04 335 11") << QByteArray()
                                             << QStringLiteral("+261 34 04 335 11");
        QTest::newRow("none in Info.plist") << QString() << QByteArray() << QString();
        QTest::newRow("no Info.plist") << QStringLiteral("+44 7400 123456") << QByteArray("missing") << QString();
        QTest::newRow("not a property list") << QString() << QByteArray("Phone Number +44 7400 123456") << QString();
        QTest::newRow("number of another type")
            << QString()
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Phone Number</key>"
                          "<integer>447400123456</integer></dict></plist>")
            << QString();
        QTest::newRow("named pipe") << QString() << QByteArray("pipe") << QString();
    }

    void phoneNumber()
    {
        QFETCH(QString, given);
        QFETCH(QByteArray, replaced);
        QFETCH(QString, number);
        const QString dir = m_tmp.filePath(QStringLiteral("phone-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QString error;
        QStringList options;
        if (!given.isNull())
            options << QStringLiteral("--phone-number") << given;
        generate(QStringLiteral("-"), dir, options, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString info = QDir(dir).absoluteFilePath(QStringLiteral("Info.plist"));
        // Any non-empty replaced value deletes the generated Info.plist first. "missing" leaves it
        // deleted, "pipe" puts a FIFO in its place, and other bytes are written as the new file.
        if (!replaced.isEmpty())
            QVERIFY(QFile::remove(info));
        if (replaced == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(info).constData(), 0600), 0);
        else if (!replaced.isEmpty() && replaced != "missing")
            QVERIFY(writeFile(info, replaced));
        BackupManifest backup(dir);
        // phoneNumber is read straight from Info.plist; loadManifestPlist is not called first.
        QCOMPARE(backup.phoneNumber(), number);
    }

    void tree_data()
    {
        QTest::addColumn<QString>("treePath");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("path");

        // The Applications folder and each application folder have no record of their own, so
        // their domain and path read as empty.
        QTest::newRow("applications folder") << QStringLiteral("Applications") << QString() << QString();
        QTest::newRow("application folder") << QStringLiteral("Applications/com.example.app")
                                            << QStringLiteral("AppDomain-com.example.app") << QString();
        QTest::newRow("application file") << QStringLiteral("Applications/com.example.app/Documents/a.txt")
                                          << QStringLiteral("AppDomain-com.example.app") << QStringLiteral("Documents/a.txt");
        QTest::newRow("shared path from the first domain") << QStringLiteral("Library/Shared") << QStringLiteral("HomeDomain")
                                                           << QStringLiteral("Library/Shared");
        QTest::newRow("second domain under the shared path")
            << QStringLiteral("Library/Shared/system.txt") << QStringLiteral("SystemPreferencesDomain")
            << QStringLiteral("Library/Shared/system.txt");
        // No record exists for the parent folders, so the node hangs under the root with only its
        // last name.
        QTest::newRow("missing parent hangs under the root") << QStringLiteral("IMG_9000.JPG")
                                                             << QStringLiteral("CameraRollDomain")
                                                             << QStringLiteral("Media/Orphan/100APPLE/IMG_9000.JPG");
        // ".." is kept as a plain name, never resolved to a parent.
        QTest::newRow("dot dot is a plain name") << QStringLiteral("Library/..") << QStringLiteral("HomeDomain")
                                                 << QStringLiteral("Library/..");
        // No record exists for "Media/..", so this file hangs under the root.
        QTest::newRow("dot dot parent without record") << QStringLiteral("outside.txt") << QStringLiteral("HomeDomain")
                                                       << QStringLiteral("Media/../outside.txt");
        QTest::newRow("link") << QStringLiteral("Library/Preferences/link.plist") << QStringLiteral("HomeDomain")
                              << QStringLiteral("Library/Preferences/link.plist");
    }

    void tree()
    {
        QFETCH(QString, treePath);
        QFETCH(QString, domain);
        QFETCH(QString, path);
        BackupManifest backup(m_backup);
        backup.loadMbdb();
        const _ManifestNode *node = findNode(&backup.root, treePath);
        QVERIFY2(node, qPrintable(treePath));
        // tree's rows check that each tree path leads to a node whose record has the expected
        // domain and path.
        QCOMPARE(node->record.domain.toString(), domain);
        QCOMPARE(node->record.path.toString(), path);
        // A node's name is the last segment of its tree path.
        QCOMPARE(node->name, treePath.section(QLatin1Char('/'), -1));
        if (domain.isEmpty())
            QCOMPARE(node->record.domain.length, quint16(0xFFFF));
    }

    void sharedPathHoldsBothDomains()
    {
        BackupManifest backup(m_backup);
        backup.loadMbdb();
        const _ManifestNode *shared = findNode(&backup.root, QStringLiteral("Library/Shared"));
        QVERIFY(shared);
        QStringList names;
        for (const _ManifestNode *child : shared->children)
            names << child->name;
        // Files from two domains under one shared path merge into one node, with the children in
        // name order.
        QCOMPARE(names, (QStringList{QStringLiteral("home.txt"), QStringLiteral("system.txt")}));
        int applications = 0;
        for (const _ManifestNode *child : backup.root.children)
            applications += child->name == QLatin1String("Applications");
        QCOMPARE(applications, 1);
    }

    void treeHoldsTheRecordsOfTheFileSet_data()
    {
        QTest::addColumn<bool>("handMade");
        QTest::newRow("generated backup") << false;
        QTest::newRow("duplicates and shared file ids") << true;
    }

    void treeHoldsTheRecordsOfTheFileSet()
    {
        // Of records with one file id, the tree keeps the one MbdbFile::read keeps: the last.
        QFETCH(bool, handMade);
        QString dir = m_backup;
        if (handMade) {
            dir = m_tmp.filePath(QStringLiteral("hand"));
            QVERIFY(QDir().mkpath(dir));
            // Only domain, path, mode and size are set; the other fields keep their defaults.
            const auto record = [](const char *domain, const char *path, quint64 size) {
                _MbdbRecord r;
                r.domain.setBytes(domain);
                r.path.setBytes(path);
                r.mode = 0x81A4;
                r.size = size;
                return r;
            };
            // "AppDomain" + "x-Library/a" and "AppDomain-x" + "Library/a" hash the same text.
            QList<_MbdbRecord> records{record("HomeDomain", "Library/dup.txt", 1),
                                       record("AppDomain", "x-Library/a", 6),
                                       record("HomeDomain", "Library/dup.txt", 2),
                                       record("AppDomain-x", "Library/a", 5)};
            MbdbFile::write(records, dir + QStringLiteral("/Manifest.mbdb"));
        }
        // The file set is read independently, so it can be compared with what the tree kept.
        const MbdbFile::Records set = MbdbFile::read(dir + QStringLiteral("/Manifest.mbdb"));
        BackupManifest backup(dir);
        backup.loadMbdb();
        int nodes = 0;
        // Depth-first walk over the tree with a stack of pending nodes. It counts only nodes whose
        // record has domain bytes, which skips synthetic folders.
        QList<const _ManifestNode *> pending{&backup.root};
        while (!pending.isEmpty()) {
            const _ManifestNode *node = pending.takeLast();
            for (const _ManifestNode *child : node->children) {
                pending.append(child);
                if (child->record.domain.hasBytes()) {
                    ++nodes;
                    const QString id = child->record.fileId();
                    QVERIFY2(set.contains(id), qPrintable(treePathOf(child)));
                    // The sizes match the kept record, so with duplicates the tree holds the later
                    // one: size 2, not 1.
                    QCOMPARE(child->record.size, set.value(id).size);
                }
            }
        }
        // Folder records of a domain's root have no name, and a path two domains share shows once.
        QVERIFY(nodes > 0 && nodes <= set.size());
        if (handMade) {
            // Four records give two ids. dup.txt keeps size 2, and the colliding pair keeps the
            // later record's size 5.
            QCOMPARE(nodes, 2);
            QCOMPARE(set.size(), 2);
            QCOMPARE(set.value(mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/dup.txt"))).size,
                     quint64(2));
            QCOMPARE(set.value(mbdbFileId(QStringLiteral("AppDomain"), QStringLiteral("x-Library/a"))).size,
                     quint64(5));
        }
    }

    void treeOrdersNamesAsText()
    {
        // Children come in the order of their names' UTF-16 code units (a character from U+10000
        // before U+E000), and names whose bytes differ but read alike (cut at a zero byte, or
        // invalid UTF-8 read as U+FFFD) are one node.
        const QString dir = m_tmp.filePath(QStringLiteral("names"));
        QVERIFY(QDir().mkpath(dir));
        const auto record = [](const QByteArray &path, quint16 mode) {
            _MbdbRecord r;
            r.domain.setBytes("HomeDomain");
            r.path.setBytes(path);
            r.mode = mode;
            return r;
        };
        // Eight file records give six names. "c.txt" followed by a zero byte and "old" reads as
        // "c.txt", and the invalid bytes \xFF and \xFE both read as U+FFFD.
        QList<_MbdbRecord> records{record("Media", 0x41ED),
                                   record("Media/\xEE\x80\x80.txt", 0x81A4),
                                   record("Media/\xF0\x9F\x98\x84.txt", 0x81A4),
                                   record("Media/\xFF.txt", 0x81A4),
                                   record("Media/c.txt", 0x81A4),
                                   record(QByteArray("Media/c.txt\0old", 15), 0x81A4),
                                   record("Media/\xC3\xA9.txt", 0x81A4),
                                   record("Media/\xFE.txt", 0x81A4),
                                   record("Media/b.txt", 0x81A4)};
        MbdbFile::write(records, dir + QStringLiteral("/Manifest.mbdb"));
        BackupManifest backup(dir);
        backup.loadMbdb();
        // All of these records sit under one "Media" node.
        QCOMPARE(backup.root.children.size(), 1);
        QStringList names;
        for (const _ManifestNode *child : backup.root.children.first()->children)
            names << child->name;
        // UTF-16 order puts é (0x00E9) first, then the emoji, whose first code unit is the
        // surrogate 0xD83D. Then come U+E000 and U+FFFD.
        QCOMPARE(names, (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("\u00E9.txt"),
                                     QString::fromUtf8("\xF0\x9F\x98\x84.txt"), QStringLiteral("\uE000.txt"),
                                     QStringLiteral("\uFFFD.txt")}));
    }

    void indexes()
    {
        BackupManifest backup(m_backup);
        backup.loadMbdb();
        // Named slots_ because slots is a Qt keyword macro.
        const QList<QPair<_ManifestNode *, QString>> slots_ = {
            {backup.smsDb, QStringLiteral("Library/SMS/sms.db")},
            {backup.addressBookDb, QStringLiteral("Library/AddressBook/AddressBook.sqlitedb")},
            {backup.addressBookImagesDb, QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb")},
            {backup.notesDb, QStringLiteral("Library/Notes/Notes.SQLITE")}, // first in tree order, case ignored
            {backup.calendarDb, QStringLiteral("Library/Calendar/Calendar.sqlitedb")},
            {backup.calendarExtrasDb, QStringLiteral("Library/Calendar/Extras.db")},
            {backup.recordingsDb, QStringLiteral("Media/Recordings/Recordings.db")},
            {backup.voicemailDb, QStringLiteral("Library/Voicemail/voicemail.db")},
            {backup.bookmarksDb, QStringLiteral("Library/Safari/Bookmarks.db")},
            {backup.callHistoryDb, QStringLiteral("Library/CallHistory/call_history.db")},
            {backup.callHistoryStoreData, QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")},
        };
        for (const auto &slot : slots_) {
            // Each index pointer must be set and must point at the record with the expected path.
            QVERIFY2(slot.first, qPrintable(slot.second));
            QCOMPARE(slot.first->record.path.toString(), slot.second);
        }

        // Voicemails are keyed by a number taken from the file name. The file 99999999999.amr is
        // expected under key 0.
        QCOMPARE(backup.voicemails.keys(), (QList<int>{0, 17, 18}));
        QCOMPARE(backup.voicemails.value(0)->name, QStringLiteral("99999999999.amr"));
        // The upper-case extension ".AMR" is indexed too.
        QCOMPARE(backup.voicemails.value(18)->name, QStringLiteral("18.AMR"));

        const QStringList smsFiles = {
            QStringLiteral("/var/mobile/Library/SMS/Attachments/0a/10/IMG_0001"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/0a/10/IMG_0001-preview"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/0a/10/IMG_0001-preview-left"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/0a/IMG_0002"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/0b/empty"),
            // The attachments of the sample conversations.
            QStringLiteral("/var/mobile/Library/SMS/Attachments/22/02/sunset"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/32/02/ferry"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/41/01/Fatima Zahra"),
            QStringLiteral("/var/mobile/Library/SMS/Attachments/61/01/chart"),
            QStringLiteral("/var/mobile/Library/SMS/Parts/3f/01/12-1"),
            QStringLiteral("/var/mobile/Library/SMS/Parts/3f/01/12-2"),
        };
        // smsFiles is keyed by full device path, so its keys come out sorted as text.
        QCOMPARE(backup.smsFiles.keys(), smsFiles);
        // The "-preview" and "-preview-left" paths are expected to map to equal values.
        QCOMPARE(backup.smsFiles.value(smsFiles.at(1)), backup.smsFiles.value(smsFiles.at(2)));
        // Parts are keyed by their bare file names.
        QCOMPARE(backup.smsParts.keys(), (QStringList{QStringLiteral("12-1"), QStringLiteral("12-2")}));
        // An empty file is a file: indexed like the others.
        QCOMPARE(backup.smsAttachments.keys(), (QStringList{QStringLiteral("0a/IMG_0002"), QStringLiteral("0b/empty")}));

        QStringList photos;
        for (const _ManifestNode *node : qAsConst(backup.photos))
            photos << node->name;
        QCOMPARE(photos, (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.PNG")}));
        QCOMPARE(backup.videos.size(), 1);
        QCOMPARE(backup.videos.first()->name, QStringLiteral("IMG_0003.MOV"));
        // Thumbnails are keyed by the photo's base name. The path below shows a ".THMB" file with
        // a folder prefix mapped to IMG_0002.
        QCOMPARE(backup.thumbnails.keys(), (QStringList{QStringLiteral("IMG_0001"), QStringLiteral("IMG_0002")}));
        QCOMPARE(treePathOf(backup.thumbnails.value(QStringLiteral("IMG_0002"))),
                 QStringLiteral("Media/DCIM/.THMB/120x120/100APPLE___IMG_0002.jpg"));
        QCOMPARE(backup.recordings.keys(), (QStringList{QStringLiteral("20130514 093015.m4a"), QStringLiteral("memo2.m4a")}));
    }

    void loadsOnce()
    {
        // Shows that a second loadMbdb on the same object does not read the file again.
        BackupManifest backup(m_backup);
        backup.loadMbdb();
        const int children = backup.root.children.size();
        QVERIFY(children > 0);
        const QString moved = m_tmp.filePath(QStringLiteral("Manifest.mbdb.moved"));
        QVERIFY(QFile::copy(m_backup + QStringLiteral("/Manifest.mbdb"), moved));
        // Replaces the shared manifest with a short header only, after keeping a copy.
        QVERIFY(writeFile(m_backup + QStringLiteral("/Manifest.mbdb"), QByteArray("mbdb\x05\x00", 6)));
        backup.loadMbdb();
        // The child count is unchanged, so the second call kept the first tree.
        QCOMPARE(backup.root.children.size(), children);
        QVERIFY(QFile::remove(m_backup + QStringLiteral("/Manifest.mbdb")));
        // Restores the real manifest so later slots load the full backup.
        QVERIFY(QFile::rename(moved, m_backup + QStringLiteral("/Manifest.mbdb")));
    }

    void treeFreesAddedNodesAndCopiesOutliveIt()
    {
        // These copies are declared outside the block so they outlive the BackupManifest.
        _MbdbRecord kept;
        QString name;
        {
            BackupManifest backup(m_backup);
            backup.loadMbdb();
            QVERIFY(backup.smsDb);
            // Nodes added with new, under loaded nodes and under the root, are freed with the tree
            // once each (the address sanitizer run checks both).
            _ManifestNode *folder = backup.smsDb->parent;
            // A node appended with new becomes part of the tree and is freed with it.
            folder->children.append(new _ManifestNode(folder, _MbdbRecord(), QStringLiteral("added.db")));
            auto *top = new _ManifestNode(&backup.root, _MbdbRecord(), QStringLiteral("top"));
            backup.root.children.append(top);
            top->children.append(new _ManifestNode(top, backup.smsDb->record, backup.smsDb->name));
            // The copies are taken while the tree still exists; they are used after it is
            // destroyed.
            kept = backup.smsDb->record;
            name = backup.smsDb->name;
        }
        QCOMPARE(name, QStringLiteral("sms.db"));
        QCOMPARE(kept.path.toString(), QStringLiteral("Library/SMS/sms.db"));
        const QByteArray hash = kept.dataHash.bytes;
        // The copy's bytes can still be changed, and its other fields stay as they were.
        kept.path.bytes.append("-x");
        name.append(QStringLiteral("-x"));
        QCOMPARE(kept.path.bytes, QByteArray("Library/SMS/sms.db-x"));
        QCOMPARE(name, QStringLiteral("sms.db-x"));
        QCOMPARE(kept.dataHash.bytes, hash);
    }

    void truncatedMbdbLeavesEmptyTree()
    {
        const QString dir = generateInto(QStringLiteral("truncated"), {QStringLiteral("--cases")});
        QVERIFY(!dir.isEmpty());
        QVERIFY(QFile::remove(dir + QStringLiteral("/Manifest.mbdb")));
        // The generator leaves a truncated manifest next to the backup folder, named after it with
        // "-truncated.mbdb".
        QVERIFY(QFile::copy(dir + QStringLiteral("-truncated.mbdb"), dir + QStringLiteral("/Manifest.mbdb")));
        BackupManifest backup(dir);
        // A truncated file throws, and neither the tree nor the indexes are left partly filled.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, backup.loadMbdb());
        QVERIFY(backup.root.children.isEmpty());
        QVERIFY(!backup.smsDb);
    }

    void defaultBackupRoot()
    {
        // The default root is the MobileSync backup folder under XDG_DATA_HOME.
        QCOMPARE(BackupManifest::defaultBackupRoot().path(),
                 qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Apple Computer/MobileSync/Backup"));
    }
};

QTEST_GUILESS_MAIN(TestBackupManifest)
#include "test_backup_manifest.moc"
