// bench_plist [records] [rounds]
//
// Generates a binary plist shaped like a sync batch (records with strings, dates, numbers,
// arrays and a data field) with tools/plist_fixtures.py, then times reading the file, parsing it
// and writing it back as XML, through PlistNode and through CFType, beside plistutil converting
// the same file to XML (its process start included). Writing back as binary is shown too: that
// time is libplist's binary writer, which plistutil has no counterpart for (it copies a binary
// input asked for as binary). Each figure is the best of the rounds.

#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "PlistNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Best wall time in milliseconds; -1 when a round fails.
double best(int rounds, const std::function<bool()>& round)
{
    double fastest = std::numeric_limits<double>::max();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!round())
            return -1;
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("batch.plist"));
    QProcess generator;
    generator.start(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_FIXTURES), QStringLiteral("batch"), input,
                                                QString::number(records)});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0) {
        std::fprintf(stderr, "generator failed: %s\n", generator.readAllStandardError().constData());
        return 1;
    }
    QString error;
    if (!mobiledevice_load_cf(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 size = QFile(input).size();
    const QString output = dir.filePath(QStringLiteral("out.plist"));

    const double node = best(rounds, [&] {
        const PlistNode root = PlistNode::parse(readFile(input));
        return root.isArray() && writeFile(output, root.toXml().toUtf8());
    });
    const double cf = best(rounds, [&] {
        const CFType root = CFType::fromPlistData(readFile(input));
        return root.isArray() && writeFile(output, root.toPlistBytes(100));
    });
    const double nodeBinary = best(1, [&] {
        const PlistNode root = PlistNode::parse(readFile(input));
        return root.isArray() && writeFile(output, root.toBinary());
    });
    const double baseline = best(rounds, [&] {
        QProcess plistutil;
        plistutil.start(QStringLiteral("plistutil"), {QStringLiteral("-i"), input, QStringLiteral("-o"), output,
                                                      QStringLiteral("-f"), QStringLiteral("xml")});
        return plistutil.waitForFinished(-1) && plistutil.exitStatus() == QProcess::NormalExit &&
               plistutil.exitCode() == 0;
    });
    if (node < 0 || cf < 0 || nodeBinary < 0 || baseline < 0) {
        std::fprintf(stderr, "a round failed (PlistNode %.0f, CFType %.0f, plistutil %.0f)\n", node, cf, baseline);
        return 1;
    }
    std::printf("binary plist, %d records, %lld bytes, best of %d rounds (read, parse, write back as XML)\n",
                records, static_cast<long long>(size), rounds);
    std::printf("  PlistNode  %8.1f ms  (%.2fx plistutil)\n", node, node / baseline);
    std::printf("  CFType     %8.1f ms  (%.2fx plistutil)\n", cf, cf / baseline);
    std::printf("  plistutil  %8.1f ms  (baseline, a process of its own)\n", baseline);
    std::printf("  PlistNode written back as binary: %.1f ms (libplist's binary writer)\n", nodeBinary);
    return 0;
}
