/*
 * Runs an external backup tool for one device and reports estimated progress. run() builds the
 * arguments and estimates a duration from the device's disk-usage domain. It then checks that the
 * tool is an executable file, starts it, and polls every 200 ms, emitting update() with progress
 * based on elapsed time. m_stop, set by cancel() from another thread, is checked between these
 * steps and kills the tool when set. After exit the combined output is logged, and a mention of
 * "error", a crash or a nonzero exit code becomes a std::runtime_error.
 */
#include "backup2tool.h"

#include "CFType.h"
#include "MobileDeviceSession.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <limits>
#include <stdexcept>
#include <sys/statvfs.h>

#ifndef HC_DEFAULT_BACKUP_TOOL
// The program name used when HC_BACKUP_TOOL is unset or empty; a build can define another.
#define HC_DEFAULT_BACKUP_TOOL "AppleMobileBackup"
#endif

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

} // namespace

backup2tool::backup2tool(void* device, const QString& udid, const QDir& root, QObject* parent)
    : QObject(parent), m_device(device), m_udid(udid), m_root(root)
{
}

void backup2tool::cancel()
{
    m_stop = true;
}

quint64 backup2tool::freeDiskSpace(const QDir& dir)
{
    // Asked of the folder itself: finding its volume in the mount table fails inside a chroot.
    struct statvfs volume;
    // When the query fails, the largest quint64 stands for "unknown", so any comparison against a
    // needed size passes.
    if (::statvfs(QFile::encodeName(dir.absolutePath()).constData(), &volume) != 0)
        return std::numeric_limits<quint64>::max();
    // f_bavail counts the blocks available to unprivileged users, in units of f_frsize bytes.
    return quint64(volume.f_bavail) * quint64(volume.f_frsize);
}

QString backup2tool::toolPath()
{
    const QString path = qEnvironmentVariable("HC_BACKUP_TOOL");
    return path.isEmpty() ? QStringLiteral(HC_DEFAULT_BACKUP_TOOL) : path;
}

QStringList backup2tool::arguments(qint32 op, const QString& udid, const QDir& root)
{
    const QString rootPath = QDir::toNativeSeparators(root.absolutePath());
    if (op == BACKUP2TOOL_BACKUP)
        return {QStringLiteral("-u"),     udid,    QStringLiteral("--backup"), QStringLiteral("--target"), udid,
                QStringLiteral("--root"), rootPath};
    if (op == BACKUP2TOOL_RESTORE)
        return {QStringLiteral("-u"),
                udid,
                QStringLiteral("--restore"),
                QStringLiteral("--target"),
                udid,
                QStringLiteral("--root"),
                rootPath,
                QStringLiteral("--source"),
                udid};
    // op arrives as a plain qint32, so any value other than the two operations ends here.
    throw std::runtime_error("unknown backup2tool_op.");
}

int backup2tool::expectedSeconds(bool haveValues, qint64 totalCapacity, qint64 available)
{
    if (!haveValues)
        return 60;
    // Used space in MiB. For example, 64 GiB total with 14 GiB available gives 51200 MiB used,
    // which becomes 1536 seconds at 0.03 s per MiB.
    const qint64 usedMb = (totalCapacity - available) / 1024 / 1024;
    // Zero or negative use falls back to a minute. This covers available above total, and both
    // values at 0 because the keys were missing.
    if (usedMb <= 0)
        return 60;
    // With fewer than 34 MiB used this truncates to 0, which progressAt reports as 99 from the
    // start.
    return int(double(usedMb) * 0.03);
}

int backup2tool::expectedSeconds(const QList<CFType>& diskUsage)
{
    if (diskUsage.isEmpty())
        return expectedSeconds(false, 0, 0);
    // Only the first returned value is read. Unless it is a dictionary with numeric values under
    // both keys, the missing figures stay 0 and the estimate falls back to 60 seconds.
    const CFType& domain = diskUsage.first();
    qint64 total = 0;
    qint64 available = 0;
    if (domain.isDictionary()) {
        const CFType t = CFType::value(domain, QStringLiteral("TotalDataCapacity"));
        const CFType a = CFType::value(domain, QStringLiteral("AmountDataAvailable"));
        total = t.isNumber() ? t.toLongLong() : 0;
        available = a.isNumber() ? a.toLongLong() : 0;
    }
    return expectedSeconds(true, total, available);
}

double backup2tool::progressAt(qint64 elapsed, int expected)
{
    if (expected <= 0)
        return 99;
    // Progress grows linearly with time: 768 of 1536 seconds gives 49.5.
    const double value = double(elapsed) / double(expected) * 99.0;
    return value > 99 ? 99 : value;
}

void backup2tool::run(const _Backup2ToolParams& params)
{
    // The stop flag is not cleared: a cancel that came before the run is the run's to honour.
    m_progress = 0;
    // arguments() runs first, so an unknown operation throws before the device is queried at all.
    const QStringList args = arguments(params.op, m_udid, m_root);
    if (m_stop)
        return;
    // The disk-usage query waits on the device, so the stop flag is checked on both sides of it.
    const int expected = expectedSeconds(
        mobiledevice_copy_values(m_device, QStringList{QString()}, QStringLiteral("com.apple.disk_usage")));
    if (m_stop)
        return;

    // A missing tool fails at once rather than after the start timeout.
    const QString program = toolPath();
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable())
        fail(QStringLiteral("can not start AppleMobileBackup process."));
    QProcess tool;
    tool.setProgram(program);
    tool.setArguments(args);
    tool.start(QIODevice::ReadOnly);
    if (!tool.waitForStarted(60000))
        fail(QStringLiteral("can not start AppleMobileBackup process."));

    // Elapsed time counts whole seconds from the moment the process started, not from the start of
    // run().
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    if (m_stop) {
        tool.kill();
        tool.waitForFinished(5000);
        return;
    }
    for (;;) {
        // The 200 ms wait both paces the update() signals and bounds how long a cancel waits.
        // NotRunning also ends the loop when the process died without a finished wait.
        if (tool.waitForFinished(200) || tool.state() == QProcess::NotRunning)
            break;
        const qint64 elapsed = QDateTime::currentSecsSinceEpoch() - start;
        m_progress = progressAt(elapsed, expected);
        emit update(m_progress, QString(), QStringLiteral("%1 seconds passed").arg(elapsed));
        if (m_stop) {
            // The tool is killed and given up to 5 seconds to end. run() then returns without
            // throwing, so callers tell a cancel from success through stopRequested().
            tool.kill();
            tool.waitForFinished(5000);
            return;
        }
    }

    // Both streams are read once, after exit, and joined by a newline. Text past the first NUL
    // byte is dropped, and Latin-1 maps each remaining byte to one character.
    QByteArray raw = tool.readAllStandardOutput() + '\n' + tool.readAllStandardError();
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    const QString text = QString::fromLatin1(raw);
    qDebug().noquote() << text;
    // A case-insensitive "error" anywhere in the output fails the run even after a clean exit. The
    // exception carries the whole output, which toolErrorLines later filters.
    if (text.contains(QLatin1String("error"), Qt::CaseInsensitive))
        fail(text);
    // The tool's own word is the first sign of failure; an exit that is not clean is the other.
    if (tool.exitStatus() == QProcess::CrashExit)
        fail(QStringLiteral("AppleMobileBackup stopped abnormally (exit code %1).\n%2").arg(tool.exitCode()).arg(text));
    if (tool.exitCode() != 0)
        fail(QStringLiteral("AppleMobileBackup failed with exit code %1.\n%2").arg(tool.exitCode()).arg(text));
}
