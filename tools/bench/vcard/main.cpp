// bench_vcard [--cards N]: the vCard reader's speed beside python3-vobject on the same file, and
// its time per megabyte for ever larger photos.
#include <VCardCodec.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returns the wall time of the vcard_parse call alone, and stores the card count through cards
// only when it is not null.
double parseSeconds(const QByteArray& data, int* cards)
{
    QElapsedTimer clock;
    clock.start();
    const QList<VCardPropertyList> parsed = vcard_parse(data);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (cards)
        *cards = int(parsed.size());
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Index 0 is the program name, so a match must be past it and have a value after it;
    // "bench_vcard --cards 500" gives at = 1 and cards "500", otherwise 10000 cards are used.
    const int at = int(args.indexOf(QStringLiteral("--cards")));
    const QString cards = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QStringLiteral("10000");

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cards.vcf"));
    // A nonzero exit status from the generator script aborts the run before anything is timed.
    if (QProcess::execute(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/contactfiles.py"),
                                                      file, QStringLiteral("--cards"), cards,
                                                      QStringLiteral("--photo-kb"), QStringLiteral("10")}) != 0) {
        std::fprintf(stderr, "contactfiles.py failed\n");
        return 1;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = in.readAll();

    int parsed = 0;
    const double ours = parseSeconds(data, &parsed);
    QProcess python;
    // The Python baseline times only readComponents over text already in memory, matching
    // parseSeconds, and prints "seconds count".
    python.start(QStringLiteral(HC_PYTHON), {QStringLiteral("-c"),
                                             QStringLiteral("import sys, time, vobject\n"
                                                            "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                                            "t = time.perf_counter()\n"
                                                            "n = sum(1 for _ in vobject.readComponents(text))\n"
                                                            "print(time.perf_counter() - t, n)\n"),
                                             file});
    // A timeout of -1 waits for the child with no time limit.
    python.waitForFinished(-1);
    // QStringList::value returns an empty string for a missing field, so malformed output leaves
    // theirs at zero and the ratio at zero.
    const QStringList baseline = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
    const double theirs = baseline.value(0).toDouble();
    std::printf("vcard_parse: %d cards, %.1f MB in %.3f s; vobject readComponents: %s cards in %.3f s; %.1fx\n", parsed,
                data.size() / 1e6, ours, qPrintable(baseline.value(1).trimmed()), theirs,
                ours > 0 ? theirs / ours : 0.0);

    double perMbAt1 = 0;
    for (int mb : {1, 4, 16}) {
        _VCardProperty photo;
        photo.name = QStringLiteral("PHOTO");
        photo.params.insert(QStringLiteral("ENCODING"), QStringLiteral("B"));
        // mb << 20 is a size in MiB, for example 16 << 20 = 16777216 bytes, base64-encoded with
        // lines folded at 75 characters.
        photo.value = vcard_encode_base64_folded(QByteArray(mb << 20, '\x5a'), 75);
        const QByteArray card = vcard_write_card({photo});
        const double seconds = parseSeconds(card, nullptr);
        const double perMb = seconds / mb;
        // The 1 MB pass runs first, so later ratios near 1.00 mean parse time grows linearly with
        // photo size.
        if (mb == 1)
            perMbAt1 = perMb;
        std::printf("photo of %2d MB: %.3f s, %.4f s per MB (%.2f times the 1 MB figure)\n", mb, seconds, perMb,
                    perMbAt1 > 0 ? perMb / perMbAt1 : 1.0);
    }
    return 0;
}
