// The step that puts files into a backup folder, on its own: names already taken by earlier runs
// in the same second, the record read back by the generator's own reader, and the undo.

#include "BackupFilePlacer.h"
#include "BackupFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace backupfixture;

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every entry of the folder with its content.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(it.fileName(), readFile(path));
    }
    return files;
}

} // namespace

class TestBackupFilePlacer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString error = makeSampleSource(m_dir.filePath(QStringLiteral("src")));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_local = m_dir.filePath(QStringLiteral("new.db"));
        QVERIFY(writeFile(m_local, "new content"));
    }

    void init()
    {
        m_backup = m_dir.filePath(QStringLiteral("backup%1").arg(++m_runs));
        QString error;
        generate(m_dir.filePath(QStringLiteral("src")), m_backup, {}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void takenNamesGetTheNextFreeNumber()
    {
        const QString manifest = m_backup + QStringLiteral("/Manifest.mbdb");
        const QString stored = m_backup + QLatin1Char('/') +
                               mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        QVERIFY(QFileInfo(stored).isFile());
        const QByteArray oldManifest = readFile(manifest);
        const QByteArray oldStored = readFile(stored);
        // Names earlier runs took in this second and the next few.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (qint64 s = now; s < now + 5; ++s)
            for (const QString& base : {manifest, stored})
                QVERIFY(writeFile(base + QStringLiteral("-%1").arg(s), "earlier run"));

        BackupFilePlacer placer{QDir(m_backup)};
        placer.replaceFile(m_local, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        placer.addFile(m_local, QStringLiteral("MediaDomain"), QStringLiteral("Library/SMS/Attachments/zz/n.jpg"));
        placer.commit();

        const QStringList manifests = QDir(m_backup).entryList({QStringLiteral("Manifest.mbdb-*-1")}, QDir::Files);
        QCOMPARE(manifests.size(), 1);
        QCOMPARE(readFile(m_backup + QLatin1Char('/') + manifests.first()), oldManifest);
        const QStringList asides =
            QDir(m_backup).entryList({QFileInfo(stored).fileName() + QStringLiteral("-*-1")}, QDir::Files);
        QCOMPARE(asides.size(), 1);
        QCOMPARE(readFile(m_backup + QLatin1Char('/') + asides.first()), oldStored);

        // The generator's own reader sees both records with the placed file's hash and size.
        QByteArray json;
        QVERIFY(runGenerator({QStringLiteral("read-mbdb"), manifest}, &json).isEmpty());
        int found = 0;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("path")).toString() != QLatin1String("Library/SMS/sms.db") &&
                r.value(QStringLiteral("path")).toString() != QLatin1String("Library/SMS/Attachments/zz/n.jpg"))
                continue;
            QCOMPARE(r.value(QStringLiteral("dataHash")).toString().toLatin1(), sha1Hex("new content"));
            QCOMPARE(r.value(QStringLiteral("size")).toInt(), 11);
            ++found;
        }
        QCOMPARE(found, 2);
    }

    void undoneUntilTheManifestIsWritten_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("keeping the manifest") << int(BackupFilePlacer::Step::KeepManifest);
        QTest::newRow("keeping the stored file") << int(BackupFilePlacer::Step::KeepAside);
        QTest::newRow("putting a file") << int(BackupFilePlacer::Step::PutFile);
        QTest::newRow("writing the manifest") << int(BackupFilePlacer::Step::WriteManifest);
        QTest::newRow("writing the list of renames") << int(BackupFilePlacer::Step::Commit);
        QTest::newRow("destroyed without commit") << -1;
    }
    void undoneUntilTheManifestIsWritten()
    {
        QFETCH(int, failAt);
        const auto before = snapshot(m_backup);
        BackupFilePlacer::beforeStep = [failAt](BackupFilePlacer::Step step, const QString&) {
            if (int(step) == failAt)
                throw std::runtime_error("injected");
        };
        try {
            BackupFilePlacer placer{QDir(m_backup)};
            placer.replaceFile(m_local, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
            placer.addFile(m_local, QStringLiteral("MediaDomain"), QStringLiteral("Library/new.jpg"));
            if (failAt >= 0)
                placer.commit();
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("injected"));
        }
        BackupFilePlacer::beforeStep = nullptr;
        QCOMPARE(snapshot(m_backup), before);
    }

    // Once the list of renames is written the write is finished, by the next open when the run
    // fails to put a file in place; meanwhile another run is refused and the backup reads as the
    // old one.
    void failureInPlaceFinishedByTheNextOpen()
    {
        const QString manifest = m_backup + QStringLiteral("/Manifest.mbdb");
        const QString stored = m_backup + QLatin1Char('/') +
                               mbdbFileId(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
        const QByteArray oldManifest = readFile(manifest);
        const QByteArray oldStored = readFile(stored);
        BackupFilePlacer::beforeStep = [](BackupFilePlacer::Step step, const QString&) {
            if (step == BackupFilePlacer::Step::Apply)
                throw std::runtime_error("injected");
        };
        {
            BackupFilePlacer placer{QDir(m_backup)};
            placer.replaceFile(m_local, QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, placer.commit());
            try {
                BackupFilePlacer other{QDir(m_backup)};
                QFAIL("a second run wrote into the backup while the first one held it");
            } catch (const std::runtime_error& e) {
                QVERIFY2(QByteArray(e.what()).contains("is being written by another run"), e.what());
            }
        }
        BackupFilePlacer::beforeStep = nullptr;
        QCOMPARE(readFile(stored), oldStored);
        QCOMPARE(readFile(manifest), oldManifest);

        BackupFilePlacer::finishLeftWrite(QDir(m_backup));
        QCOMPARE(readFile(stored), QByteArray("new content"));
        QByteArray json;
        QVERIFY(runGenerator({QStringLiteral("read-mbdb"), manifest}, &json).isEmpty());
        bool found = false;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("path")).toString() == QLatin1String("Library/SMS/sms.db")) {
                QCOMPARE(r.value(QStringLiteral("dataHash")).toString().toLatin1(), sha1Hex("new content"));
                found = true;
            }
        }
        QVERIFY(found);
        const QStringList left =
            QDir(m_backup).entryList({QStringLiteral("*.new"), QStringLiteral("*.lock"), QStringLiteral("*.journal")},
                                     QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList());
        QCOMPARE(QDir(m_backup).entryList({QStringLiteral("Manifest.mbdb-*")}, QDir::Files).size(), 1);
    }

    // Notes a crafted backup brings (a lock or a list of renames naming its stored files and
    // property lists, second names of other files, links, odd bytes): neither a reader's open nor a
    // writer's changes any file of the backup or any other; a writer refuses what is not the
    // program's own, naming it.
    void plantedNotesChangeNothing_data()
    {
        QTest::addColumn<QString>("plantCase");
        QTest::addColumn<QString>("refusedFor");
        const QStringList refusedFor = {QString(),
                                        QString(),
                                        QString(),
                                        QStringLiteral("Manifest.mbdb.lock"),
                                        QStringLiteral("Manifest.mbdb.lock"),
                                        QStringLiteral("Manifest.mbdb.lock"),
                                        QStringLiteral("Manifest.mbdb.lock"),
                                        QStringLiteral("Manifest.mbdb.journal"),
                                        QStringLiteral("Manifest.mbdb.journal"),
                                        QStringLiteral("Manifest.mbdb.journal")};
        const QStringList cases = plantedNoteCases();
        QCOMPARE(cases.size(), refusedFor.size());
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases.at(i))) << cases.at(i) << refusedFor.at(i);
    }
    void plantedNotesChangeNothing()
    {
        QFETCH(QString, plantCase);
        QFETCH(QString, refusedFor);
        const QString outside = m_dir.filePath(QStringLiteral("outside-%1.txt").arg(m_runs));
        QVERIFY(writeFile(outside, "the user's own file"));
        QString error;
        const QStringList planted = plantNotes(plantCase, m_backup, outside, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The notes themselves may go; everything else stays as it is.
        const auto unplanted = [&planted](QMap<QString, QByteArray> files) {
            for (const QString& name : planted)
                files.remove(name);
            return files;
        };
        const auto before = unplanted(filesBelow(m_backup));

        BackupFilePlacer::finishLeftWrite(QDir(m_backup));
        QCOMPARE(unplanted(filesBelow(m_backup)), before);
        try {
            BackupFilePlacer placer{QDir(m_backup)};
            QVERIFY2(refusedFor.isEmpty(), "the writer took notes that are not its own");
        } catch (const std::runtime_error& e) {
            QVERIFY2(!refusedFor.isEmpty() && QByteArray(e.what()).contains(refusedFor.toUtf8()), e.what());
        }
        QCOMPARE(unplanted(filesBelow(m_backup)), before);
        QCOMPARE(readFile(outside), QByteArray("the user's own file"));
        QCOMPARE(QFileInfo(outside).size(), 19);
    }

    void cleanup() { BackupFilePlacer::beforeStep = nullptr; }

private:
    QTemporaryDir m_dir;
    QString m_backup;
    QString m_local;
    int m_runs = 0;
};

QTEST_GUILESS_MAIN(TestBackupFilePlacer)
#include "test_backup_file_placer.moc"
