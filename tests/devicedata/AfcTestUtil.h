#pragma once

#include "FileSizeLimit.h"
#include "RecordingProgressForm.h"
#include "SimulatorFixture.h"
#include "TestEnvironment.h"

#include <IOSDevice.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>


namespace afctest {

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs python3 with a script and arguments; its standard output, trimmed ("<failed>" on a
// non-zero exit, with the error output after it).
inline QString python(const QString& script, const QStringList& arguments = {})
{
    QProcess p;
    p.start(testenv::python(), QStringList{QStringLiteral("-c"), script} + arguments);
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<failed> ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs a generator of tools/sampledevice on a device folder; true on success.
inline bool generate(const QString& script, const QString& folder, const QStringList& options)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), QStringList{testenv::sourceDir() + "/tools/sampledevice/" + script, folder} + options);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(script), p.readAll().constData());
        return false;
    }
    return true;
}

// Compares two trees with Python's os and filecmp: the same names (links under A skipped),
// byte-equal files and, with mtimes, equal whole-second modification times. Prints "same" or
// the first difference.
inline QString compareTrees(const QString& a, const QString& b, bool mtimes = true)
{
    static const QString script = QStringLiteral(
        "import filecmp,os,sys\n"
        "a,b,mt=sys.argv[1],sys.argv[2],sys.argv[3]=='1'\n"
        "def walk(root):\n"
        "  out={}\n"
        "  for d,ds,fs in os.walk(root):\n"
        "    ds[:]=[x for x in ds if not os.path.islink(os.path.join(d,x))]\n"
        "    for n in ds+fs:\n"
        "      p=os.path.join(d,n)\n"
        "      if not os.path.islink(p): out[os.path.relpath(p,root)]=p\n"
        "  return out\n"
        "x,y=walk(a),walk(b)\n"
        "if sorted(x)!=sorted(y): print('names', sorted(set(x)^set(y))); sys.exit()\n"
        "for k in sorted(x):\n"
        "  if os.path.isdir(x[k])!=os.path.isdir(y[k]): print('kind',k); sys.exit()\n"
        "  if os.path.isdir(x[k]): continue\n"
        "  if not filecmp.cmp(x[k],y[k],shallow=False): print('bytes',k); sys.exit()\n"
        "  if mt and int(os.stat(x[k]).st_mtime)!=int(os.stat(y[k]).st_mtime): print('mtime',k); sys.exit()\n"
        "print('same')\n");
    return python(script, {a, b, mtimes ? QStringLiteral("1") : QStringLiteral("0")});
}

// Relative paths of everything below DIR, hidden entries included, sorted.
inline QStringList listAll(const QString& dir)
{
    const QString out = python(QStringLiteral("import os,sys\n"
                                              "r=sys.argv[1]\n"
                                              "for d,ds,fs in os.walk(r):\n"
                                              "  for n in ds+fs: print(os.path.relpath(os.path.join(d,n),r))\n"),
                               {dir});
    QStringList list = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// A recording dialog that cancels itself (as its Cancel button would) when the given number of
// progress reports has arrived; 0 never.
class CancelingProgressForm : public RecordingProgressForm
{
    Q_OBJECT
public:
    explicit CancelingProgressForm(int cancelAt) : m_cancelAt(cancelAt) {}

public slots:
    void updateProgress(QString status, int curProgress, QString progressText)
    {
        RecordingProgressForm::updateProgress(status, curProgress, progressText);
        if (m_cancelAt > 0 && progress().size() == m_cancelAt)
            cancel();
    }

private:
    const int m_cancelAt;
};

inline _IOSDevice deviceRecord(SimulatorFixture& devices, const QString& name)
{
    _IOSDevice device;
    device.device = devices.device(name);
    device.uniqueDeviceId = name;
    return device;
}

} // namespace afctest
