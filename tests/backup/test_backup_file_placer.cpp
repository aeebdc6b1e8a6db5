// The step that puts files into a backup folder, on its own: names already taken by earlier runs
// in the same second, the record read back by the generator's own reader, the undo, and the
// finishing of a write killed part-way: of ten thousand files, in a copy of the backup, written by
// another user, behind a lock a snapshot gave a second name, by an earlier version; never over a
// backup written anew since; and where it cannot be finished, the refusal's words followed to a
// whole backup.

#include "BackupFilePlacer.h"
#include "BackupFixture.h"
#include "BackupManifest.h"
#include "KilledChild.h"
#include "MbdbFile.h"
#include "OrdinaryUser.h"

#include <OwnFiles.h>
#include <ProgramKey.h>

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace backupfixture;

namespace {

using Step = BackupFilePlacer::Step;

const QString kSmsPath = QStringLiteral("Library/SMS/sms.db");

QString smsId()
{
    return mbdbFileId(QStringLiteral("HomeDomain"), kSmsPath);
}

QString attachmentPath(int i)
{
    return QStringLiteral("Library/SMS/Attachments/%1/%2.jpg").arg(i % 256, 2, 16, QLatin1Char('0')).arg(i);
}

QString messageCount(const QString& db)
{
    return QString::fromUtf8(runTool(QStringLiteral("sqlite3"), {db, QStringLiteral("select count(*) from message")}))
        .trimmed();
}

// A message database of COUNT messages, made by the sqlite3 CLI.
bool makeMessageDb(const QString& path, int count)
{
    runTool(QStringLiteral("sqlite3"),
            {path, QStringLiteral("create table message(ROWID integer primary key autoincrement, text text);"
                                  "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                  "insert into message(text) select 'message ' || i from n;")
                       .arg(count)});
    return messageCount(path) == QString::number(count);
}

quint64 inodeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Runs this binary as a child with ARGUMENTS (see main()) and the data folder of the test home
// HOME (empty: this one's); true when it ended with code 0.
bool runChild(const QStringList& arguments, const QString& home = QString())
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HC_TEST_ENV"), home);
        child.setProcessEnvironment(env);
    }
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(killedchild::kFlag)} + arguments);
    const bool ended = child.waitForFinished(600000);
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        qWarning("child %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), child.readAll().constData());
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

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

// The text of the std::exception RUN throws; empty when it throws none.
template <typename Run> QString refusal(Run run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QString readerRefusal(const QString& backup)
{
    return refusal([&] {
        BackupManifest opened(backup);
        opened.loadMbdb();
    });
}

QString writerRefusal(const QString& backup)
{
    return refusal([&] { BackupFilePlacer placer{QDir(backup)}; });
}

// Whether a reader's open of BACKUP is refused as one whose left write can be put back.
bool offersPutBack(const QString& backup)
{
    try {
        BackupManifest opened(backup);
        opened.loadMbdb();
    } catch (const UnfinishedBackupWrite& e) {
        return e.canPutBack();
    } catch (const std::exception&) {
    }
    return false;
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
        m_newDb = m_dir.filePath(QStringLiteral("new-sms.db"));
        QVERIFY(makeMessageDb(m_newDb, 3000));
        m_laterDb = m_dir.filePath(QStringLiteral("later-sms.db"));
        QVERIFY(makeMessageDb(m_laterDb, 7));
        m_files = m_dir.filePath(QStringLiteral("attachments"));
        QVERIFY(QDir().mkpath(m_files));
        for (int i = 0; i < kManyFiles; ++i)
            QVERIFY(writeFile(m_files + QLatin1Char('/') + QString::number(i), "attachment " + QByteArray::number(i)));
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

    // A write of more files than a phone kept for years holds as attachments, killed once its list
    // of renames is on the disk and once its first file is in place: the next open finishes it.
    void largeWriteKilledIsFinished_data()
    {
        QTest::addColumn<int>("occurrence"); // of the step before each rename
        QTest::newRow("list on the disk") << 1;
        QTest::newRow("first file in place") << 2;
    }
    void largeWriteKilledIsFinished()
    {
        QFETCH(int, occurrence);
        QString why;
        QVERIFY2(killedchild::run({m_backup, m_newDb, m_files, QString::number(kManyFiles),
                                   QString::number(int(Step::Apply)), QString::number(occurrence)},
                                  &why, 600000),
                 qPrintable(why));
        QVERIFY(QFileInfo(m_backup + QStringLiteral("/Manifest.mbdb.journal")).size() > (1 << 20));

        BackupManifest opened(m_backup);
        opened.loadMbdb();
        QVERIFY(opened.smsDb);
        int files = 0;
        verifyWhole(m_backup, QStringLiteral("3000"), &files);
        QVERIFY(files > kManyFiles);
    }

    // A write killed right after the new sms.db took its name, before the index did; then the
    // backup copied, archived, or moved onto another file system, as users and their tools do
    // (every file a new inode and change time): the copy's next open finishes the write, and a
    // later write needs nothing removed by hand.
    void copiedAfterAKillIsFinished_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cp -a") << "cp -a";
        QTest::newRow("tar") << "tar";
        QTest::newRow("another file system") << "another file system";
    }
    void copiedAfterAKillIsFinished()
    {
        QFETCH(QString, how);
        killCopyAndFinish(how);
    }

    // The same as an ordinary user, whose program acts only on files of the user's own.
    void copiedAfterAKillIsFinishedAsAnOrdinaryUser()
    {
        HC_AS_ORDINARY_USER();
        killCopyAndFinish(QStringLiteral("cp -a"));
    }

    // A write cut off in a backup that then reaches another user (another data folder, so another
    // key): its list renames nothing there. While none of its files is in place the backup reads
    // as before and a writer says how to go on; with part of them in place, readers and writers
    // refuse the backup, saying to open it as the user who wrote it, which finishes it.
    void writeOfAnotherUser_data()
    {
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<bool>("partly");
        QTest::newRow("none of its files in place") << 1 << false;
        QTest::newRow("part of its files in place") << 2 << true;
    }
    void writeOfAnotherUser()
    {
        QFETCH(int, occurrence);
        QFETCH(bool, partly);
        const QString stored = m_backup + QLatin1Char('/') + smsId();
        const QString oldMessages = messageCount(stored);
        const QString otherHome = m_dir.filePath(QStringLiteral("other-user-%1").arg(m_runs));
        QVERIFY(QDir().mkpath(otherHome));
        QString why;
        {
            const QByteArray home = qgetenv("HC_TEST_ENV");
            qputenv("HC_TEST_ENV", QFile::encodeName(otherHome));
            const bool killed = killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"),
                                                  QString::number(int(Step::Apply)), QString::number(occurrence)},
                                                 &why);
            qputenv("HC_TEST_ENV", home);
            QVERIFY2(killed, qPrintable(why));
        }
        const auto before = filesBelow(m_backup);
        const QString journal = m_backup + QStringLiteral("/Manifest.mbdb.journal");
        const QByteArray whole = "cannot be read as a whole backup";
        const QByteArray elsewhere = "open the backup with this program as that user, on that computer: that finishes "
                                     "the write";
        try {
            BackupManifest opened(m_backup);
            opened.loadMbdb();
            QVERIFY2(!partly, "a backup with part of a write in place was read as whole");
            QVERIFY(opened.smsDb);
        } catch (const std::runtime_error& e) {
            QVERIFY2(partly && QByteArray(e.what()).contains(whole) && QByteArray(e.what()).contains(elsewhere),
                     e.what());
        }
        try {
            BackupFilePlacer placer{QDir(m_backup)};
            QFAIL("a writer took a list sealed with another key");
        } catch (const std::runtime_error& e) {
            const QByteArray text = e.what();
            QVERIFY2(text.contains(partly ? whole : QFile::encodeName(journal) + " lists the renames"), e.what());
            QVERIFY2(text.contains(partly ? elsewhere : QByteArray("remove that list")), e.what());
        }
        QCOMPARE(filesBelow(m_backup), before);
        QCOMPARE(messageCount(stored), partly ? QStringLiteral("3000") : oldMessages);

        if (partly) {
            QVERIFY(runChild({QStringLiteral("open"), m_backup}, otherHome));
            verifyWhole(m_backup, QStringLiteral("3000"));
        } else {
            QVERIFY(QFile::remove(journal));
            writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
        }
    }

    // A list of renames of the program's earlier version, whose write was cut off after sms.db
    // took its name and before the index did: it cannot be proven, and the backup, whose index does
    // not describe its sms.db, is read by none and changed by none.
    void earlierListPartlyPlacedIsRefused()
    {
        const QString stored = m_backup + QLatin1Char('/') + smsId();
        QVERIFY(QFile::remove(stored) && QFile::copy(m_newDb, stored));
        QVERIFY(
            QFile::copy(m_backup + QStringLiteral("/Manifest.mbdb"), m_backup + QStringLiteral("/Manifest.mbdb.new")));
        QVERIFY(writeFile(m_backup + QStringLiteral("/Manifest.mbdb.journal"),
                          smsId().toUtf8() + ".new " + smsId().toUtf8() + " 2049 131 98304 1 2\n" +
                              "Manifest.mbdb.new Manifest.mbdb 2049 132 5120 1 2\n"));
        const auto before = filesBelow(m_backup);
        for (int writer = 0; writer < 2; ++writer) {
            try {
                if (writer) {
                    BackupFilePlacer placer{QDir(m_backup)};
                } else {
                    BackupManifest opened(m_backup);
                    opened.loadMbdb();
                }
                QFAIL("a backup with part of a write in place was taken as whole");
            } catch (const std::runtime_error& e) {
                QVERIFY2(QByteArray(e.what()).contains("cannot be read as a whole backup"), e.what());
            }
        }
        QCOMPARE(filesBelow(m_backup), before);
    }

    // A write killed once its list was on the disk, then a newer backup written into the folder by
    // another program that leaves what it does not know (or the list and new files copied into
    // another backup of the user's): nothing of the newer backup is replaced, a reader reads it as
    // its index describes it, and a writer names what was left; with that removed, as it says, the
    // next write succeeds.
    void writtenSinceIsNotFinished_data()
    {
        QTest::addColumn<bool>("intoAnother");
        QTest::newRow("a newer backup written over it") << false;
        QTest::newRow("its list and new files copied into another backup") << true;
    }
    void writtenSinceIsNotFinished()
    {
        QFETCH(bool, intoAnother);
        QString why;
        QVERIFY2(killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"), QString::number(int(Step::Apply)),
                                   QStringLiteral("1")},
                                  &why),
                 qPrintable(why));
        QString target = m_backup;
        if (intoAnother) {
            target = m_backup + QStringLiteral("-another");
            QString error;
            generate(m_dir.filePath(QStringLiteral("src")), target, {}, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            for (const QString& left :
                 QDir(m_backup).entryList({QStringLiteral("*.new"), QStringLiteral("*.journal")}, QDir::Files))
                QVERIFY(QFile::copy(m_backup + QLatin1Char('/') + left, target + QLatin1Char('/') + left));
        }
        writeNewerBackup(target);
        const auto before = filesBelow(target);

        QCOMPARE(readerRefusal(target), QString());
        QCOMPARE(filesBelow(target), before);
        verifyStoredFiles(target);
        QCOMPARE(messageCount(target + QLatin1Char('/') + smsId()), QStringLiteral("7"));

        const QString journal = target + QStringLiteral("/Manifest.mbdb.journal");
        const QString text = writerRefusal(target);
        QVERIFY2(text.contains(journal + QStringLiteral(" lists the renames")) &&
                     text.contains(QStringLiteral("has been written since")) &&
                     text.contains(QStringLiteral("remove that list")) &&
                     text.contains(QStringLiteral("what it left can be removed too")) &&
                     text.contains(QStringLiteral("files ending in \".new\"")),
                 qPrintable(text));
        QCOMPARE(filesBelow(target), before);

        QVERIFY(QFile::remove(journal));
        for (const QString& left : QDir(target).entryList({QStringLiteral("*.new")}, QDir::Files))
            QVERIFY(QFile::remove(target + QLatin1Char('/') + left));
        writeSmsDb(target, m_newDb, QStringLiteral("3000"));
    }

    // A write killed after its new sms.db took its name and before the index did, which this
    // program cannot finish as things are. Readers and writers refuse the backup, changing
    // nothing, and say what to do; done as they say, the backup is whole and a later write
    // succeeds.
    void partlyPlacedFollowedAsItsWordsSay_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("follow");
        QTest::addColumn<bool>("putBack"); // offered
        QTest::newRow("key removed: put it back") << "key removed"
                                                  << "put the key back" << true;
        QTest::newRow("key removed: put the backup back") << "key removed"
                                                          << "put back" << true;
        QTest::newRow("key made anew: put the old one back") << "key made anew"
                                                             << "put the key back" << true;
        QTest::newRow("cp -al snapshot") << "snapshot"
                                         << "remove the lock" << false;
        QTest::newRow("another user's: open as that user") << "another user"
                                                           << "open as that user" << true;
        QTest::newRow("another user's: put the backup back") << "another user"
                                                             << "put back" << true;
        QTest::newRow("list removed by hand") << "list removed"
                                              << "put back" << true;
        QTest::newRow("list a named pipe") << "list a pipe"
                                           << "put back" << true;
        QTest::newRow("list a link") << "list a link"
                                     << "put back" << true;
        QTest::newRow("new files removed") << "new files removed"
                                           << "put back" << true;
    }
    void partlyPlacedFollowedAsItsWordsSay()
    {
        QFETCH(QString, condition);
        QFETCH(QString, follow);
        QFETCH(bool, putBack);
        const QString stored = m_backup + QLatin1Char('/') + smsId();
        const QString oldMessages = messageCount(stored);
        const QString journal = m_backup + QStringLiteral("/Manifest.mbdb.journal");
        const QString keyPath = programkey::keyPath();
        QString error;
        const QByteArray key = programkey::key(true, &error);
        QVERIFY2(!key.isEmpty(), qPrintable(error));
        const QString otherHome = m_dir.filePath(QStringLiteral("other-user-%1").arg(m_runs));
        QVERIFY(QDir().mkpath(otherHome));
        {
            const QByteArray home = qgetenv("HC_TEST_ENV");
            if (condition == QLatin1String("another user"))
                qputenv("HC_TEST_ENV", QFile::encodeName(otherHome));
            QString why;
            const bool killed = killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"),
                                                  QString::number(int(Step::Apply)), QStringLiteral("2")},
                                                 &why);
            qputenv("HC_TEST_ENV", home);
            QVERIFY2(killed, qPrintable(why));
        }
        const QString snapshot = m_backup + QStringLiteral("-snapshot");
        if (condition.startsWith(QLatin1String("key "))) {
            QVERIFY(QFile::remove(keyPath));
            if (condition == QLatin1String("key made anew")) {
                QTest::qWait(1100); // a key made later than the list, as the file times tell
                QVERIFY(!programkey::key(true, &error).isEmpty());
            }
        } else if (condition == QLatin1String("snapshot")) {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), m_backup, snapshot}), 0);
        } else if (condition == QLatin1String("list removed")) {
            QVERIFY(QFile::remove(journal));
        } else if (condition == QLatin1String("list a pipe")) {
            QVERIFY(QFile::remove(journal));
            QCOMPARE(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        } else if (condition == QLatin1String("list a link")) {
            const QString moved = m_dir.filePath(QStringLiteral("moved-list-%1").arg(m_runs));
            QVERIFY(QFile::rename(journal, moved) && QFile::link(moved, journal));
        } else if (condition == QLatin1String("new files removed")) {
            for (const QString& left : QDir(m_backup).entryList({QStringLiteral("*.new")}, QDir::Files))
                QVERIFY(QFile::remove(m_backup + QLatin1Char('/') + left));
        }
        const auto before = filesBelow(m_backup);

        const QString read = readerRefusal(m_backup);
        QVERIFY2(read.contains(QStringLiteral(" cannot be read as a whole backup")), qPrintable(read));
        const QString written = writerRefusal(m_backup);
        QVERIFY2(!written.isEmpty(), "a writer took a backup with part of a write in place");
        QCOMPARE(filesBelow(m_backup), before);
        QCOMPARE(offersPutBack(m_backup), putBack);
        if (putBack)
            QVERIFY2(read.contains(QStringLiteral("Or have it put back as it was before that write")),
                     qPrintable(read));

        QString expected = QString::number(3000);
        if (follow == QLatin1String("put the key back")) {
            QVERIFY2(read.contains(QStringLiteral("put %1 and open the backup again")
                                       .arg(condition == QLatin1String("key removed")
                                                ? QStringLiteral("it back as %1").arg(keyPath)
                                                : QStringLiteral("that key file back as %1").arg(keyPath))),
                     qPrintable(read));
            if (condition == QLatin1String("key made anew"))
                QVERIFY2(read.contains(QStringLiteral("which was made after the list was written")), qPrintable(read));
            QVERIFY(!QFile::exists(keyPath) || QFile::remove(keyPath));
            QVERIFY(writeFile(keyPath, key));
            QVERIFY(QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner));
            QCOMPARE(readerRefusal(m_backup), QString());
        } else if (follow == QLatin1String("remove the lock")) {
            const QString lock = m_backup + QStringLiteral("/Manifest.mbdb.lock");
            QVERIFY2(read.contains(QStringLiteral("%1 is its lock").arg(lock)) &&
                         read.contains(QStringLiteral("remove that lock file and open the backup again")),
                     qPrintable(read));
            const auto kept = filesBelow(snapshot);
            QVERIFY(QFile::remove(lock));
            QCOMPARE(readerRefusal(m_backup), QString());
            QCOMPARE(filesBelow(snapshot), kept);
            // The snapshot, its lock now of one name, is finished by its own next open too.
            QCOMPARE(readerRefusal(snapshot), QString());
            verifyWhole(snapshot, expected);
        } else if (follow == QLatin1String("open as that user")) {
            QVERIFY2(read.contains(QStringLiteral("open the backup with this program as that user, on that computer: "
                                                  "that finishes the write")),
                     qPrintable(read));
            QVERIFY(runChild({QStringLiteral("open"), m_backup}, otherHome));
        } else {
            BackupFilePlacer::putBackLeftWrite(QDir(m_backup));
            expected = oldMessages;
            QCOMPARE(readerRefusal(m_backup), QString());
        }
        verifyWhole(m_backup, expected);
        writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
    }

    // Putting a backup back, cut off before it changed anything and before it removed the list: the
    // first is done again in full, the second leaves a whole backup whose writer says how to go on.
    void putBackCutOff_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("before the kept sms.db goes back") << int(Step::PutBack);
        QTest::newRow("before the list goes") << int(Step::Finish);
    }
    void putBackCutOff()
    {
        QFETCH(int, failAt);
        const QString oldMessages = messageCount(m_backup + QLatin1Char('/') + smsId());
        QString why;
        QVERIFY2(killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"), QString::number(int(Step::Apply)),
                                   QStringLiteral("2")},
                                  &why),
                 qPrintable(why));
        QVERIFY(QFile::remove(programkey::keyPath()));
        BackupFilePlacer::beforeStep = [failAt](Step step, const QString&) {
            if (int(step) == failAt)
                throw std::runtime_error("injected");
        };
        QCOMPARE(refusal([&] { BackupFilePlacer::putBackLeftWrite(QDir(m_backup)); }), QStringLiteral("injected"));
        BackupFilePlacer::beforeStep = nullptr;
        if (failAt == int(Step::PutBack)) {
            QVERIFY(offersPutBack(m_backup));
            BackupFilePlacer::putBackLeftWrite(QDir(m_backup));
        } else {
            QCOMPARE(readerRefusal(m_backup), QString());
            const QString text = writerRefusal(m_backup);
            QVERIFY2(text.contains(QStringLiteral("remove that list")), qPrintable(text));
            QVERIFY(QFile::remove(m_backup + QStringLiteral("/Manifest.mbdb.journal")));
            QCOMPARE(readerRefusal(m_backup), QString());
        }
        verifyWhole(m_backup, oldMessages);
        writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
    }

    // The making of the key killed between the key taking its name and its temporary name going:
    // the key, with a second name, still serves the next write, and the start's sweep removes the
    // temporary name.
    void keyLeftWithASecondName()
    {
        const QString keyPath = programkey::keyPath();
        QVERIFY(!QFile::exists(keyPath) || QFile::remove(keyPath));
        QString why;
        QVERIFY2(killedchild::run({QStringLiteral("make-key")}, &why), qPrintable(why));
        const QStringList left =
            QDir(QFileInfo(keyPath).path()).entryList({QStringLiteral("program.key.new-*")}, QDir::Files);
        QCOMPARE(left.size(), 1);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
        QCOMPARE(int(st.st_nlink), 2);
        const QByteArray key = readFile(keyPath);

        writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
        programkey::removeLeftovers();
        QCOMPARE(QDir(QFileInfo(keyPath).path()).entryList({QStringLiteral("program.key.new-*")}, QDir::Files),
                 QStringList());
        QCOMPARE(readFile(keyPath), key);
    }

    // A write of an earlier version cut off with nothing in place and with sms.db in place: the
    // version before the sealed list named each new file by its identity, the version before this
    // one sealed its list without what each name held. This version finishes both as they did.
    void earlierListIsFinished_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<bool>("partly");
        QTest::newRow("identities, nothing in place") << false << false;
        QTest::newRow("identities, sms.db in place") << false << true;
        QTest::newRow("sealed, nothing in place") << true << false;
        QTest::newRow("sealed, sms.db in place") << true << true;
    }
    void earlierListIsFinished()
    {
        QFETCH(bool, sealed);
        QFETCH(bool, partly);
        const QDir backup(m_backup);
        const QString stored = backup.filePath(smsId());
        const QString index = backup.filePath(QStringLiteral("Manifest.mbdb"));
        const QString stamp = QStringLiteral("-1700000000");
        QVERIFY(::link(QFile::encodeName(index).constData(), QFile::encodeName(index + stamp).constData()) == 0);
        QVERIFY(::link(QFile::encodeName(stored).constData(), QFile::encodeName(stored + stamp).constData()) == 0);
        QVERIFY(QFile::copy(m_newDb, stored + QStringLiteral(".new")));
        MbdbFile::Records records = MbdbFile::read(index);
        MbdbFile::addLocalFile(records, stored + QStringLiteral(".new"), QStringLiteral("HomeDomain"), kSmsPath);
        QList<_MbdbRecord> list = records.values();
        MbdbFile::write(list, index + QStringLiteral(".new"));
        QByteArray lines;
        for (const QString& name : {smsId(), QStringLiteral("Manifest.mbdb")}) {
            const QString path = backup.filePath(name + QStringLiteral(".new"));
            MadeFileIdentity identity;
            QVERIFY(ownFileIdentity(path, &identity));
            lines += name.toUtf8() + ".new " + name.toUtf8() + ' ' +
                     (sealed ? QByteArray::number(identity.size) + ' ' + sha1Hex(readFile(path)) : identity.toText()) +
                     '\n';
        }
        if (sealed) {
            QString error;
            const QByteArray key = programkey::key(true, &error);
            QVERIFY2(!key.isEmpty(), qPrintable(error));
            lines = "renames 2 " + QMessageAuthenticationCode::hash(lines, key, QCryptographicHash::Sha256).toHex() +
                    '\n' + lines;
        }
        QVERIFY(writeFile(backup.filePath(QStringLiteral("Manifest.mbdb.lock")),
                          "aside Manifest.mbdb" + stamp.toUtf8() + "\naside " + smsId().toUtf8() + stamp.toUtf8() +
                              "\nnew " + smsId().toUtf8() + ".new\nnew Manifest.mbdb.new\n"));
        QVERIFY(writeFile(backup.filePath(QStringLiteral("Manifest.mbdb.journal")), lines));
        if (partly)
            QVERIFY(QFile::remove(stored) && QFile::rename(stored + QStringLiteral(".new"), stored));

        QCOMPARE(readerRefusal(m_backup), QString());
        verifyWhole(m_backup, QStringLiteral("3000"));
        QVERIFY(QFile::exists(stored + stamp) && QFile::exists(index + stamp));
        writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
    }

    // A snapshot made with hard links (cp -al) gives the lock of a write killed part-way a second
    // name: a writer refuses it, naming the file and what to do and what that costs; once the user
    // has done so the next write succeeds, and the snapshot keeps every file as it was.
    void hardLinkedLockRefusedSayingWhatToDo()
    {
        QString why;
        QVERIFY2(killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"), QString::number(int(Step::PutFile)),
                                   QStringLiteral("2")},
                                  &why),
                 qPrintable(why));
        const QString snapshot = m_backup + QStringLiteral("-snapshot");
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), m_backup, snapshot}), 0);
        const auto kept = filesBelow(snapshot);
        const QString lock = m_backup + QStringLiteral("/Manifest.mbdb.lock");
        try {
            BackupFilePlacer placer{QDir(m_backup)};
            QFAIL("a writer used a lock file with a second name");
        } catch (const std::runtime_error& e) {
            const QByteArray text = e.what();
            for (const QByteArray& said :
                 {QFile::encodeName(lock) + " is the lock this program takes to write into the backup",
                  QByteArray("it has a second name (a hard link, as a copy made with \"cp -al\" leaves)"),
                  QByteArray("If no other copy of this program is writing into the backup, remove that file and try "
                             "again"),
                  QByteArray("ending in \".new\", stay in the folder")})
                QVERIFY2(text.contains(said), e.what());
        }
        // A reader reads the backup as it stands meanwhile: nothing of the write is in place.
        {
            BackupManifest opened(m_backup);
            opened.loadMbdb();
            QVERIFY(opened.smsDb);
        }
        QVERIFY(QFile::remove(lock));
        writeSmsDb(m_backup, m_laterDb, QStringLiteral("7"));
        QCOMPARE(filesBelow(snapshot), kept);
    }

    // A backup on a disk that shows every file the program makes there as another user's (a stick or
    // share mounted for another user): a write says that the folder cannot hold the program's
    // locks and what to do, names no lock file to remove, and changes nothing. Files made under
    // another user's file-system uid and gid stand in for such a mount.
    void backupWhoseFilesShowAsAnotherUsers()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make files as another user");
        QList<QPair<QByteArray, mode_t>> modes;
        for (const QString& folder : {m_dir.path(), m_backup}) {
            struct stat st = {};
            QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
            modes.prepend({QFile::encodeName(folder), st.st_mode & 07777});
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), folder == m_backup ? 0777 : 0711) == 0);
        }
        const auto restore = qScopeGuard([&modes] {
            for (const auto& [folder, mode] : modes)
                ::chmod(folder.constData(), mode);
        });
        const auto before = filesBelow(m_backup);
        QString said;
        {
            const int group = ::setfsgid(65534);
            const int user = ::setfsuid(65534);
            try {
                BackupFilePlacer placer{QDir(m_backup)};
            } catch (const std::runtime_error& e) {
                said = QString::fromUtf8(e.what());
            }
            ::setfsuid(user);
            ::setfsgid(group);
        }
        QVERIFY2(!said.isEmpty(), "a writer took a lock in a folder that cannot hold one");
        for (const QString& part :
             {QStringLiteral("%1 cannot be written into: ").arg(m_backup),
              QStringLiteral("it belongs to another user (uid 65534"),
              QStringLiteral("So that folder cannot hold this program's locks (the file was removed again)"),
              QStringLiteral("mount its disk for your user, or copy the backup into a folder of your own")})
            QVERIFY2(said.contains(part), qPrintable(said));
        QVERIFY2(!said.contains(QLatin1String("remove that file")), qPrintable(said));
        QCOMPARE(filesBelow(m_backup), before);

        // Where its files are the user's, the same backup is written.
        {
            BackupFilePlacer placer{QDir(m_backup)};
            placer.replaceFile(m_laterDb, QStringLiteral("HomeDomain"), kSmsPath);
            placer.commit();
        }
        verifyWhole(m_backup, QStringLiteral("7"));
    }

    void cleanup()
    {
        BackupFilePlacer::beforeStep = nullptr;
        for (const QString& mounted : std::as_const(m_mounts))
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        m_mounts.clear();
    }

private:
    static constexpr int kManyFiles = 10000;

    // A write into the test's backup killed right after its new sms.db took its name, the backup
    // then copied as HOW says; the copy's next open finishes the write, and a later write into it
    // succeeds.
    void killCopyAndFinish(const QString& how)
    {
        QString why;
        QVERIFY2(killedchild::run({m_backup, m_newDb, m_files, QStringLiteral("1"), QString::number(int(Step::Apply)),
                                   QStringLiteral("2")},
                                  &why),
                 qPrintable(why));
        const QString copy = copyOf(m_backup, how);
        if (copy.isEmpty())
            return;
        const QString left =
            QLatin1Char('/') + mbdbFileId(QStringLiteral("MediaDomain"), attachmentPath(0)) + QStringLiteral(".new");
        QVERIFY(QFileInfo::exists(copy + left));
        QVERIFY(inodeOf(copy + left) != inodeOf(m_backup + left) || how == QLatin1String("another file system"));

        BackupManifest opened(copy);
        opened.loadMbdb();
        verifyWhole(copy, QStringLiteral("3000"));
        writeSmsDb(copy, m_laterDb, QStringLiteral("7"));
    }

    // A write of DB into BACKUP as its sms.db succeeds and leaves it whole, holding MESSAGES.
    static void writeSmsDb(const QString& backup, const QString& db, const QString& messages)
    {
        {
            BackupFilePlacer placer{QDir(backup)};
            placer.replaceFile(db, QStringLiteral("HomeDomain"), kSmsPath);
            placer.commit();
        }
        verifyWhole(backup, messages);
    }

    // What another program does that writes a newer backup of the device into BACKUP: its message
    // database and its index anew, whatever else is in the folder.
    void writeNewerBackup(const QString& backup)
    {
        const QString index = backup + QStringLiteral("/Manifest.mbdb");
        MbdbFile::Records records = MbdbFile::read(index);
        MbdbFile::addLocalFile(records, m_laterDb, QStringLiteral("HomeDomain"), kSmsPath);
        QList<_MbdbRecord> list = records.values();
        const QString newer = m_dir.filePath(QStringLiteral("newer-index-%1").arg(m_runs));
        MbdbFile::write(list, newer);
        const QString stored = backup + QLatin1Char('/') + smsId();
        QVERIFY(QFile::remove(stored) && QFile::copy(m_laterDb, stored));
        QVERIFY(QFile::remove(index) && QFile::rename(newer, index));
    }

    // A copy of BACKUP made as HOW says, or empty (the test skipped or failed).
    QString copyOf(const QString& backup, const QString& how)
    {
        const QString into = m_dir.filePath(QStringLiteral("copy-%1").arg(m_runs));
        if (!QDir().mkpath(into)) {
            QTest::qFail("cannot make the copy's folder", __FILE__, __LINE__);
            return QString();
        }
        const QString copy = into + QStringLiteral("/backup");
        int code = -1;
        if (how == QLatin1String("cp -a")) {
            code = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, copy});
        } else if (how == QLatin1String("tar")) {
            const QFileInfo info(backup);
            code = QProcess::execute(QStringLiteral("bash"),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("tar -C \"$1\" -cf - \"$2\" | tar -C \"$3\" -xf - "
                                                     "&& mv \"$3/$2\" \"$3/backup\""),
                                      QStringLiteral("tar"), info.absolutePath(), info.fileName(), into});
        } else {
            if (::geteuid() != 0) {
                QTest::qSkip("only root can mount another file system here", __FILE__, __LINE__);
                return QString();
            }
            if (::mount("hc-test", QFile::encodeName(into).constData(), "tmpfs", 0, "mode=0700") != 0) {
                QTest::qSkip(
                    qPrintable(QStringLiteral("cannot mount a file system here: %1").arg(qt_error_string(errno))),
                    __FILE__, __LINE__);
                return QString();
            }
            m_mounts.append(into);
            code = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, copy});
        }
        if (code == 0)
            return copy;
        QTest::qFail(qPrintable(QStringLiteral("%1 failed").arg(how)), __FILE__, __LINE__);
        return QString();
    }

    // BACKUP is whole: every file record of its index against its stored file, nothing of a write
    // left but the previous files it kept, and the stored sms.db holds MESSAGES messages by the
    // sqlite3 CLI. *FILES gets the number of file records.
    static void verifyWhole(const QString& backup, const QString& messages, int* files = nullptr)
    {
        verifyStoredFiles(backup, files);
        QCOMPARE(messageCount(backup + QLatin1Char('/') + smsId()), messages);
        QCOMPARE(
            QDir(backup).entryList({QStringLiteral("*.new"), QStringLiteral("*.lock"), QStringLiteral("*.journal")},
                                   QDir::Files | QDir::Hidden),
            QStringList());
    }

    QTemporaryDir m_dir;
    QString m_backup;
    QString m_local;
    QString m_newDb;
    QString m_laterDb;
    QString m_files;
    QStringList m_mounts;
    int m_runs = 0;
};

// The child: puts the message database DB into BACKUP as its sms.db and the first COUNT files of
// FILES as attachments, killed when the write reaches STEP for the OCCURRENCE-th time; or, with
// "open" BACKUP, opens the backup (code 0 once it reads whole).
int childMain(const QStringList& args)
{
    if (args.size() == 2 && args.at(0) == QLatin1String("open")) {
        try {
            BackupManifest opened(args.at(1));
            opened.loadMbdb();
            return opened.smsDb ? 0 : 1;
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
            return 1;
        }
    }
    if (args.size() == 1 && args.at(0) == QLatin1String("make-key")) {
        programkey::afterLinkForTests = [] { killedchild::die(); };
        QString error;
        programkey::key(true, &error);
        qWarning("The key was made before it was killed: %s", qPrintable(error));
        return 1;
    }
    if (args.size() != 6)
        return 1;
    const int step = args.at(4).toInt();
    const int occurrence = args.at(5).toInt();
    int seen = 0;
    BackupFilePlacer::beforeStep = [&](Step at, const QString&) {
        if (int(at) == step && ++seen == occurrence)
            killedchild::die();
    };
    try {
        BackupFilePlacer placer{QDir(args.at(0))};
        placer.replaceFile(args.at(1), QStringLiteral("HomeDomain"), kSmsPath);
        for (int i = 0; i < args.at(3).toInt(); ++i)
            placer.addFile(args.at(2) + QLatin1Char('/') + QString::number(i), QStringLiteral("MediaDomain"),
                           attachmentPath(i));
        placer.commit();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
    qWarning("The write ended before it was killed");
    return 1;
}

int main(int argc, char* argv[])
{
    return killedchild::testMain<QCoreApplication, TestBackupFilePlacer>(argc, argv, childMain);
}
#include "test_backup_file_placer.moc"
