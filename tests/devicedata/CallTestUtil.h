#pragma once

// Helpers of the call-history tests: the independent generator tools/sampledata/calldb.py, the
// sqlite3 command-line tool as the oracle, and file digests.

#include "../store/StoreTestUtil.h"

#include <TestEnvironment.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

namespace calltest {

// Runs a generator script of tools/ with ARGS; its standard output, or a null array on failure.
inline QByteArray runPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(testenv::python(), QStringList{testenv::sourceDir() + QLatin1Char('/') + script} + args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << script << args << p.readAllStandardError();
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// Writes the call files into FOLDER with calldb.py and returns its listing (empty on failure).
inline QJsonObject generate(const QString& folder, const QStringList& options)
{
    const QString listing = folder + QStringLiteral(".json");
    if (runPython(QStringLiteral("tools/sampledata/calldb.py"),
                  QStringList{folder} + options + QStringList{QStringLiteral("--expected"), listing})
            .isNull())
        return {};
    QFile f(listing);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The sqlite3 command-line tool as the oracle, shared with the store tests.
using storetest::sqliteCli;
using storetest::sqliteScript;

inline QByteArray sha1Hex(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
}

} // namespace calltest
