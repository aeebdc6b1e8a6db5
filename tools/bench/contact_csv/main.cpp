// bench_contact_csv [--rows N]: CSVImport::load, and load plus converting every row, on a
// generated CSV file of N contacts (100000 by default), beside Python's csv.reader reading the
// same file into a list in the same run. The import should take at most 1.2 times (load) and 3
// times (load and convert) the reader's time.
#include <CSVImport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

double pythonSeconds(const QString& file)
{
    QProcess python;
    python.start(QStringLiteral(HC_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, sys, time\n"
                                 "t = time.perf_counter()\n"
                                 "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                                 "    rows = list(csv.reader(f))\n"
                                 "print(time.perf_counter() - t, len(rows))\n"),
                  file});
    python.waitForFinished(-1);
    return QString::fromUtf8(python.readAllStandardOutput()).section(u' ', 0, 0).toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    const QString rows = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("100000");

    QTemporaryDir dir;
    if (QProcess::execute(QStringLiteral(HC_PYTHON),
                          {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/contactfiles.py"),
                           QStringLiteral("--import-set"), dir.path(), QStringLiteral("--rows"), rows}) != 0) {
        std::fprintf(stderr, "contactfiles.py failed\n");
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("large.csv"));
    try {
        const double python = pythonSeconds(file);
        QElapsedTimer clock;
        clock.start();
        CSVImport reader;
        reader.load(file);
        const double load = clock.nsecsElapsed() / 1e9;
        int named = 0;
        while (reader.hasNext())
            named += !reader.next().fullName.isEmpty();
        const double all = clock.nsecsElapsed() / 1e9;
        std::printf("csv.reader: %.3f s; CSVImport::load: %d records in %.3f s (%.2f times, limit 1.2); "
                    "load and convert (%d named): %.3f s (%.2f times, limit 3)\n",
                    python, reader.count(), load, python > 0 ? load / python : 0.0, named, all,
                    python > 0 ? all / python : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
