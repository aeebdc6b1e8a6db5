/*
 * Test helpers that drive an external Python generator and inspect what it and the program leave
 * on disk. Every generator run goes through runGenerator, which wraps runTool and turns a null
 * output into an error message. generate, expectedRecord and verifyStoredFiles let a test compare
 * a backup against the records the generator expects. plantNotes writes crafted lock and journal
 * files, or links, into a backup. filesBelow snapshots a tree so a test can compare it before and
 * after.
 */
#include "BackupFixture.h"

#include "ManifestNode.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace backupfixture {

QByteArray runTool(const QString &program, const QStringList &args, const QByteArray &input)
{
    // The process waits at most 30 s to start and ten minutes to finish. Any abnormal exit or
    // nonzero code yields a null array, which callers use as the failure signal.
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return QByteArray();
    if (!input.isEmpty())
        process.write(input);
    // Closing stdin even when no input was given lets a tool that reads stdin reach end of input
    // instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    QByteArray out = process.readAllStandardOutput();
    // A successful run with no output still returns a non-null empty array, so only a failure
    // tests true for isNull().
    return out.isNull() ? QByteArray("") : out;
}

QString runGenerator(const QStringList &args, QByteArray *output)
{
    const QString script = testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py");
    // The script's path goes first and ARGS follow it. The returned message is empty on success,
    // so callers test it with isEmpty().
    const QByteArray out = runTool(testenv::python(), QStringList{script} + args);
    if (out.isNull())
        return QStringLiteral("backupgen.py %1 failed").arg(args.join(QLatin1Char(' ')));
    if (output)
        *output = out;
    return QString();
}

QStringList staleRecordSizes()
{
    return {QStringLiteral("--recorded-size"), QStringLiteral("HomeDomain/Library/SMS/sms.db=-16384"),
            QStringLiteral("--recorded-size"),
            QStringLiteral("HomeDomain/Library/AddressBook/AddressBook.sqlitedb=+4096")};
}

// Merged channels put sqlite3's own error text into the result, so a failure to open shows up as
// text other than "ok" rather than as an empty string.
QString integrityCheck(const QString& path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-readonly"), path, QStringLiteral("pragma integrity_check")});
    if (!process.waitForFinished(600000))
        return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(process.readAll()).trimmed();
}

QString makeSampleSource(const QString &dir)
{
    // Any existing entry at DIR counts as already generated, so a tree left by an earlier run is
    // reused as it stands.
    if (QFileInfo::exists(dir))
        return QString();
    return runGenerator({QStringLiteral("sample-source"), dir});
}

QJsonObject generate(const QString &source, const QString &out, const QStringList &options, QString *error)
{
    // For example, OUT "/tmp/b" gives "/tmp/b.json". The caller's OPTIONS go after the fixed
    // arguments.
    const QString expected = out + QStringLiteral(".json");
    *error = runGenerator(QStringList{QStringLiteral("backup"), source, out, QStringLiteral("--expected"), expected}
                          + options);
    if (!error->isEmpty())
        return QJsonObject();
    return QJsonDocument::fromJson(readFile(expected)).object();
}

QJsonObject expectedRecord(const QJsonObject &expected, const QString &domain, const QString &path)
{
    const QJsonArray records = expected.value(QStringLiteral("records")).toArray();
    // The first record whose domain and path both match wins. An empty object means no record
    // matched.
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        if (record.value(QStringLiteral("domain")).toString() == domain
            && record.value(QStringLiteral("path")).toString() == path)
            return record;
    }
    return QJsonObject();
}

const _ManifestNode *findNode(const _ManifestNode *root, const QString &treePath)
{
    const _ManifestNode *node = root;
    // Each name must equal a child's name exactly. The walk stops at the first missing name and
    // returns null, not the deepest node it reached.
    for (const QString &name : treePath.split(QLatin1Char('/'))) {
        const _ManifestNode *next = nullptr;
        for (const _ManifestNode *child : node->children) {
            if (child->name == name) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

void verifyStoredFiles(const QString &backup, int *files)
{
    QByteArray json;
    const QString error = runGenerator({QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")}, &json);
    // QVERIFY2 and QCOMPARE return from this function on failure, so *FILES is written only when
    // every record matched.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int count = 0;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject r = v.toObject();
        // These are the POSIX file-type bits: only records whose mode marks a regular file are
        // checked and counted, while directories and links are skipped.
        if ((r.value(QStringLiteral("mode")).toInt() & 0xF000) != 0x8000)
            continue;
        const QString stored = backup + QLatin1Char('/') + r.value(QStringLiteral("fileId")).toString();
        QVERIFY2(QFileInfo(stored).isFile(), qPrintable(stored));
        const QByteArray bytes = readFile(stored);
        // JSON numbers arrive as doubles, so the size is converted to qint64 before it is compared
        // with the byte count read.
        QCOMPARE(qint64(r.value(QStringLiteral("size")).toDouble()), qint64(bytes.size()));
        // The lowercase hex digest is compared with the generator's dataHash string as Latin-1
        // bytes.
        QCOMPARE(r.value(QStringLiteral("dataHash")).toString().toLatin1(), sha1Hex(bytes));
        ++count;
    }
    if (files)
        *files = count;
}

QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

namespace {

const QString kSmsId = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Success needs the open, a write of every byte and a flush. Truncate replaces any earlier
    // content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

} // namespace

QStringList plantedNoteCases()
{
    return {QStringLiteral("lock naming stored files and property lists"),
            QStringLiteral("lock naming an earlier kept copy"),
            QStringLiteral("lock of odd bytes"),
            QStringLiteral("lock a second name of the index"),
            QStringLiteral("lock a second name of the stored sms.db"),
            QStringLiteral("lock a second name of a file outside"),
            QStringLiteral("lock a link to a file outside"),
            QStringLiteral("journal naming stored files and property lists"),
            QStringLiteral("journal putting a planted file over sms.db"),
            QStringLiteral("journal a second name of a file outside")};
}

QStringList plantNotes(const QString &plantCase, const QString &backup, const QString &outside, QString *error)
{
    const QDir dir(backup);
    const QString lock = dir.filePath(QStringLiteral("Manifest.mbdb.lock"));
    const QString journal = dir.filePath(QStringLiteral("Manifest.mbdb.journal"));
    // This is a hard link, a second name for the same file, unlike the symbolic link QFile::link
    // makes in the fourth lock case. A failure only records a message.
    const auto link = [&](const QString &target, const QString &name) {
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) != 0)
            *error = QStringLiteral("cannot link %1").arg(name);
    };
    // Most cases plant only the lock. The journal cases replace or extend this list. Because
    // *ERROR is written only on failure and is tested at the end, the caller must pass it in
    // empty.
    QStringList planted{QStringLiteral("Manifest.mbdb.lock")};
    const QByteArray namingStored = "aside " + kSmsId.toUtf8() + "\nnew Manifest.plist\nscratch Info.plist\n" +
                                    "aside Status.plist\nnew " + kSmsId.toUtf8() + "\nnew Manifest.mbdb\n";
    if (plantCase == QLatin1String("lock naming stored files and property lists")) {
        if (!writeBytes(lock, namingStored))
            *error = QStringLiteral("cannot write %1").arg(lock);
    } else if (plantCase == QLatin1String("lock naming an earlier kept copy")) {
        // A copy an earlier write kept, its own file: the lock names it in the program's form.
        const QString kept = kSmsId + QStringLiteral("-1700000000");
        // Both the copy of the stored file and the lock must be written; a failure of either
        // reports the lock.
        if (!writeBytes(dir.filePath(kept), readFile(dir.filePath(kSmsId))) ||
            !writeBytes(lock, "aside " + kept.toUtf8() + "\naside Manifest.mbdb-1700000000\n"))
            *error = QStringLiteral("cannot write %1").arg(lock);
    } else if (plantCase == QLatin1String("lock of odd bytes")) {
        // The explicit length of 44 keeps the embedded NUL and the bytes after it, which a plain C
        // string would cut off.
        QByteArray odd("aside ../outside\nnew /etc/passwd\n\0\xff\xfe scratch \n\n  new  \n", 44);
        // After a run of 3000 repeated control bytes, the lock still ends with a line naming a
        // stored file.
        odd += QByteArray(3000, '\x07') + "aside " + kSmsId.toUtf8() + "-1\n";
        if (!writeBytes(lock, odd))
            *error = QStringLiteral("cannot write %1").arg(lock);
    } else if (plantCase == QLatin1String("lock a second name of the index")) {
        link(dir.filePath(QStringLiteral("Manifest.mbdb")), lock);
    } else if (plantCase == QLatin1String("lock a second name of the stored sms.db")) {
        link(dir.filePath(kSmsId), lock);
    } else if (plantCase == QLatin1String("lock a second name of a file outside")) {
        link(outside, lock);
    } else if (plantCase == QLatin1String("lock a link to a file outside")) {
        if (!QFile::link(outside, lock))
            *error = QStringLiteral("cannot link %1").arg(lock);
    } else if (plantCase == QLatin1String("journal naming stored files and property lists")) {
        planted = QStringList{QStringLiteral("Manifest.mbdb.journal")};
        if (!writeBytes(journal, "Manifest.plist Info.plist\n" + kSmsId.toUtf8() + " Status.plist\n" +
                                     "Status.plist " + kSmsId.toUtf8() + "\n"))
            *error = QStringLiteral("cannot write %1").arg(journal);
    } else if (plantCase == QLatin1String("journal putting a planted file over sms.db")) {
        // The planted file is listed first, and the lock this case also writes is added after the
        // writes.
        planted = QStringList{QStringLiteral("Manifest.mbdb.journal"), kSmsId + QStringLiteral(".new")};
        if (!writeBytes(dir.filePath(kSmsId + QStringLiteral(".new")), "planted") ||
            !writeBytes(lock, "new " + kSmsId.toUtf8() + ".new\n") ||
            !writeBytes(journal, kSmsId.toUtf8() + ".new " + kSmsId.toUtf8() + " 1 2 7 3 4\n"))
            *error = QStringLiteral("cannot write %1").arg(journal);
        planted << QStringLiteral("Manifest.mbdb.lock");
    } else if (plantCase == QLatin1String("journal a second name of a file outside")) {
        // Here the lock keeps its place in the list, and the journal, a hard link to OUTSIDE, is
        // added to it.
        planted << QStringLiteral("Manifest.mbdb.journal");
        link(outside, journal);
        if (!writeBytes(lock, namingStored))
            *error = QStringLiteral("cannot write %1").arg(lock);
    } else {
        *error = QStringLiteral("no such case: %1").arg(plantCase);
    }
    // If any step failed, an empty list is returned, so callers never act on a partial plant.
    return error->isEmpty() ? planted : QStringList();
}

QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included. Directories are walked but not stored, and a link's
    // own target is recorded as "-> target" rather than followed. The map's key order makes two
    // snapshots compare directly.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            files.insert(name, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isFile())
            files.insert(name, readFile(path));
    }
    return files;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as a null array, the same as the failure value of
    // runTool.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace backupfixture
