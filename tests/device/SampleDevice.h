#pragma once

#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs tools/sampledevice to write one simulated device folder; returns its path, or an empty
// string (with the generator's output in error) when it failed.
namespace sampledevice {

inline QString generator()
{
    return testenv::sourceDir() + QStringLiteral("/tools/sampledevice/sampledevice.py");
}

inline QString make(const QString& parent, const QString& folder, const QStringList& options, QString* error = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), QStringList{generator(), parent, QStringLiteral("--folder"), folder} + options);
    const bool finished = p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = out;
        return {};
    }
    return QDir(parent).absoluteFilePath(folder);
}

// Reads a plist file with python3 plistlib and prints one key's value as JSON, so the test
// compares against an independent reader. Keys: a dotted path into nested dictionaries.
inline QByteArray plistlibValue(const QString& file, const QString& keyPath)
{
    const QString script =
        QStringLiteral("import json,plistlib,sys\n"
                       "v=plistlib.load(open(sys.argv[1],'rb'))\n"
                       "for k in filter(None, sys.argv[2].split('.')): v=v.get(k) if isinstance(v,dict) else None\n"
                       "print(json.dumps(v, sort_keys=True))\n");
    QProcess p;
    p.start(testenv::python(), QStringList{QStringLiteral("-c"), script, file, keyPath});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed();
}

// The whole file as python3 plistlib reads it (a dictionary), through JSON.
inline QJsonObject plistlibObject(const QString& file)
{
    return QJsonDocument::fromJson(plistlibValue(file, QString())).object();
}

} // namespace sampledevice
