#pragma once

// Helpers of the sync-service loader and writer tests: command-line tools as the oracle.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace synctest {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("%1 timed out").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

inline QString sqlite(const QString& file, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
}

inline QString sha1(const QString& file)
{
    return run(QStringLiteral("sha1sum"), {file}).section(QLatin1Char(' '), 0, 0);
}

} // namespace synctest
