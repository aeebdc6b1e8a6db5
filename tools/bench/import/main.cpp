// bench_import [--messages N] [--encrypted] [--keep FILE]
//
// Generates a backup of the sample source with N messages (default 100 000) and its other kinds
// (tools/backupgen), opens it, runs the message cache step and the import into a fresh local
// database folder, printing each step's time and peak memory (VmHWM, reset before each step).
// Beside it, the sqlite3 shell loads the same message rows, dumped from the cached sms.db as
// single-row INSERTs with column names, in one transaction into a fresh database made from the
// local message DDL; the ratio compares that load with the import's messages step. --keep copies
// the imported message database to FILE, to compare the rows of two builds.

#include <BackupManifest.h>
#include <ITunesCacheSMSThread.h>
#include <ImportItunesBackupThread.h>
#include <ProgressForm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

const QString kPassword = QStringLiteral("bench password");

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

QByteArray sqlite(const QString& db, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db, sql}).trimmed();
}

// Peak resident memory in KiB since the last reset.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

class Steps
{
public:
    explicit Steps(QTextStream& out) : m_out(out) {}

    void begin(const QString& name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        endLocked();
        m_name = name;
        resetPeak();
        m_timer.start();
    }
    qint64 end()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return endLocked();
    }
    qint64 elapsedOf(const QString& name) const { return m_times.value(name, -1); }

private:
    qint64 endLocked()
    {
        if (m_name.isEmpty())
            return -1;
        const qint64 ms = m_timer.elapsed();
        m_out
            << QStringLiteral("  %1: %2 ms, peak %3 MiB\n").arg(m_name, -22).arg(ms).arg(peakKiB() / 1024.0, 0, 'f', 1);
        m_out.flush();
        m_times.insert(m_name, ms);
        m_name.clear();
        return ms;
    }

    QTextStream& m_out;
    std::mutex m_mutex;
    QString m_name;
    QElapsedTimer m_timer;
    QHash<QString, qint64> m_times;
};

// Runs WORKER to its end with the dialog hidden, so its queued reports are delivered as they come;
// the dialog's final report must be a success.
void runHidden(QThread& worker, ProgressForm& dialog)
{
    QString error;
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&](int result) {
        if (result != 1)
            error = QStringLiteral("the worker failed or was cancelled");
    });
    // The dialog's closing box (success or error) would wait for a click: close it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &dialog, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(20);
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    worker.wait();
    QCoreApplication::processEvents();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

QStringList columnsOf(const QString& db)
{
    return QString::fromUtf8(sqlite(db, QStringLiteral("select name from pragma_table_info('message')")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // The backup cache lives under the data folder: keep it inside the run's own folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int messages = 100000;
    bool encrypted = false;
    QString keep;
    QTextStream out(stdout);
    try {
        while (!args.isEmpty()) {
            const QString arg = args.takeFirst();
            if (arg == QLatin1String("--encrypted"))
                encrypted = true;
            else if (arg == QLatin1String("--messages") && !args.isEmpty())
                messages = args.takeFirst().toInt();
            else if (arg == QLatin1String("--keep") && !args.isEmpty())
                keep = args.takeFirst();
            else
                messages = 0;
        }
        if (!dir.isValid() || messages <= 0)
            throw std::runtime_error("usage: bench_import [--messages N > 0] [--encrypted] [--keep FILE]");
        const QString python = QStringLiteral(HC_PYTHON);
        const QString backupgen = QStringLiteral(HC_SOURCE_DIR "/tools/backupgen/backupgen.py");
        out << "import of a generated " << (encrypted ? "encrypted" : "plain") << " backup with " << messages
            << " messages\n";
        Steps steps(out);

        const QString source = dir.filePath(QStringLiteral("source"));
        const QString backupDir = dir.filePath(QStringLiteral("backup"));
        steps.begin(QStringLiteral("generate (python)"));
        run(python, {backupgen, QStringLiteral("sample-source"), source, QStringLiteral("--messages"),
                     QString::number(messages)});
        QStringList backupArgs{backupgen, QStringLiteral("backup"), source, backupDir};
        if (encrypted)
            backupArgs << QStringLiteral("--password") << kPassword;
        run(python, backupArgs);
        steps.end();

        steps.begin(QStringLiteral("open backup"));
        BackupManifest backup(backupDir);
        backup.loadManifestPlist();
        if (encrypted && !backup.unlock(kPassword))
            throw std::runtime_error("the backup does not unlock");
        backup.loadMbdb();
        steps.end();

        const QString folder = dir.filePath(QStringLiteral("local"));
        ProgressForm importDialog(QStringLiteral("bench"));
        ImportItunesBackupThread import(&backup, QDir(folder), &importDialog);
        ProgressForm cacheDialog(QStringLiteral("bench"));
        ITunesCacheSMSThread cache(&backup, import.cacheDir(), &cacheDialog);
        steps.begin(QStringLiteral("cache messages"));
        runHidden(cache, cacheDialog);
        steps.end();

        // The baseline's rows, dumped from the cached copy before the import removes it; only the
        // columns both tables have.
        const QString cachedDb =
            cache.cacheDir().absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
        const QString freshDb = dir.filePath(QStringLiteral("baseline.db"));
        QFile ddlFile(QStringLiteral(HC_SOURCE_DIR "/src/res/messages/localmsgdb_ddl.sql"));
        if (!ddlFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("can not read the message DDL");
        const QByteArray ddl = ddlFile.readAll();
        run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), freshDb}, ddl);
        const QStringList target = columnsOf(freshDb);
        QStringList common;
        for (const QString& column : columnsOf(cachedDb)) {
            if (target.contains(column, Qt::CaseInsensitive))
                common << column;
        }
        const QByteArray inserts = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), cachedDb},
                                       ".headers on\n.mode insert message\nselect " +
                                           common.join(QLatin1Char(',')).toUtf8() + " from message;\n");

        // Marks where each step of the import begins.
        ImportItunesBackupThread::beforeItem = [&steps](ImportItunesBackupThread::Step step, qint64 item) {
            static const char* const names[] = {"import: files",    "import: messages",  "import: contacts",
                                                "import: calls",    "import: calendars", "import: notes",
                                                "import: bookmarks"};
            if (item == 1)
                steps.begin(QString::fromLatin1(names[step]));
        };
        QElapsedTimer whole;
        whole.start();
        runHidden(import, importDialog);
        ImportItunesBackupThread::beforeItem = nullptr;
        steps.end();
        const qint64 importMs = whole.elapsed();
        const qint64 messagesMs = steps.elapsedOf(QStringLiteral("import: messages"));
        const QString importedDb = folder + QStringLiteral("/file-relay/var/mobile/Library/SMS/sms.db");
        const QByteArray imported = sqlite(importedDb, QStringLiteral("select count(*) from message"));
        if (!keep.isEmpty() && !QFile::copy(importedDb, keep))
            throw std::runtime_error("can not copy the imported database to " + keep.toStdString());

        steps.begin(QStringLiteral("sqlite3 shell INSERTs"));
        run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), freshDb}, "BEGIN;\n" + inserts + "COMMIT;\n");
        const qint64 shellMs = steps.end();
        const QByteArray loaded = sqlite(freshDb, QStringLiteral("select count(*) from message"));

        out << "import " << importMs << " ms in all; messages step " << messagesMs << " ms for " << imported
            << " rows; sqlite3 shell " << shellMs << " ms for " << loaded << " single-row INSERTs (" << common.size()
            << " columns); ratio "
            << (shellMs > 0 ? QString::number(double(messagesMs) / double(shellMs), 'f', 2) + QLatin1Char('x')
                            : QStringLiteral("-"))
            << " (aim: within 3x)\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
