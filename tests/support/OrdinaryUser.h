#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <unistd.h>

// Rows that need an ordinary user (root may write anything): run as root, the test binary runs
// the one test function again as "nobody" through setpriv (util-linux), in an environment of its
// own; run as an ordinary user, the function runs its checks itself.
namespace ordinaryuser {

inline bool isRoot()
{
    return ::geteuid() == 0;
}

struct Outcome
{
    bool ran = false;   // false: dropping privileges is not possible here (see output)
    bool passed = false;
    QString output;
};

// Runs FUNCTION of this binary as nobody (uid and gid 65534, no groups).
inline Outcome runAsNobody(const QString& function)
{
    const QStringList drop{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups")};
    Outcome outcome;
    const QString binary = QCoreApplication::applicationFilePath();
    // Also refused when the build lies below a folder nobody may enter.
    if (QProcess::execute(QStringLiteral("setpriv"),
                          drop + QStringList{QStringLiteral("test"), QStringLiteral("-x"), binary}) != 0) {
        outcome.output = QStringLiteral("setpriv cannot run %1 as an ordinary user here").arg(binary);
        return outcome;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child makes its own private HOME, where nobody can write.
    env.remove(QStringLiteral("HC_TEST_ENV"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/"));
    child.start(QStringLiteral("setpriv"), drop + QStringList{binary, function});
    outcome.ran = child.waitForFinished(240000);
    outcome.output = QString::fromLocal8Bit(child.readAll());
    outcome.passed = outcome.ran && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return outcome;
}

} // namespace ordinaryuser

// The head of a test function whose checks need an ordinary user: as root it runs the function
// again as nobody, reports how that went and returns; as an ordinary user it lets the checks run.
#define HC_AS_ORDINARY_USER()                                                                           \
    do {                                                                                                \
        if (ordinaryuser::isRoot()) {                                                                   \
            const ordinaryuser::Outcome child = ordinaryuser::runAsNobody(QTest::currentTestFunction()); \
            if (!child.ran)                                                                             \
                QSKIP(qPrintable(child.output));                                                        \
            QVERIFY2(child.passed, qPrintable(child.output));                                           \
            return;                                                                                     \
        }                                                                                               \
    } while (false)
