#pragma once

#include "TestEnvironment.h"

#include <QProcess>
#include <QString>

// Writes a small backup with the independent generator: dated DATE (ISO, UTC), named NAME,
// encrypted with PASSWORD when it is not empty. The generator's output on failure, else "".
inline QString generateDatedBackup(const QString& out, const QString& date, const QString& name,
                                   const QString& password = QString())
{
    const QString script =
        QStringLiteral("import sys, datetime\n"
                       "sys.path.insert(0, sys.argv[1])\n"
                       "import backupgen, tempfile\n"
                       "with tempfile.TemporaryDirectory() as src:\n"
                       "    backupgen._write(src + '/HomeDomain', 'Library/a.txt', b'a file')\n"
                       "    backupgen.generate_backup(src, sys.argv[2], password=sys.argv[5] or None, iterations=50,\n"
                       "        device={'DeviceName': sys.argv[4]}, date=datetime.datetime.fromisoformat(sys.argv[3]))\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), {QStringLiteral("-c"), script, testenv::sourceDir() + QStringLiteral("/tools/backupgen"),
                                out, date, name, password});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll()) + QStringLiteral("(backupgen failed)");
    return QString();
}

// Writes a backup as iOS 10.2 makes it (Manifest.db, no Manifest.mbdb) with the independent
// generator, encrypted with PASSWORD when it is not empty. The generator's output on failure, else "".
inline QString generateIos10Backup(const QString& out, const QString& password = QString())
{
    const QString script = QStringLiteral(
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import backupgen, plistlib, tempfile\n"
        "prefs = plistlib.dumps({'SBShowBatteryPercentage': True}, fmt=plistlib.FMT_BINARY)\n"
        "with tempfile.TemporaryDirectory() as src:\n"
        "    backupgen._write(src + '/HomeDomain', 'Library/Preferences/com.apple.springboard.plist', prefs)\n"
        "    backupgen.generate_backup(src, sys.argv[2], password=sys.argv[3] or None, iterations=50,\n"
        "        device={'DeviceName': 'Lena\\u2019s iPhone', 'ProductType': 'iPhone8,1',\n"
        "                'ProductVersion': '10.2'}, manifest_db=True)\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(),
            {QStringLiteral("-c"), script, testenv::sourceDir() + QStringLiteral("/tools/backupgen"), out, password});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll()) + QStringLiteral("(backupgen failed)");
    return QString();
}
