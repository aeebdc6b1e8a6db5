// bench_country [count] [home mcc] [runs]
//
// Generates `count` phone numbers (default 100 000) as a home country's users write them
// (national mobiles with and without trunk 0, with the calling code, with "+", landlines, names),
// canonicalises them with _CountryInfo::normalizeAddress (libphonenumber), and beside it runs
// Python phonenumbers' format_number(parse(number, region), E164) over the same numbers. It
// prints both throughputs and how many keys agree (they differ where a text is no number worth a
// key: short codes and names keep their old forms here). The best of `runs` runs counts. The
// country database is copied into a private temporary data folder.

#include "CountryLibDb.h"

#include <DataFolders.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

namespace {

// Returns count numbers in eight shapes, each picked with equal chance by random.bounded(8), all
// built around the home calling code passed as prefix.
QStringList generateNumbers(int count, const QString& prefix)
{
    QRandomGenerator random(20240229); // fixed: the same numbers every run
    // Produces n random decimal digits, drawing from the shared seeded generator so the sequence
    // stays reproducible.
    auto digits = [&](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text.append(QChar(u'0' + random.bounded(10)));
        return text;
    };
    QStringList numbers;
    numbers.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A ten-digit national number whose first digit is 6, 7, 8 or 9.
        const QString national = QChar(u'6' + random.bounded(4)) + digits(9);
        // Shapes: 0 bare; 1 with trunk 0; 2 calling code glued on without "+"; 3 "+" and code,
        // split after five digits; 4 a landline "0NN-" plus eight digits; 5 "(123) 456-7890"
        // style; 6 a five to eight digit short code; 7 a name or an address.
        switch (random.bounded(8)) {
        case 0:
            numbers << national;
            break;
        case 1:
            numbers << QStringLiteral("0") + national;
            break;
        case 2:
            numbers << prefix + national;
            break;
        case 3:
            // With prefix P and national 9876543210 this yields "+P 98765 43210".
            numbers << QStringLiteral("+") + prefix + QStringLiteral(" ") + national.left(5) + QStringLiteral(" ") +
                           national.mid(5);
            break;
        case 4:
            numbers << QStringLiteral("0") + QString::number(20 + random.bounded(80)) + QStringLiteral("-") + digits(8);
            break;
        case 5:
            numbers << QStringLiteral("(") + national.left(3) + QStringLiteral(") ") + national.mid(3, 3) +
                           QStringLiteral("-") + national.mid(6);
            break;
        case 6:
            numbers << digits(5 + random.bounded(4));
            break;
        default:
            numbers << (random.bounded(2) ? QStringLiteral("Bank-Alerts") : QStringLiteral("someone@example.com"));
            break;
        }
    }
    return numbers;
}

} // namespace

int main(int argc, char* argv[])
{
    // A private data folder, set before anything asks for it: the run must not touch the user's.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "bench_country: no temporary folder\n");
        return 1;
    }
    // The variable is set before QCoreApplication exists. scratch is declared first, so the folder
    // outlives everything that uses it.
    qputenv("XDG_DATA_HOME", scratch.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Positional arguments; toInt gives 0 for non-numeric text, which the check below rejects
    // along with negatives.
    const int count = args.size() > 1 ? args.at(1).toInt() : 100000;
    const QString mcc = args.size() > 2 ? args.at(2) : QStringLiteral("404");
    const int runs = args.size() > 3 ? args.at(3).toInt() : 3;
    QTextStream out(stdout);

    try {
        if (count <= 0 || runs <= 0)
            throw std::runtime_error("usage: bench_country [count > 0] [home mcc] [runs > 0]");
        CountryLibDb library(mcc);
        const _CountryInfo country = library.homeCountry();
        // An empty short name means the mobile country code matched no country.
        if (country.sn.isEmpty())
            throw std::runtime_error("no country has that mobile country code");
        const QStringList numbers = generateNumbers(count, country.phonePrefix);
        const QString numbersPath = scratch.filePath(QStringLiteral("numbers.txt"));
        {
            QFile file(numbersPath);
            // Joined with "\n" and no trailing newline, so the split of Python's file below must
            // give exactly count entries.
            const QByteArray bytes = numbers.join(QLatin1Char('\n')).toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("can not write the numbers");
        }

        // Starts at the largest value so the first run always becomes the best; each later run
        // keeps only the smaller time.
        qint64 best = std::numeric_limits<qint64>::max();
        QStringList results;
        QElapsedTimer timer;
        for (int run = 0; run < runs; ++run) {
            // Cleared each run, so after the loop results holds the last run's keys, which the
            // comparison with Python uses.
            results.clear();
            results.reserve(count);
            timer.start();
            for (const QString& number : numbers)
                results.append(country.normalizeAddress(number));
            best = qMin(best, timer.nsecsElapsed());
        }
        // Counts keys that came out in international form starting with "+".
        int international = 0;
        for (const QString& result : results)
            international += result.startsWith(QLatin1Char('+')) ? 1 : 0;

        const QString pythonResultsPath = scratch.filePath(QStringLiteral("python.txt"));
        QProcess python;
        // The baseline gets the country's short name, the numbers file, the run count and a path
        // for its keys; it must print its time in milliseconds alone on standard output.
        python.start(QStringLiteral(HC_PYTHON),
                     {QStringLiteral(HC_BASELINE), country.sn, numbersPath, QString::number(runs), pythonResultsPath});
        if (!python.waitForFinished(-1) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            throw std::runtime_error("the Python baseline failed: " + python.readAllStandardError().toStdString());
        const double pythonMs = python.readAllStandardOutput().trimmed().toDouble();
        QFile pythonResults(pythonResultsPath);
        if (!pythonResults.open(QIODevice::ReadOnly))
            throw std::runtime_error("the Python baseline wrote no results");
        const QStringList theirs = QString::fromUtf8(pythonResults.readAll()).split(QLatin1Char('\n'));
        if (theirs.size() != results.size())
            throw std::runtime_error("the Python baseline wrote other results");
        int agree = 0;
        // Compared line by line, so a key agrees only when Python's key at the same position is
        // equal.
        for (int i = 0; i < results.size(); ++i)
            agree += results.at(i) == theirs.at(i) ? 1 : 0;

        const double ourMs = double(best) / 1e6;
        out << "home country " << country.sn << " (+" << country.phonePrefix << "), " << count << " numbers, "
            << international << " canonical with \"+\", best of " << runs << " runs\n";
        out << "_CountryInfo::normalizeAddress (libphonenumber, C++):  " << QString::number(ourMs, 'f', 1) << " ms, "
            << QString::number(count / (ourMs / 1000.0), 'f', 0) << " numbers/s\n";
        out << "Python phonenumbers format_number(parse(...), E164): " << QString::number(pythonMs, 'f', 1) << " ms, "
            << QString::number(count / (pythonMs / 1000.0), 'f', 0) << " numbers/s\n";
        out << "ratio ours / Python: " << QString::number(ourMs / qMax(pythonMs, 0.001), 'f', 2) << "; keys agree on "
            << agree << " of " << count << "\n";
        return 0;
    } catch (const std::exception& e) {
        // Every failure above, including bad arguments, ends here with the message and exit code
        // 1.
        std::fprintf(stderr, "bench_country: %s\n", e.what());
        return 1;
    }
}
