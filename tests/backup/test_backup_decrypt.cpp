/*
 * Tests how BackupManifest::decryptFile and copySize turn stored backup files back into their
 * plain contents. initTestCase builds each backup once from one sample source with generate(): a
 * plain one, an encrypted one, and a plain and an encrypted copy whose records state stale sizes.
 * It opens each backup with open(), which calls loadManifestPlist, then unlock (encrypted backups
 * only), then loadMbdb, in that order. Each test finds a node by path with findNode, decrypts it
 * into the out/ folder and checks the result against the generator's JSON records: size, SHA-1,
 * progress calls, file times or error text. openssl serves as an independent reference for the
 * encrypted form.
 */
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace backupfixture;

namespace {

// Collects each (total, done) pair that decryptFile reports, in call order, so a test can check
// both the count of calls and each value.
struct ProgressLog {
    QList<QPair<qint64, qint64>> calls;
    // Static so it can be passed as a plain function pointer; decryptFile hands back the context
    // pointer it was given, which is cast back to the ProgressLog that owns the list.
    static void record(qint64 total, qint64 done, void *context)
    {
        static_cast<ProgressLog *>(context)->calls.append(qMakePair(total, done));
    }
};

// The same string goes to the generator's --password and to unlock, so both sides must stay equal.
const QString kPassword = QStringLiteral("pass word");

// ResizeTo sets the stored file to the given byte count, CutBy removes that many bytes from its
// end, and ZeroLastBlock overwrites its final 16 bytes with zeros.
enum Damage { ResizeTo, CutBy, ZeroLastBlock };

// The stored file at STORED decrypted by openssl with its PKCS#7 padding checked and removed; a
// null array when openssl refuses it.
QByteArray opensslDecrypt(const QString& stored, const QString& fileKey, const QString& out)
{
    // Removed first so that readFile can only return what this openssl run wrote.
    QFile::remove(out);
    QProcess process;
    // -K takes the record's file key as hex, and -iv gets 32 hex zeros, that is 16 zero bytes.
    // Without -nopad, openssl checks the PKCS#7 padding, so a damaged end makes it exit with a
    // nonzero code.
    process.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                   fileKey, QStringLiteral("-iv"), QString(32, QLatin1Char('0')), QStringLiteral("-in"), stored,
                   QStringLiteral("-out"), out});
    // The timeout is 600000 ms, ten minutes. A crash, a timeout or a nonzero exit all give the
    // null array the callers test with isNull().
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return readFile(out);
}

// Returns the what() text of a std::runtime_error thrown by decryptFile, or an empty string when
// the call succeeds; any other exception type passes through to the caller.
QString errorOf(const BackupManifest &backup, const _ManifestNode *node, const QString &destination)
{
    try {
        backup.decryptFile(node, destination);
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

// Registers Damage with Qt's meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Damage)

class TestBackupDecrypt : public QObject
{
    Q_OBJECT

private:
    // Holds the sample source, the four generated backups, the damaged copies and the out/ folder;
    // all are deleted with the test object.
    QTemporaryDir m_tmp;
    QString m_source;
    // The generator's expected records for each backup, looked up by domain and path through
    // expectedRecord.
    QJsonObject m_plainExpected;
    QJsonObject m_encExpected;
    QJsonObject m_stalePlainExpected;
    QJsonObject m_staleEncExpected;
    // Opened once in initTestCase and shared by every test; workersShareOneBackup also reads m_enc
    // from four threads at once.
    std::unique_ptr<BackupManifest> m_plain;
    std::unique_ptr<BackupManifest> m_enc;
    std::unique_ptr<BackupManifest> m_stalePlain;
    std::unique_ptr<BackupManifest> m_staleEnc;

    // Returns null only when unlock is asked for and fails. With unlock false, an encrypted backup
    // is still loaded but stays locked, which recordsWithoutUsableKey relies on.
    std::unique_ptr<BackupManifest> open(const QString &dir, bool unlock)
    {
        auto backup = std::make_unique<BackupManifest>(dir);
        backup->loadManifestPlist();
        if (unlock && !backup->unlock(kPassword))
            return nullptr;
        backup->loadMbdb();
        return backup;
    }

    // Every destination lives under out/, which initTestCase creates before any decrypt runs.
    QString out(const QString &name) const { return m_tmp.filePath(QStringLiteral("out/") + name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("out"))));
        m_source = m_tmp.filePath(QStringLiteral("source"));
        QString error = makeSampleSource(m_source);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_plainExpected = generate(m_source, m_tmp.filePath(QStringLiteral("plain")), {QStringLiteral("--cases")}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_encExpected = generate(m_source, m_tmp.filePath(QStringLiteral("enc")),
                                 {QStringLiteral("--cases"), QStringLiteral("--password"), kPassword,
                                  QStringLiteral("--iter"), QStringLiteral("3")},
                                 &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The staleRecordSizes() arguments give sms.db and AddressBook.sqlitedb records whose size
        // differs from the stored file, as staleRecordedSizes checks.
        m_stalePlainExpected =
            generate(m_source, m_tmp.filePath(QStringLiteral("stale-plain")), staleRecordSizes(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_staleEncExpected = generate(m_source, m_tmp.filePath(QStringLiteral("stale-enc")),
                                      staleRecordSizes() + QStringList{QStringLiteral("--password"), kPassword,
                                                                       QStringLiteral("--iter"), QStringLiteral("3")},
                                      &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_plain = open(m_tmp.filePath(QStringLiteral("plain")), false);
        m_enc = open(m_tmp.filePath(QStringLiteral("enc")), true);
        m_stalePlain = open(m_tmp.filePath(QStringLiteral("stale-plain")), false);
        m_staleEnc = open(m_tmp.filePath(QStringLiteral("stale-enc")), true);
        // Any null here means unlock refused kPassword for an encrypted backup.
        QVERIFY(m_plain && m_enc && m_stalePlain && m_staleEnc);
        // Confirms the encrypted backup really is encrypted, so the encrypted rows do not pass by
        // decrypting plain files.
        QVERIFY(m_enc->info.isEncrypted);
    }

    void sizes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("size");
        for (bool encrypted : {false, true}) {
            // 16 is exactly one AES block. 3 * 8192 + 16 = 24592 is three full 8192-byte chunks
            // plus one block.
            for (int size : {0, 1, 16, 100, 3 * 8192 + 16}) {
                QTest::addRow("%s %d bytes", encrypted ? "encrypted" : "plain", size) << encrypted << size;
            }
        }
    }

    void sizes()
    {
        QFETCH(bool, encrypted);
        QFETCH(int, size);
        const BackupManifest &backup = encrypted ? *m_enc : *m_plain;
        const QJsonObject &expected = encrypted ? m_encExpected : m_plainExpected;
        const QString path = QStringLiteral("Library/Sizes/size-%1.bin").arg(size);
        const _ManifestNode *node = findNode(&backup.root, path);
        QVERIFY(node);
        const QJsonObject record = expectedRecord(expected, QStringLiteral("HomeDomain"), path);
        // The generator's record must agree with the backup kind chosen for this row.
        QCOMPARE(record.value(QStringLiteral("encrypted")).toBool(), encrypted);

        const QString destination = out(QStringLiteral("size.bin"));
        backup.decryptFile(node, destination);
        const QByteArray data = readFile(destination);
        QCOMPARE(data.size(), size);
        // copySize gives the plain size, not the stored one. For example, encrypted size-100.bin
        // is stored as 112 bytes, yet copySize must return 100.
        QCOMPARE(backup.copySize(node), qint64(size));
        QCOMPARE(record.value(QStringLiteral("size")).toInt(), size);
        QCOMPARE(sha1Hex(data), record.value(QStringLiteral("sha1")).toString().toLatin1());
    }

    void everyFileMatches_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }

    void everyFileMatches()
    {
        QFETCH(bool, encrypted);
        const BackupManifest &backup = encrypted ? *m_enc : *m_plain;
        const QJsonObject &expected = encrypted ? m_encExpected : m_plainExpected;
        int checked = 0;
        const QJsonArray records = expected.value(QStringLiteral("records")).toArray();
        for (const QJsonValue &value : records) {
            const QJsonObject record = value.toObject();
            const QString path = record.value(QStringLiteral("path")).toString();
            // Cases whose keys cannot be opened, and names the tree keeps elsewhere, are tested apart.
            if (!record.value(QStringLiteral("stored")).toBool() || path.contains(QLatin1String(".."))
                || path.startsWith(QLatin1String("Library/Cases/")) || path.startsWith(QLatin1String("Media/Orphan/")))
                continue;
            QString treePath = path;
            const QString domain = record.value(QStringLiteral("domain")).toString();
            // mid(10) drops the 10-character "AppDomain-" prefix. For example, domain
            // "AppDomain-app.x" with path "Documents/a" is found in the tree at
            // "Applications/app.x/Documents/a".
            if (domain.startsWith(QLatin1String("AppDomain-")))
                treePath = QStringLiteral("Applications/") + domain.mid(10) + QLatin1Char('/') + path;
            const _ManifestNode *node = findNode(&backup.root, treePath);
            QVERIFY2(node, qPrintable(treePath));
            if (node->record.domain.toString() != domain)
                continue; // a path shared with another domain
            const QString destination = out(QStringLiteral("every.bin"));
            backup.decryptFile(node, destination);
            const QByteArray data = readFile(destination);
            QCOMPARE(data.size(), record.value(QStringLiteral("size")).toInt());
            // What a cache compares a kept copy with, told from the stored file alone.
            QCOMPARE(backup.copySize(node), qint64(data.size()));
            QCOMPARE(sha1Hex(data), record.value(QStringLiteral("sha1")).toString().toLatin1());
            ++checked;
        }
        // Ensures the filters above still leave at least 30 files checked.
        QVERIFY(checked >= 30);
    }

    // A device's records may state the size a file had at another moment, smaller or larger than
    // the file that was stored: the copy is the whole stored file all the same.
    void staleRecordedSizes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("pagesRecorded"); // the record's size less the file's, in 4 KiB pages

        for (bool encrypted : {true, false}) {
            const char* kind = encrypted ? "encrypted" : "plain";
            // -4 pages means the record states 16384 bytes less than the stored file; 1 page means
            // 4096 bytes more.
            QTest::addRow("%s, messages recorded smaller", kind)
                << encrypted << QStringLiteral("Library/SMS/sms.db") << -4;
            QTest::addRow("%s, address book recorded larger", kind)
                << encrypted << QStringLiteral("Library/AddressBook/AddressBook.sqlitedb") << 1;
        }
    }

    void staleRecordedSizes()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, path);
        QFETCH(int, pagesRecorded);
        const BackupManifest& backup = encrypted ? *m_staleEnc : *m_stalePlain;
        const QJsonObject record =
            expectedRecord(encrypted ? m_staleEncExpected : m_stalePlainExpected, QStringLiteral("HomeDomain"), path);
        const _ManifestNode* node = findNode(&backup.root, path);
        QVERIFY(node);
        const qint64 fileSize = record.value(QStringLiteral("fileSize")).toInteger();
        // Proves the stale backup really carries the planned mismatch before the copy is tested.
        // For example, with -4 the node's size is fileSize - 16384.
        QCOMPARE(qint64(node->record.size) - fileSize, qint64(pagesRecorded) * 4096);

        const QString destination = out(QStringLiteral("stale.db"));
        ProgressLog log;
        backup.decryptFile(node, destination, &log, &ProgressLog::record);
        const QByteArray data = readFile(destination);
        QCOMPARE(qint64(data.size()), fileSize);
        QCOMPARE(backup.copySize(node), fileSize);
        QCOMPARE(sha1Hex(data), record.value(QStringLiteral("sha1")).toString().toLatin1());
        // The fixture's integrity check must report "ok" for the whole copied database, including
        // any part beyond a smaller recorded size.
        QCOMPARE(integrityCheck(destination), QStringLiteral("ok"));
        // The byte progress follows the stored file to its end, whatever the record says.
        const qint64 stored = QFileInfo(backup.dir.filePath(node->record.fileId())).size();
        QVERIFY(!log.calls.isEmpty());
        // The last report must be (stored, stored): done reaches the stored file's full length,
        // not the recorded size.
        QCOMPARE(log.calls.last(), qMakePair(stored, stored));
        // openssl, with its padding checked, must produce exactly the same bytes as decryptFile.
        if (encrypted)
            QCOMPARE(data, opensslDecrypt(backup.dir.filePath(node->record.fileId()),
                                          record.value(QStringLiteral("fileKey")).toString(),
                                          out(QStringLiteral("stale-openssl.db"))));
    }

    // With -nopad, openssl keeps the padding: 100 bytes round up to 7 blocks, 112 bytes.
    // decryptFile must give exactly the first 100 of those bytes.
    void matchesOpenssl()
    {
        const QString path = QStringLiteral("Library/Sizes/size-100.bin");
        const QJsonObject record = expectedRecord(m_encExpected, QStringLiteral("HomeDomain"), path);
        const QString stored = m_enc->dir.filePath(record.value(QStringLiteral("fileId")).toString());
        const QString reference = out(QStringLiteral("openssl.bin"));
        const QByteArray ran = runTool(QStringLiteral("openssl"),
                                       {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                                        QStringLiteral("-nopad"), QStringLiteral("-K"), record.value(QStringLiteral("fileKey")).toString(),
                                        QStringLiteral("-iv"), QString(32, QLatin1Char('0')), QStringLiteral("-in"), stored,
                                        QStringLiteral("-out"), reference});
        QVERIFY(!ran.isNull());
        const QString mine = out(QStringLiteral("mine.bin"));
        m_enc->decryptFile(findNode(&m_enc->root, path), mine);
        QCOMPARE(readFile(reference).size(), 112);
        QCOMPARE(readFile(mine), readFile(reference).left(100));
    }

    void progressAndTimes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<qint64>>("done");

        // Plain rows report after each 8192-byte chunk and then after the final 16 bytes. The
        // encrypted stored form gains a whole padding block, since 24592 is a multiple of 16, so
        // its last report is 24608.
        QTest::newRow("plain, three chunks and 16 bytes") << false << QStringLiteral("Library/Sizes/size-24592.bin")
                                                          << QList<qint64>{8192, 16384, 24576, 24592};
        QTest::newRow("encrypted, padded to 32 more") << true << QStringLiteral("Library/Sizes/size-24592.bin")
                                                      << QList<qint64>{8192, 16384, 24576, 24608};
        // An empty plain file gives no progress calls. An empty encrypted file is stored as one
        // 16-byte padding block, so it gives one call with done 16.
        QTest::newRow("plain, empty") << false << QStringLiteral("Library/Sizes/size-0.bin") << QList<qint64>{};
        QTest::newRow("encrypted, empty") << true << QStringLiteral("Library/Sizes/size-0.bin") << QList<qint64>{16};
    }

    void progressAndTimes()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, path);
        QFETCH(QList<qint64>, done);
        const BackupManifest &backup = encrypted ? *m_enc : *m_plain;
        const _ManifestNode *node = findNode(&backup.root, path);
        QVERIFY(node);
        ProgressLog log;
        const QString destination = out(QStringLiteral("progress.bin"));
        backup.decryptFile(node, destination, &log, &ProgressLog::record);
        QCOMPARE(log.calls.size(), done.size());
        const qint64 total = QFileInfo(backup.dir.filePath(node->record.fileId())).size();
        for (int i = 0; i < done.size(); ++i) {
            // Every call carries the stored file's size as its total.
            QCOMPARE(log.calls.at(i).first, total);
            QCOMPARE(log.calls.at(i).second, done.at(i));
        }
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &st), 0);
        // Both the modification and the access time of the copy are set to the record's mtime.
        QCOMPARE(qint64(st.st_mtime), qint64(node->record.mtime));
        QCOMPARE(qint64(st.st_atime), qint64(node->record.mtime));
    }

    void recordsWithoutUsableKey_data()
    {
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fails");

        // A locked backup and the two key cases must refuse with the same message. A record with
        // no key is copied as it is stored, as "stored plain\n".
        QTest::newRow("not unlocked") << false << QStringLiteral("Library/SMS/sms.db") << true;
        QTest::newRow("wrapped key of the wrong length") << true << QStringLiteral("Library/Cases/short-key.txt") << true;
        QTest::newRow("class wrapped with the device key only") << true << QStringLiteral("Library/Cases/device-only.txt") << true;
        QTest::newRow("record without a key is plain") << true << QStringLiteral("Library/Cases/no-key.txt") << false;
    }

    void recordsWithoutUsableKey()
    {
        QFETCH(bool, unlock);
        QFETCH(QString, path);
        QFETCH(bool, fails);
        // A fresh, never-unlocked open of the encrypted backup, used only by the "not unlocked"
        // row.
        std::unique_ptr<BackupManifest> locked;
        if (!unlock)
            locked = open(m_enc->dir.path(), false);
        const BackupManifest &backup = unlock ? *m_enc : *locked;
        const _ManifestNode *node = findNode(&backup.root, path);
        QVERIFY(node);
        const QString destination = out(QStringLiteral("key-case.bin"));
        // Removed first so the existence check below shows only what this call did.
        QFile::remove(destination);
        const QString error = errorOf(backup, node, destination);
        if (fails) {
            QCOMPARE(error, QStringLiteral("Cannot decrypt %1.").arg(node->record.fileId()));
            QVERIFY(!QFileInfo::exists(destination));
            // -1 is what copySize returns when no whole copy can be made.
            QCOMPARE(backup.copySize(node), qint64(-1));
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(readFile(destination), QByteArray("stored plain\n"));
            // 13 is the length of "stored plain\n".
            QCOMPARE(backup.copySize(node), qint64(13));
        }
    }

    // What stays damage: an encrypted stored form that is not whole blocks or does not end in
    // valid padding (cut short, its last block overwritten), refused naming the file with nothing
    // written. A plain stored file of another size than its record is the file as it stands.
    void damagedStoredFiles_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("error"); // empty: the stored file comes out as it stands

        // Both messages take the file id as %1, filled in below through error.arg(fileId).
        const QString length = QStringLiteral("%1, POLARSSL_ERR_AES_INVALID_INPUT_LENGTH.");
        const QString damaged = QStringLiteral("The stored file %1 is damaged: its end is cut off or overwritten.");
        const QString sizes = QStringLiteral("Library/Sizes/size-24592.bin");
        // 100 bytes is not a multiple of 16, so this gives the length error. 8192 + 8 leaves the
        // last chunk 8 bytes, not whole blocks. 8192 bytes is whole blocks, but its end is not
        // valid padding, so it counts as damage.
        QTest::newRow("not whole blocks")
            << true << QStringLiteral("Library/Sizes/size-100.bin") << ResizeTo << 100 << length;
        QTest::newRow("last chunk not whole blocks") << true << sizes << ResizeTo << 8192 + 8 << length;
        QTest::newRow("cut at a chunk's end") << true << sizes << ResizeTo << 8192 << damaged;
        QTest::newRow("database cut by a block")
            << true << QStringLiteral("Library/SMS/sms.db") << CutBy << 16 << damaged;
        QTest::newRow("database's last block overwritten")
            << true << QStringLiteral("Library/AddressBook/AddressBook.sqlitedb") << ZeroLastBlock << 0 << damaged;
        // An encrypted stored file must hold at least one padding block, so an empty one is damage
        // rather than an empty file.
        QTest::newRow("encrypted, empty")
            << true << QStringLiteral("Library/Sizes/size-100.bin") << ResizeTo << 0 << damaged;
        QTest::newRow("plain, shorter than the record") << false << sizes << ResizeTo << 8192 + 8 << QString();
        QTest::newRow("plain, empty") << false << QStringLiteral("Library/Sizes/size-100.bin") << ResizeTo << 0
                                      << QString();
    }

    void damagedStoredFiles()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, path);
        QFETCH(Damage, damage);
        QFETCH(int, bytes);
        QFETCH(QString, error);
        // A private copy of the backup (its records stale) whose stored file is damaged.
        const QString dir = m_tmp.filePath(QStringLiteral("damaged-%1").arg(QTest::currentDataTag()))
                                .replace(QLatin1Char(' '), QLatin1Char('-'))
                                .remove(QLatin1Char(','))
                                .remove(QLatin1Char('\''));
        QString failure;
        const QStringList password{QStringLiteral("--password"), kPassword, QStringLiteral("--iter"),
                                   QStringLiteral("1")};
        // A fresh backup for each row, so the damage never reaches the shared backups opened in
        // initTestCase.
        const QJsonObject expected =
            generate(m_source, dir, staleRecordSizes() + (encrypted ? password : QStringList()), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString fileId = mbdbFileId(QStringLiteral("HomeDomain"), path);
        const QString storedPath = dir + QLatin1Char('/') + fileId;
        QFile stored(storedPath);
        if (damage == ResizeTo)
            QVERIFY(stored.resize(bytes));
        if (damage == CutBy)
            QVERIFY(stored.resize(stored.size() - bytes));
        if (damage == ZeroLastBlock) {
            QVERIFY(stored.open(QIODevice::ReadWrite));
            // Seeks to the final 16 bytes, the last AES block, which holds the padding.
            QVERIFY(stored.seek(stored.size() - 16));
            QCOMPARE(stored.write(QByteArray(16, '\0')), qint64(16));
            stored.close();
        }
        // Read after the damage: plain rows must copy exactly these bytes.
        const QByteArray storedBytes = readFile(storedPath);
        if (encrypted && !error.isEmpty()) {
            // openssl, too, finds no whole padded form there.
            const QString key = expectedRecord(expected, QStringLiteral("HomeDomain"), path)
                                    .value(QStringLiteral("fileKey"))
                                    .toString();
            QVERIFY(opensslDecrypt(storedPath, key, out(QStringLiteral("openssl-damaged.bin"))).isNull());
        }
        // Opened after the damage, so copySize and decryptFile see the damaged file.
        auto backup = open(dir, encrypted);
        QVERIFY(backup);
        // No whole copy can be made, so none is: no size for a cache to take a copy as whole by.
        QCOMPARE(backup->copySize(findNode(&backup->root, path)), error.isEmpty() ? qint64(storedBytes.size()) : -1);

        // A 12-byte earlier copy sits at the destination. A refusal must leave it untouched, while
        // plain rows replace it with the stored bytes.
        const QString earlier = out(QStringLiteral("earlier.bin"));
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write("earlier copy"), qint64(12));
        file.close();
        QCOMPARE(errorOf(*backup, findNode(&backup->root, path), earlier), error.arg(fileId));
        QCOMPARE(readFile(earlier), error.isEmpty() ? storedBytes : QByteArray("earlier copy"));

        const QString fresh = out(QStringLiteral("fresh.bin"));
        QFile::remove(fresh);
        // A refusal must not create a destination that did not exist before.
        QCOMPARE(errorOf(*backup, findNode(&backup->root, path), fresh), error.arg(fileId));
        QCOMPARE(QFileInfo::exists(fresh), error.isEmpty());
        // No file with an extra suffix after ".bin", such as "earlier.bin.x", may remain in out/
        // after either call.
        QCOMPARE(QDir(m_tmp.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.bin.*")}, QDir::Files), QStringList());
    }

    // 4 threads times 3 sizes make 12 decrypts, each into its own worker-t-size.bin file. Any
    // mismatch or thrown error lowers the count below 12.
    void workersShareOneBackup()
    {
        // Workers decrypt files of one unlocked backup at the same time.
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([this, t, &good] {
                for (int size : {1, 100, 3 * 8192 + 16}) {
                    const QString path = QStringLiteral("Library/Sizes/size-%1.bin").arg(size);
                    const QString destination = out(QStringLiteral("worker-%1-%2.bin").arg(t).arg(size));
                    // The exception is caught inside the thread, because one escaping a
                    // std::thread body would call std::terminate.
                    try {
                        m_enc->decryptFile(findNode(&m_enc->root, path), destination);
                    } catch (const std::runtime_error &) {
                        continue;
                    }
                    const QJsonObject record = expectedRecord(m_encExpected, QStringLiteral("HomeDomain"), path);
                    if (sha1Hex(readFile(destination)) == record.value(QStringLiteral("sha1")).toString().toLatin1())
                        ++good;
                }
            });
        }
        // All threads are joined before the atomic count is read.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(good.load(), 12);
    }

    void unwritableDestination()
    {
        const _ManifestNode *node = findNode(&m_plain->root, QStringLiteral("Library/SMS/sms.db"));
        QVERIFY(node);
        // The destination's folder does not exist, so decryptFile must report an error rather than
        // succeed.
        QVERIFY(!errorOf(*m_plain, node, m_tmp.filePath(QStringLiteral("no/such/folder/x"))).isEmpty());
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestBackupDecrypt)
#include "test_backup_decrypt.moc"
