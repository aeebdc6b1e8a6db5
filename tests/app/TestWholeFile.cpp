// The one file copy of the program: whole or absent, with or without a sync per file; cmp(1)
// compares the bytes.

#include "DataFolders.h"
#include "FileModes.h"
#include "FileSizeLimit.h"
#include "KilledChild.h"
#include "OrdinaryUser.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <sys/stat.h>

// This registration lets CopySync serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CopySync)

namespace {

// Truncates any existing file; true only when open, the full write and the flush all succeed.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// The fixed seed 42 gives the same bytes on every run; bounded(256) yields values 0 through 255,
// so every byte value can occur.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// cmp -s exits 0 only for identical contents. A difference, a missing file or a failure to start
// cmp all give a nonzero result, which counts as "not the same".
bool sameBytes(const QString& a, const QString& b)
{
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

// Keeps the permission bits together with the setuid, setgid and sticky bits. It returns 0 when
// stat fails, so a missing path fails any comparison with a real mode.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Hidden entries are included so that dot-prefixed temporaries left behind are seen; sorting by
// name makes the lists comparable.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

private slots:
    // The sizes are 0, 1 and 300*1024+7 = 307207 bytes; the extra 7 leaves a tail that is not a
    // multiple of 1024.
    void copies_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<CopySync>("sync");
        QTest::newRow("empty file, deferred") << 0 << CopySync::Deferred;
        QTest::newRow("one byte, per file") << 1 << CopySync::PerFile;
        QTest::newRow("several buffers, deferred") << 300 * 1024 + 7 << CopySync::Deferred;
        QTest::newRow("several buffers, per file") << 300 * 1024 + 7 << CopySync::PerFile;
    }
    void copies()
    {
        QFETCH(int, size);
        QFETCH(CopySync, sync);
        QTemporaryDir from, to;
        const QString source = from.filePath("source.bin");
        QVERIFY(writeFile(source, randomBytes(size)));
        const QString target = to.filePath("copy.bin");
        copyWholeFile(source, target, sync);
        QVERIFY(sameBytes(source, target));
        // Apart from matching bytes, the target folder must hold only the copy, with no temporary
        // left beside it.
        QCOMPARE(entries(to.path()), QStringList({"copy.bin"}));
    }

    void permissions()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("source");
        QVERIFY(writeFile(source, "new"));
        QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0640), 0);
        // A new copy gets the user's mode whatever the source's (the program's own files are
        // private), a replaced file keeps its own.
        const mode_t oldMask = ::umask(022);
        copyWholeFile(source, dir.filePath("new"), CopySync::Deferred);
        ::umask(oldMask);
        // 0666 with umask 022 gives 0644, which differs from the source's 0640.
        QCOMPARE(modeOf(dir.filePath("new")), mode_t(0644));
        const QString existing = dir.filePath("existing");
        QVERIFY(writeFile(existing, "old and longer"));
        QCOMPARE(::chmod(QFile::encodeName(existing).constData(), 0600), 0);
        // The two-argument form uses copyWholeFile's default sync.
        copyWholeFile(source, existing);
        QCOMPARE(modeOf(existing), mode_t(0600));
        QVERIFY(sameBytes(source, existing));
    }

    // Under the program's private umask, a new file or folder in one of its own folders is its
    // user's alone, one elsewhere (an export) gets the modes the user's umask gives.
    void newFileModes_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("ownFolder");
        QTest::addColumn<int>("userUmask");
        QTest::addColumn<int>("mode");
        // Files are expected as 0666 less the umask (022 gives 0644, 027 gives 0640), or 0600 in
        // the private folder. Folders are expected as 0777 less the umask (0755, 0750), or 0700.
        for (const char* writer : {"copyWholeFile", "WholeFileWriter", "writeWholeFile"}) {
            QTest::addRow("%s, the user's folder, umask 022", writer) << writer << false << 022 << 0644;
            QTest::addRow("%s, the user's folder, umask 027", writer) << writer << false << 027 << 0640;
            QTest::addRow("%s, the program's folder", writer) << writer << true << 022 << 0600;
        }
        QTest::newRow("makeFolderPath, the user's folder, umask 022") << "makeFolderPath" << false << 022 << 0755;
        QTest::newRow("makeFolderPath, the user's folder, umask 027") << "makeFolderPath" << false << 027 << 0750;
        QTest::newRow("makeFolderPath, the program's folder") << "makeFolderPath" << true << 022 << 0700;
    }
    void newFileModes()
    {
        QFETCH(QString, writer);
        QFETCH(bool, ownFolder);
        QFETCH(int, userUmask);
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("own") && QDir(dir.path()).mkpath("user"));
        const QString source = dir.filePath("private source");
        QVERIFY(writeFile(source, "bytes"));
        QCOMPARE(::chmod(QFile::encodeName(source).constData(), 0600), 0);

        // The user's umask is set before makeCreatedFilesPrivate is called. The guard undoes both
        // even when a check fails, so later tests start from the default state.
        const mode_t oldMask = ::umask(mode_t(userUmask));
        filemodes::makeCreatedFilesPrivate();
        const auto restore = qScopeGuard([oldMask] {
            filemodes::resetForTests();
            ::umask(oldMask);
        });
        // Only "own" is registered as private; "user" stands for a folder outside the program's
        // own.
        filemodes::addPrivateFolder(dir.filePath("own"));
        const QString target = dir.filePath(ownFolder ? "own/new" : "user/new");
        QString error;
        if (writer == "copyWholeFile") {
            copyWholeFile(source, target);
        } else if (writer == "WholeFileWriter") {
            WholeFileWriter out(target);
            QVERIFY(out.open() && out.write("bytes", 5) && out.commit());
        } else if (writer == "writeWholeFile") {
            QVERIFY2(writeWholeFile(target, "bytes", &error), qPrintable(error));
        } else {
            // makeFolderPath creates both target and target/inner, so both must get the expected
            // mode.
            QVERIFY2(makeFolderPath(target + "/inner", &error), qPrintable(error));
            QCOMPARE(modeOf(target + "/inner"), mode_t(mode));
        }
        QCOMPARE(modeOf(target), mode_t(mode));
    }

    void longestName()
    {
        // The temporary name must not grow from the target's: a name of 255 bytes still copies.
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("s"), "x"));
        // 255 characters of 'n' are 255 bytes; failuresLeaveNothing expects a 256-byte name to
        // fail.
        const QString target = dir.filePath(QString(255, 'n'));
        copyWholeFile(dir.filePath("s"), target, CopySync::Deferred);
        QVERIFY(sameBytes(dir.filePath("s"), target));
    }

    // Each sync mode gets four failures: an absent source, an absent target folder, a folder
    // already at the target's name, and a 256-byte name.
    void failuresLeaveNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::addColumn<CopySync>("sync");
        for (const CopySync sync : {CopySync::Deferred, CopySync::PerFile}) {
            const char* kind = sync == CopySync::Deferred ? "deferred" : "per file";
            QTest::addRow("missing source, %s", kind) << "missing"
                                                      << "copy"
                                                      << "can not read" << sync;
            QTest::addRow("missing target folder, %s", kind) << "source"
                                                             << "no/copy"
                                                             << "can not write" << sync;
            QTest::addRow("folder at the target, %s", kind) << "source"
                                                            << "folder"
                                                            << "can not write" << sync;
            QTest::addRow("name too long, %s", kind) << "source" << QString(256, 'n') << "can not write" << sync;
        }
    }
    void failuresLeaveNothing()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, error);
        QFETCH(CopySync, sync);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("source"), "bytes"));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QStringList before = entries(dir.path());
        try {
            // copyWholeFile reports failure by throwing std::runtime_error; only the message
            // prefix is checked.
            copyWholeFile(dir.filePath(source), dir.filePath(target), sync);
            QFAIL("the copy succeeded");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
        }
        // The unchanged listings show that a failed copy left no temporary, neither beside the
        // target nor inside the folder in the way.
        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(entries(dir.filePath("folder")), QStringList());
    }

    void writerTakesTheNameWhenComplete()
    {
        QTemporaryDir dir;
        const mode_t oldMask = ::umask(022);
        const QString target = dir.filePath("download.bin");
        {
            WholeFileWriter writer(target, CopySync::Deferred);
            QVERIFY(writer.open());
            QVERIFY(writer.write("first ", 6));
            QVERIFY(writer.write("second", 6));
            // Until commit the written bytes live elsewhere; the target's name does not exist yet.
            QVERIFY(!QFile::exists(target));
            QVERIFY(writer.commit());
        }
        ::umask(oldMask);
        QCOMPARE(entries(dir.path()), QStringList({"download.bin"}));
        QCOMPARE(modeOf(target), mode_t(0644));
        QFile read(target);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("first second"));
        read.close();

        // A cancel, or a writer going out of scope uncommitted, keeps the earlier file; a
        // replacement keeps its permissions.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        {
            WholeFileWriter writer(target);
            QVERIFY(writer.open());
            QVERIFY(writer.write("other", 5));
            writer.cancel();
            // Unlike the cancelled writer, this one is simply destroyed at the end of the block
            // without a commit.
            WholeFileWriter dropped(target);
            QVERIFY(dropped.open());
            QVERIFY(dropped.write("other", 5));
        }
        QCOMPARE(entries(dir.path()), QStringList({"download.bin"}));
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("first second"));
        read.close();
        // A per-file commit over the 0600 file must keep 0600 rather than apply the umask.
        WholeFileWriter writer(target, CopySync::PerFile);
        QVERIFY(writer.open() && writer.write("new", 3) && writer.commit());
        QCOMPARE(modeOf(target), mode_t(0600));
        QCOMPARE(entries(dir.path()), QStringList({"download.bin"}));
    }

    // Without a sync per file as with one, a failed or cancelled writer leaves nothing of its own
    // and the earlier file as it was.
    void writerFailuresKeepTheTarget_data()
    {
        QTest::addColumn<CopySync>("sync");
        QTest::newRow("deferred") << CopySync::Deferred;
        QTest::newRow("per file") << CopySync::PerFile;
    }
    void writerFailuresKeepTheTarget()
    {
        QFETCH(CopySync, sync);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QString target = dir.filePath("kept.bin");
        QVERIFY(writeFile(target, "earlier"));
        const QStringList before = entries(dir.path());

        // A cancel after all was written.
        WholeFileWriter cancelled(target, sync);
        QVERIFY(cancelled.open() && cancelled.write("other", 5));
        cancelled.cancel();
        // A commit after cancel returns false and must not replace the earlier file.
        QVERIFY(!cancelled.commit());

        // A full disk, through the file size limit.
        WholeFileWriter full(target, sync);
        QVERIFY(full.open());
        const QByteArray bytes = randomBytes(8192);
        bool wrote = true;
        {
            // The limit lasts only for this block; 8192 bytes exceeds the 4096-byte limit, so the
            // write must fail.
            FileSizeLimit limit(4096);
            wrote = full.write(bytes.constData(), bytes.size());
        }
        QVERIFY(!wrote);
        QVERIFY(!full.errorString().isEmpty());
        QVERIFY(!full.commit());

        // A folder in the way of the name, and a folder that is missing.
        WholeFileWriter blocked(dir.filePath("folder"), sync);
        QVERIFY(!blocked.open());
        // The error string is the system's text for a directory in the way, not one made by the
        // writer.
        QCOMPARE(blocked.errorString(), QStringLiteral("Is a directory"));
        WholeFileWriter nowhere(dir.filePath("no/file"), sync);
        QVERIFY(!nowhere.open());
        QVERIFY(!nowhere.errorString().isEmpty());

        QCOMPARE(entries(dir.path()), before);
        QCOMPARE(entries(dir.filePath("folder")), QStringList());
        QFile read(target);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("earlier"));
    }

    void writerRefusesReadOnlyTarget()
    {
        // What the user made read-only is not replaced; root may write anything, so the checks
        // run as an ordinary user.
        HC_AS_ORDINARY_USER();
        QTemporaryDir dir;
        const QString target = dir.filePath("mine.txt");
        QVERIFY(writeFile(target, "mine"));
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0444), 0);
        WholeFileWriter writer(target);
        // The refusal happens at open, before any temporary is created, so the folder still holds
        // only mine.txt.
        QVERIFY(!writer.open());
        QCOMPARE(writer.errorString(), QStringLiteral("Permission denied"));
        QCOMPARE(entries(dir.path()), QStringList({"mine.txt"}));
        QCOMPARE(modeOf(target), mode_t(0444));
    }

    void writerChecksWhatWasFilledByName()
    {
        // A writer that fills the temporary file by name (a printer): the file takes the target's
        // name as it was left; when it was cut short, the file system says why.
        QTemporaryDir dir;
        const QString target = dir.filePath("printed.pdf");
        QVERIFY(writeFile(target, "earlier"));
        WholeFileWriter writer(target);
        QVERIFY(writer.open());
        // The test writes to the temporary path itself, in place of a printer filling the file by
        // name.
        QVERIFY(writeFile(writer.temporaryPath(), "printed"));
        // An empty string means the probe found no write error.
        QCOMPARE(writer.probeWriteError(), QString());
        QVERIFY(writer.commitFilledByName());
        QCOMPARE(entries(dir.path()), QStringList({"printed.pdf"}));
        QFile read(target);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("printed"));

        WholeFileWriter limited(target);
        QVERIFY(limited.open());
        QString reason;
        {
            FileSizeLimit limit(4096);
            reason = limited.probeWriteError();
        }
        // Under the 4096-byte limit the probe reports the system's file-too-large text.
        QCOMPARE(reason, QStringLiteral("File too large"));
        // Cancelling removes the limited writer's temporary; the listing then shows only the
        // committed file.
        limited.cancel();
        QCOMPARE(entries(dir.path()), QStringList({"printed.pdf"}));
    }

    // The temporary files of a copy and of a writer killed on the way are removed by a sweep of
    // their folder; the one a living writer holds, and a file of the user's, stay.
    void abandonedTemporariesRemoved()
    {
        QTemporaryDir dir;
        // killedchild::run passes each argument list to writeUntilKilled in a child process that
        // dies partway. The 300000-byte source is what the killed copy works from.
        QVERIFY(writeFile(dir.filePath("source"), randomBytes(300000)));
        QVERIFY(writeFile(dir.filePath(".copy-mine.txt"), "a user's own"));
        QString why;
        QVERIFY2(killedchild::run({"copy", dir.filePath("source"), dir.filePath("copied")}, &why), qPrintable(why));
        QVERIFY2(killedchild::run({"write", dir.filePath("written")}, &why), qPrintable(why));
        WholeFileWriter living(dir.filePath("living"));
        QVERIFY(living.open() && living.write("x", 1));
        const QStringList left = entries(dir.path());
        // Only the killed copy's temporary matches this pattern; ".copy-mine.txt" has a dot and
        // more than six characters after the prefix. The two ".part-" files belong to the killed
        // writer and the living one.
        QCOMPARE(left.filter(QRegularExpression("^\\.copy-[A-Za-z0-9]{6}$")).size(), 1);
        QCOMPARE(left.filter(QRegularExpression("^\\.part-")).size(), 2);

        // The sweep must remove the killed copy's and the killed writer's temporaries, but keep
        // the living writer's temporary and the user's look-alike file.
        removeAbandonedTemporaries(dir.path());
        QCOMPARE(entries(dir.path()),
                 QStringList({".copy-mine.txt", QFileInfo(living.temporaryPath()).fileName(), "source"}));
        // After the sweep the living writer can still commit; its temporary takes the name
        // "living".
        QVERIFY(living.commit());
        QCOMPARE(entries(dir.path()), QStringList({".copy-mine.txt", "living", "source"}));
    }

    // A file that cannot be synced among many (gone, or a pipe that has no disk to reach) fails
    // the whole call, named with the system's reason, whichever of the threads meets it.
    void syncFilesReportsTheFileThatFails_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<int>("badAt");
        QTest::addColumn<QString>("reason");
        // A badAt of -1 means no bad entry. An empty reason means the call must succeed, as in the
        // "a folder among files" row.
        QTest::newRow("no files") << 0 << QString() << -1 << QString();
        QTest::newRow("files in two folders") << 300 << QString() << -1 << QString();
        QTest::newRow("a folder among files") << 300 << QStringLiteral("folder") << 150 << QString();
        QTest::newRow("one file, missing") << 1 << QStringLiteral("missing") << 0 << QStringLiteral("No such file");
        QTest::newRow("missing file last of many")
            << 300 << QStringLiteral("missing") << 299 << QStringLiteral("No such file");
        QTest::newRow("pipe among many") << 300 << QStringLiteral("pipe") << 137 << QStringLiteral("Invalid argument");
    }

    void syncFilesReportsTheFileThatFails()
    {
        QFETCH(int, files);
        QFETCH(QString, bad);
        QFETCH(int, badAt);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            // Odd indexes go into sub and even ones into the top folder: index 137 lands in sub,
            // 150 in the top folder. File i holds i bytes, so file 0 is empty.
            const QString path = dir.filePath(QStringLiteral("%1/%2").arg(i % 2 ? "sub" : ".").arg(i));
            // For a "missing" entry nothing is created, but its path is still appended to the list
            // passed to syncFiles.
            if (i != badAt)
                QVERIFY(writeFile(path, QByteArray(i, 'x')));
            else if (bad == QLatin1String("pipe"))
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (bad == QLatin1String("folder"))
                QVERIFY(QDir().mkdir(path));
            paths.append(path);
        }
        QString error;
        try {
            // syncFiles reports a failure by throwing std::runtime_error; its text is kept for the
            // checks below.
            syncFiles(paths);
        } catch (const std::runtime_error& e) {
            error = QString::fromUtf8(e.what());
        }
        if (reason.isEmpty()) {
            QCOMPARE(error, QString());
            return;
        }
        // The message must name the failing path in native separators and also contain the
        // system's reason text.
        QVERIFY2(error.contains(QDir::toNativeSeparators(paths.at(badAt))) && error.contains(reason),
                 qPrintable(error));
    }
};

// The child: a copy of SOURCE to TARGET killed before it takes its name ("copy"), or a writer of
// TARGET killed after its first bytes ("write").
int writeUntilKilled(const QStringList& args)
{
    // The callback given to copyWholeFile ends the child through killedchild::die.
    if (args.size() == 3 && args.at(0) == QLatin1String("copy"))
        copyWholeFile(args.at(1), args.at(2), CopySync::PerFile, [] { killedchild::die(); });
    // args.value(1) gives an empty string when the list is shorter, so the writer is built
    // whatever the arguments are. Reaching the final return yields 1.
    WholeFileWriter writer(args.value(1));
    if (args.size() == 2 && args.at(0) == QLatin1String("write") && writer.open() && writer.write("half", 4))
        killedchild::die();
    return 1;
}

int main(int argc, char* argv[])
{
    // killedchild::testMain is given the application type, the test class and writeUntilKilled,
    // the function that handles the child argument lists used in abandonedTemporariesRemoved.
    return killedchild::testMain<QCoreApplication, TestWholeFile>(argc, argv, writeUntilKilled);
}
#include "TestWholeFile.moc"
