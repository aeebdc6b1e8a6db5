#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Plain storage: the constructor below may run before this file's C++ initialisers.
char g_home[4096];
bool g_owner = false;
pid_t g_creator = 0;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removeHome()
{
    // Only the process that made the folder removes it; children (and forks) leave it.
    if (g_owner && g_home[0] && getpid() == g_creator)
        nftw(g_home, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makeDir(const char* path, const char* sub, mode_t mode)
{
    char full[sizeof g_home + 64];
    snprintf(full, sizeof full, "%s%s", path, sub);
    ::mkdir(full, mode);
    ::chmod(full, mode);
}

void setUnder(const char* name, const char* sub)
{
    char full[sizeof g_home + 64];
    snprintf(full, sizeof full, "%s%s", g_home, sub);
    setenv(name, full, 1);
}

__attribute__((constructor)) void setUpTestEnvironment()
{
    const char* inherited = getenv("HC_TEST_ENV");
    if (inherited && *inherited && strlen(inherited) < sizeof g_home) {
        snprintf(g_home, sizeof g_home, "%s", inherited);
    } else {
        const char* tmp = getenv("TMPDIR");
        snprintf(g_home, sizeof g_home, "%s/hc-test-XXXXXX", tmp && *tmp ? tmp : "/tmp");
        if (!mkdtemp(g_home)) {
            perror("mkdtemp");
            _exit(2);
        }
        g_owner = true;
        g_creator = getpid();
        setenv("HC_TEST_ENV", g_home, 1);
        makeDir(g_home, "/.local", 0700);
        makeDir(g_home, "/.local/share", 0700);
        makeDir(g_home, "/.config", 0700);
        makeDir(g_home, "/.cache", 0700);
        makeDir(g_home, "/runtime", 0700);
        atexit(removeHome);
    }
    setenv("HOME", g_home, 1);
    setUnder("XDG_DATA_HOME", "/.local/share");
    setUnder("XDG_CONFIG_HOME", "/.config");
    setUnder("XDG_CACHE_HOME", "/.cache");
    setUnder("XDG_RUNTIME_DIR", "/runtime");
    // No other volume is a candidate for the temporary backup folder: device backups go into the
    // data folder inside the private HOME, never to the root of a volume (which root could write).
    setenv("HC_BACKUP_TEMP_VOLUMES", "", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const char* tz = getenv("HC_TEST_TZ");
    setenv("TZ", tz && *tz ? tz : "UTC", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
}

} // namespace

namespace testenv {

QString home()
{
    return QString::fromLocal8Bit(g_home);
}

QString sourceDir()
{
    return QStringLiteral(HC_SOURCE_DIR);
}

QString binaryDir()
{
    return QStringLiteral(HC_BINARY_DIR);
}

QString binDir()
{
    return binaryDir() + QStringLiteral("/bin");
}

QString python()
{
    return QStringLiteral(HC_PYTHON);
}

bool makeRunSampleDevice(const QString& parent, const QString& folder, const QStringList& extra, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python(),
            QStringList{sourceDir() + QStringLiteral("/tools/sampledevice/sampledevice.py"), parent,
                        QStringLiteral("--folder"), folder, QStringLiteral("--preset"), QStringLiteral("run")} +
                extra);
    // Pictures and databases of every kind take a few seconds.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(p.readAll()) + p.errorString();
    return ok;
}

int journalCount(const QString& deviceFolder, const QString& text)
{
    QFile file(deviceFolder + QStringLiteral("/journal.log"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(file.readAll()).count(text));
}

} // namespace testenv
