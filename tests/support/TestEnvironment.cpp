#include "TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string g_home;
bool g_owner = false;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removeHome()
{
    // Only the process that made the folder removes it; children (and forks) leave it.
    static const pid_t creator = getpid();
    if (g_owner && !g_home.empty() && getpid() == creator)
        nftw(g_home.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makeDir(const std::string& path, mode_t mode)
{
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
}

__attribute__((constructor)) void setUpTestEnvironment()
{
    const char* inherited = getenv("HC_TEST_ENV");
    if (inherited && *inherited) {
        g_home = inherited;
    } else {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hc-test-XXXXXX";
        std::string buffer = pattern;
        if (!mkdtemp(buffer.data())) {
            perror("mkdtemp");
            _exit(2);
        }
        g_home = buffer;
        g_owner = true;
        removeHome(); // pins the creator's pid
        setenv("HC_TEST_ENV", g_home.c_str(), 1);
        makeDir(g_home + "/.local", 0700);
        makeDir(g_home + "/.local/share", 0700);
        makeDir(g_home + "/.config", 0700);
        makeDir(g_home + "/.cache", 0700);
        makeDir(g_home + "/runtime", 0700);
        atexit(removeHome);
    }
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_home + "/runtime").c_str(), 1);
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
    return QString::fromStdString(g_home);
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

} // namespace testenv
