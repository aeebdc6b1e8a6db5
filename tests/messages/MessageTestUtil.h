#pragma once

// Shared by the message tests: the sample generator, the sqlite3 shell and the usual paths.

#include <TestEnvironment.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace msgtest {

inline QString smsDbPath(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

// Runs tools/sampledata/smsdb.py on folder; false (with the output logged) when it fails.
inline bool generate(const QString& folder, const QStringList& args)
{
    QProcess process;
    process.start(testenv::python(),
                  QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledata/smsdb.py"), folder} + args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return false;
    }
    return true;
}

// The sqlite3 shell's output for one or more statements (or dot commands), trimmed.
inline QString sqlite3(const QString& db, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {db, sql});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

inline QByteArray sha1sum(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha1sum"), {path});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().left(40);
}

} // namespace msgtest
