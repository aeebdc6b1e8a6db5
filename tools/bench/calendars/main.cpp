// bench_calendars [--events N] [--runs N]
//
// Times IOSCalendarDb::getCalendars on a Calendar.sqlitedb written by tools/sampledata/pimdb.py
// with N generated events (default 20 000), each with a location, beside the sqlite3 shell
// running the reader's join with the location titles grouped by group_concat, in the same run.
// Median of RUNS (default 3) for each; the shell's time includes its process start. The reader
// runs with the TZ setting the program starts with, and also without it when TZ was unset.

#include <BackupManifest.h>
#include <IOSCalendarDb.h>
#include <ZoneTuning.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

QByteArray run(const QString& program, const QStringList& args, qint64* ms = nullptr)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    if (ms)
        *ms = timer.elapsed();
    return p.readAllStandardOutput();
}

// The reader's join, with each item's location titles grouped once (a correlated subquery would
// scan Location for every item: the generated file, like a device's, has no index on the owner).
const char* const kShellQuery =
    "select count(*), sum(length(l.titles)) from calendaritem as i inner join calendar as c "
    "on i.calendar_id = c.rowid and (i.birthday_id <= 0 or i.birthday_id is null) and i.entity_type = 2 "
    "left join recurrence as r on i.rowid = r.owner_id left join "
    "(select item_owner_id, group_concat(title, char(10)) as titles from Location group by item_owner_id) as l "
    "on l.item_owner_id = i.rowid;";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int events = 20000;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--events") && i + 1 < args.size()) {
            events = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            std::fprintf(stderr, "usage: bench_calendars [--events N] [--runs N]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir work;
        if (!work.isValid())
            throw std::runtime_error("no temporary folder");
        run(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/pimdb.py"), work.path(),
                                        QStringLiteral("--events"), QString::number(events)});

        // The reader finds its copy through the backup's calendar slot, named by the file id.
        BackupManifest backup(work.path());
        _MbdbRecord record;
        record.domain.setBytes("HomeDomain");
        record.path.setBytes("Library/Calendar/Calendar.sqlitedb");
        record.mode = 0x81A4;
        auto* node = new _ManifestNode(&backup.root, record, QStringLiteral("Calendar.sqlitedb"));
        backup.root.children.append(node);
        backup.calendarDb = node;
        const QString file = work.filePath(record.fileId());

        // The reader as the program runs it (TZ naming the zone file, see ZoneTuning.h) and, when
        // this bench was started without TZ, also with TZ unset, as before that setting.
        const bool userZone = qEnvironmentVariableIsSet("TZ");
        qsizetype items = 0;
        const auto readOnce = [&]() -> qint64 {
            IOSCalendarDb db(&backup, QDir(work.path()));
            QElapsedTimer timer;
            timer.start();
            const QList<_CalendarRecord> calendars = db.getCalendars();
            const qint64 ms = timer.elapsed();
            items = 0;
            for (const _CalendarRecord& calendar : calendars)
                items += calendar.events.size();
            return ms;
        };
        QList<qint64> unpinned, ours, theirs;
        QByteArray shellAnswer;
        for (int i = 0; i < runs; ++i) {
            if (!userZone) {
                ::unsetenv("TZ");
                ::tzset();
                unpinned << readOnce();
                zonetuning::readLocalZoneOnce();
                ::tzset();
            }
            ours << readOnce();
            qint64 ms = 0;
            shellAnswer = run(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), file, QLatin1String(kShellQuery)}, &ms)
                              .trimmed();
            theirs << ms;
        }
        const auto median = [](QList<qint64> values) {
            std::sort(values.begin(), values.end());
            return static_cast<long long>(values.at(values.size() / 2));
        };
        std::printf("Calendar.sqlitedb with %d generated events, median of %d:\n", events, runs);
        std::printf("  IOSCalendarDb::getCalendars  %7lld ms  (%lld events, TZ=%s)\n", median(ours),
                    static_cast<long long>(items), qgetenv("TZ").constData());
        if (!userZone)
            std::printf("  the same with TZ unset       %7lld ms\n", median(unpinned));
        std::printf("  sqlite3 shell, same join     %7lld ms  (count|location bytes %s, process start included)\n",
                    median(theirs), shellAnswer.constData());
        std::printf("  ratio %.2f (aim <= 3)", double(median(ours)) / double(qMax(1LL, median(theirs))));
        if (!userZone)
            std::printf(", with TZ unset %.2f", double(median(unpinned)) / double(qMax(1LL, median(theirs))));
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
