#include "LogHandler.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct LogState
{
    QMutex mutex;
    QString folder;
    QFile file;
    logging::Clock clock;
};

// Never destroyed: Qt may still log from other objects' destructors at exit. Each line is
// flushed, so nothing is lost when the file is not closed.
LogState& state()
{
    static LogState* const s = new LogState;
    return *s;
}

// A message sent while the handler runs on the same thread (say, by Qt's file code) would wait
// on the mutex forever; it goes to standard error instead.
thread_local bool t_inHandler = false;

QDateTime now(const LogState& s)
{
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

QString linePrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("(D ");
    case QtWarningMsg:
        return QStringLiteral("(W ");
    case QtCriticalMsg:
        return QStringLiteral("(C ");
    case QtFatalMsg:
        return QStringLiteral("(F ");
    default:
        return QStringLiteral("(");
    }
}

void openLogFile(LogState& s)
{
    if (s.folder.isEmpty())
        return;
    const QString name = QStringLiteral("log-%1.txt").arg(now(s).date().toString(QStringLiteral("yyyyMMdd")));
    QDir().mkpath(s.folder);
    s.file.setFileName(QDir(s.folder).absoluteFilePath(name));
    // A failed open is tried again at the next message.
    s.file.open(QIODevice::ReadWrite | QIODevice::Append);
}

} // namespace

void installLogHandler(const QString& folder, int keep)
{
    LogState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.folder = folder;
        if (s.file.isOpen())
            s.file.close();

        QStringList files = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        // Plain code-unit order: the names carry the date as yyyyMMdd, so the oldest days come first.
        std::sort(files.begin(), files.end());
        const qsizetype excess = files.size() - std::max(keep, 0);
        for (qsizetype i = 0; i < excess; ++i)
            QFile::remove(QDir(folder).absoluteFilePath(files.at(i)));
    }
    qInstallMessageHandler(logMessageHandler);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toUtf8();
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", text.constData());
        return;
    }
    t_inHandler = true;
    LogState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.file.isOpen())
            openLogFile(s);
        if (type == QtDebugMsg) {
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        if (s.file.isOpen()) {
            const QString time = now(s).time().toString(QStringLiteral("hh:mm:ss"));
            const QByteArray line = (linePrefix(type) + time + QStringLiteral(") ")).toUtf8() + text + '\n';
            s.file.write(line);
            s.file.flush();
        }
        if (type == QtFatalMsg)
            std::abort();
    }
    t_inHandler = false;
}

namespace logging {

void setClockForTests(Clock clock)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.clock = std::move(clock);
}

void resetForTests()
{
    qInstallMessageHandler(nullptr);
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file.isOpen())
        s.file.close();
    s.folder.clear();
}

} // namespace logging
