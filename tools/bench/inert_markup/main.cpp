// bench_inert_markup [--kind comments|word|attributes] [--mb N]: the time and peak memory of
// inert::markup for notes of 1, 4 and 16 MB of each kind (or only the one given), beside
// QString::toHtmlEscaped on the same note, a linear pass over it, timed in the same run. The peak
// is the growth of the resident memory over the note itself, reset before each step.
#include <InertHtml.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

struct Kind
{
    const char* name;
    QString head;
    QString unit;
    QString tail;
};

QList<Kind> kinds()
{
    return {
        {"comments", QString(), QStringLiteral("<!--x-->"), QString()},
        // As a word processor pastes it: conditional comments, list markers in downlevel-revealed
        // declarations, Office tags, style attributes.
        {"word",
         QStringLiteral("<html><head><style>p.MsoNormal{margin:0cm;font-family:\"Calibri\"}</style></head><body>"),
         QStringLiteral("<!--[if gte mso 9]><xml><o:OfficeDocumentSettings><o:AllowPNG/></o:OfficeDocumentSettings>"
                        "</xml><![endif]--><p class=MsoListParagraph style='margin-left:36.0pt;mso-list:l0 level1 "
                        "lfo1'><![if !supportLists]><span lang=EN-US>1.<span style='font:7.0pt \"Times New "
                        "Roman\"'>&nbsp; </span></span><![endif]><span lang=EN-US>Text<o:p></o:p></span></p>\r\n"),
         QStringLiteral("</body></html>")},
        {"attributes", QStringLiteral("<p"), QStringLiteral(" a=\"1\" b='2' c=3 d"), QStringLiteral(">")},
    };
}

qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Seconds and peak growth in MiB of F.
template <typename F> std::pair<double, double> measure(F f)
{
    resetPeak();
    const qint64 before = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    f();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return {seconds, (statusKiB("VmHWM:") - before) / 1024.0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int kindAt = int(args.indexOf(QStringLiteral("--kind")));
    const int mbAt = int(args.indexOf(QStringLiteral("--mb")));
    const QString onlyKind = kindAt > 0 ? args.value(kindAt + 1) : QString();
    const QList<int> sizes = mbAt > 0 ? QList<int>{args.value(mbAt + 1).toInt()} : QList<int>{1, 4, 16};

    for (const Kind& kind : kinds()) {
        if (!onlyKind.isEmpty() && onlyKind != QLatin1String(kind.name))
            continue;
        double perMbAt1 = 0;
        for (const int mb : sizes) {
            const qsizetype units = (qsizetype(mb) << 20) / kind.unit.size();
            const QString note = kind.head + kind.unit.repeated(units) + kind.tail;
            qsizetype kept = 0;
            const auto [seconds, peak] = measure([&] { kept = inert::markup(note).size(); });
            qsizetype escaped = 0;
            const auto [baseline, baselinePeak] = measure([&] { escaped = note.toHtmlEscaped().size(); });
            const double perMb = seconds / mb;
            if (perMbAt1 == 0)
                perMbAt1 = perMb;
            std::printf("%-10s %2d MB: markup %.3f s (%.3f s per MB, %.2f times the first), peak +%.0f MiB "
                        "(%.1f per MB), %lld characters kept; toHtmlEscaped %.3f s, peak +%.0f MiB; %.1fx\n",
                        kind.name, mb, seconds, perMb, perMb / perMbAt1, peak, peak / mb, qlonglong(kept), baseline,
                        baselinePeak, baseline > 0 ? seconds / baseline : 0.0);
            std::fflush(stdout);
            (void)escaped;
        }
    }
    return 0;
}
