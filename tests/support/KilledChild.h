#pragma once

// A run of this test binary that is killed at a chosen moment of its work, as a crash, an
// out-of-memory kill or a logout ends the program: SIGKILL, so no handler, destructor or flush
// runs. The test binary's main() hands its arguments to the child's own code when isChild() says
// so; that code does the work up to the moment (a test seam of the code under test) and calls
// die() there. The parent then checks what the next start or open finds.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace killedchild {

inline const char kFlag[] = "--killed-child";

// True in a child started by run(); its arguments follow the flag.
inline bool isChild(int argc, char** argv)
{
    return argc >= 2 && qstrcmp(argv[1], kFlag) == 0;
}

// Ends this process at once with SIGNAL: SIGKILL, or one the program leaves at its default
// action, which ends it just as abruptly (SIGTERM, as a logout or shutdown sends it).
[[noreturn]] inline void die(int signal = SIGKILL)
{
    ::kill(::getpid(), signal);
    for (;;)
        ::pause();
}

// The main() of such a test binary: an application of type App, then in a child CHILD with the
// child's arguments (those after the flag), else the tests of the class Test.
template <typename App, typename Test, typename Child>
int testMain(int argc, char* argv[], Child child)
{
    App app(argc, argv);
    if (isChild(argc, argv))
        return child(QCoreApplication::arguments().mid(2));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// Runs this binary as a child with ARGUMENTS after the flag and waits for it (at most TIMEOUTMS).
// True when SIGNAL ended it; otherwise false, with how it ended and its output in *WHY.
inline bool run(const QStringList& arguments, QString* why, int timeoutMs = 120000, int signal = SIGKILL)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kFlag)} + arguments);
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        *why = QStringLiteral("the child did not end: ") + QString::fromLocal8Bit(child.readAll());
        return false;
    }
    // A crashed child's exit code is the signal that ended it.
    if (child.exitStatus() == QProcess::CrashExit && child.exitCode() == signal)
        return true;
    *why = QStringLiteral("the child ended with %1 %2: %3")
               .arg(child.exitStatus() == QProcess::CrashExit ? QStringLiteral("signal") : QStringLiteral("code"))
               .arg(child.exitCode())
               .arg(QString::fromLocal8Bit(child.readAll()));
    return false;
}

} // namespace killedchild
