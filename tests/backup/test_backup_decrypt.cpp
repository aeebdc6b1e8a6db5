#include "BackupFixture.h"
#include "BackupManifest.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace backupfixture;

namespace {

struct ProgressLog {
    QList<QPair<qint64, qint64>> calls;
    static void record(qint64 total, qint64 done, void *context)
    {
        static_cast<ProgressLog *>(context)->calls.append(qMakePair(total, done));
    }
};

const QString kPassword = QStringLiteral("pass word");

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

class TestBackupDecrypt : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_source;
    QJsonObject m_plainExpected;
    QJsonObject m_encExpected;
    std::unique_ptr<BackupManifest> m_plain;
    std::unique_ptr<BackupManifest> m_enc;

    std::unique_ptr<BackupManifest> open(const QString &dir, bool unlock)
    {
        auto backup = std::make_unique<BackupManifest>(dir);
        backup->loadManifestPlist();
        if (unlock && !backup->unlock(kPassword))
            return nullptr;
        backup->loadMbdb();
        return backup;
    }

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
        m_plain = open(m_tmp.filePath(QStringLiteral("plain")), false);
        m_enc = open(m_tmp.filePath(QStringLiteral("enc")), true);
        QVERIFY(m_plain && m_enc);
        QVERIFY(m_enc->info.isEncrypted);
    }

    void sizes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("size");
        for (bool encrypted : {false, true}) {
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
        QCOMPARE(record.value(QStringLiteral("encrypted")).toBool(), encrypted);

        const QString destination = out(QStringLiteral("size.bin"));
        backup.decryptFile(node, destination);
        const QByteArray data = readFile(destination);
        QCOMPARE(data.size(), size);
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
            QCOMPARE(sha1Hex(data), record.value(QStringLiteral("sha1")).toString().toLatin1());
            ++checked;
        }
        QVERIFY(checked >= 30);
    }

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

        QTest::newRow("plain, three chunks and 16 bytes") << false << QStringLiteral("Library/Sizes/size-24592.bin")
                                                          << QList<qint64>{8192, 16384, 24576, 24592};
        QTest::newRow("encrypted, padded to 32 more") << true << QStringLiteral("Library/Sizes/size-24592.bin")
                                                      << QList<qint64>{8192, 16384, 24576, 24608};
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
            QCOMPARE(log.calls.at(i).first, total);
            QCOMPARE(log.calls.at(i).second, done.at(i));
        }
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &st), 0);
        QCOMPARE(qint64(st.st_mtime), qint64(node->record.mtime));
        QCOMPARE(qint64(st.st_atime), qint64(node->record.mtime));
    }

    void recordsWithoutUsableKey_data()
    {
        QTest::addColumn<bool>("unlock");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fails");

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
        std::unique_ptr<BackupManifest> locked;
        if (!unlock)
            locked = open(m_enc->dir.path(), false);
        const BackupManifest &backup = unlock ? *m_enc : *locked;
        const _ManifestNode *node = findNode(&backup.root, path);
        QVERIFY(node);
        const QString destination = out(QStringLiteral("key-case.bin"));
        QFile::remove(destination);
        const QString error = errorOf(backup, node, destination);
        if (fails) {
            QCOMPARE(error, QStringLiteral("Cannot decrypt %1.").arg(node->record.fileId()));
            QVERIFY(!QFileInfo::exists(destination));
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(readFile(destination), QByteArray("stored plain\n"));
        }
    }

    void damagedStoredFiles_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("storedSize");
        QTest::addColumn<QString>("error");

        const QString shorter = QStringLiteral("The stored file %1 is shorter than its recorded size.");
        QTest::newRow("not whole blocks") << true << QStringLiteral("Library/Sizes/size-100.bin") << 100
                                          << QStringLiteral("%1, POLARSSL_ERR_AES_INVALID_INPUT_LENGTH.");
        QTest::newRow("last chunk not whole blocks") << true << QStringLiteral("Library/Sizes/size-24592.bin")
                                                     << 8192 + 8 << QStringLiteral("%1, POLARSSL_ERR_AES_INVALID_INPUT_LENGTH.");
        QTest::newRow("shorter than the record") << true << QStringLiteral("Library/Sizes/size-24592.bin") << 8192
                                                 << shorter;
        QTest::newRow("plain, shorter than the record") << false << QStringLiteral("Library/Sizes/size-24592.bin")
                                                        << 8192 + 8 << shorter;
        QTest::newRow("plain, empty") << false << QStringLiteral("Library/Sizes/size-100.bin") << 0 << shorter;
    }

    void damagedStoredFiles()
    {
        QFETCH(bool, encrypted);
        QFETCH(QString, path);
        QFETCH(int, storedSize);
        QFETCH(QString, error);
        // A private copy of the backup whose stored file is cut short.
        const QString dir = m_tmp.filePath(QStringLiteral("damaged-%1").arg(QTest::currentDataTag()))
                                .replace(QLatin1Char(' '), QLatin1Char('-'))
                                .remove(QLatin1Char(','));
        QString failure;
        const QStringList password{QStringLiteral("--password"), kPassword, QStringLiteral("--iter"),
                                   QStringLiteral("1")};
        generate(m_source, dir, encrypted ? password : QStringList(), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString fileId = mbdbFileId(QStringLiteral("HomeDomain"), path);
        QVERIFY(QFile::resize(dir + QLatin1Char('/') + fileId, storedSize));
        auto backup = open(dir, encrypted);
        QVERIFY(backup);

        const QString earlier = out(QStringLiteral("earlier.bin"));
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write("earlier copy"), qint64(12));
        file.close();
        QCOMPARE(errorOf(*backup, findNode(&backup->root, path), earlier), error.arg(fileId));
        QCOMPARE(readFile(earlier), QByteArray("earlier copy"));

        const QString fresh = out(QStringLiteral("fresh.bin"));
        QFile::remove(fresh);
        QCOMPARE(errorOf(*backup, findNode(&backup->root, path), fresh), error.arg(fileId));
        QVERIFY(!QFileInfo::exists(fresh));
        QCOMPARE(QDir(m_tmp.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.bin.*")}, QDir::Files), QStringList());
    }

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
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(good.load(), 12);
    }

    void unwritableDestination()
    {
        const _ManifestNode *node = findNode(&m_plain->root, QStringLiteral("Library/SMS/sms.db"));
        QVERIFY(node);
        QVERIFY(!errorOf(*m_plain, node, m_tmp.filePath(QStringLiteral("no/such/folder/x"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackupDecrypt)
#include "test_backup_decrypt.moc"
