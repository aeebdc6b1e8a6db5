#pragma once

// Helpers of the local store tests: the sqlite3 command-line tool as an independent reader of the
// stores' files, and the committed expected texts.

#include <TestEnvironment.h>

#include <QFile>
#include <QProcess>
#include <QString>

namespace storetest {

// The tool's output for one command or query, trimmed; a failure comes back as text that no
// expected value holds.
inline QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Runs a script through the tool; true on success.
inline bool sqliteScript(const QString& file, const QString& script)
{
    return !sqliteCli(file, script).startsWith(QLatin1String("sqlite3 failed: "));
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A text file from tests/data/store, trimmed.
inline QString expectedText(const QString& name)
{
    QFile file(testenv::sourceDir() + QStringLiteral("/tests/data/store/") + name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<missing %1>").arg(name);
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace storetest
