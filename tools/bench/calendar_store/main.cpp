// bench_calendar_store [events] [calendars] [runs]
//
// Stores `events` events (default 10 000) spread over `calendars` calendars (default 10), each with
// two reminders, through LocalCalendarsDb::insertEvent in one transaction, then reads them all
// back with getCalendars (one query per calendar and one per event). Beside it, the sqlite3 shell
// runs the same inserts as one script in one transaction on a file with the same schema, and one
// join over events and reminders with its output thrown away. The best of `runs` runs counts.

#include "LocalCalendarsDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

namespace {

// The shell's read baseline: a left join of events with reminders. Each event comes back once per
// reminder, which is twice for the generated data, or once with null reminder columns if it has
// none. The rows go to the null device.
const char* const Join = "SELECT e._id, e.calendar_id, e.tz, e.start_date, e.end_date, e.summary, e.description,"
                         " e.rrule, e.all_day, e.src_id, e.url, r._id, r.minutes, r.method, r.src_id"
                         " FROM events e LEFT JOIN reminders r ON r.event_id = e._id";

// Builds the events once, and every run and the shell script reuse them, so the store and the
// shell insert identical data. Event i belongs to "Calendar (i % calendars)" and starts i*1800 s
// after 2024-01-01 08:00 UTC for one hour. For example, i=13 with 10 calendars is "Calendar 3" at
// 14:30. Every seventh event, where i % 7 == 0, gets a weekly rrule and the others an empty one.
// Each event gets reminders at -15 and -60 minutes.
QList<_CalEventRecord> makeEvents(int events, int calendars)
{
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    QList<_CalEventRecord> list;
    list.reserve(events);
    for (int i = 0; i < events; ++i) {
        _CalEventRecord event(0, 0, QStringLiteral("Calendar %1").arg(i % calendars));
        event.tz = QStringLiteral("Europe/Berlin");
        // The qint64 keeps i*1800 from overflowing int once i passes about 1.19 million.
        event.start = base.addSecs(qint64(i) * 1800);
        event.end = event.start.addSecs(3600);
        event.summary = QStringLiteral("Event %1\nsecond line").arg(i);
        event.description = QStringLiteral("Description of event %1 with some words in it").arg(i);
        event.rrule = (i % 7 == 0) ? QStringLiteral("FREQ=WEEKLY;COUNT=4") : QString();
        event.url = QStringLiteral("http://example.com/events/%1").arg(i);
        event.srcId = QStringLiteral("ev-%1").arg(i);
        for (int r = 0; r < 2; ++r) {
            _ReminderRecord reminder(0, 0);
            reminder.minutes = r ? -60 : -15;
            reminder.method = 1;
            reminder.srcId = QStringLiteral("rem-%1-%2").arg(i).arg(r);
            event.reminders.append(reminder);
        }
        list.append(event);
    }
    return list;
}

// Makes an SQL string literal by doubling inner single quotes, so it's becomes 'it''s'. The copy
// is needed because replace changes the string in place. Empty and null strings both become '', so
// empty rrules are stored as '' and not as NULL.
QString quoted(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The same rows as plain SQL for the shell; ids follow from the insert order.
QByteArray insertScript(const QList<_CalEventRecord>& events, int calendars)
{
    // One BEGIN/COMMIT around the whole script, so the shell also writes in a single transaction,
    // like the store.
    QString script = QStringLiteral("BEGIN;\n");
    for (int c = 0; c < calendars; ++c)
        script += QStringLiteral("INSERT INTO calendars(name,src_id) VALUES(%1,'');\n")
                      .arg(quoted(QStringLiteral("Calendar %1").arg(c)));
    // Event ids count from 1, matching the rowids of a fresh events table. The calendar id maps 0
    // back to `calendars`. With 10 calendars, event i=9 gets eventId 10, and 10 % 10 = 0 gives 10,
    // which is the rowid of "Calendar 9", the tenth calendar inserted.
    qint64 eventId = 0;
    for (const _CalEventRecord& e : events) {
        ++eventId;
        script +=
            QStringLiteral("INSERT INTO events(calendar_id,tz,start_date,end_date,summary,description,rrule,all_day,"
                           "hash,src_id,url) VALUES(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11);\n")
                .arg(eventId % calendars == 0 ? calendars : eventId % calendars)
                .arg(quoted(e.tz))
                .arg(e.start.toSecsSinceEpoch())
                .arg(e.end.toSecsSinceEpoch())
                .arg(quoted(e.summary), quoted(e.description), quoted(e.rrule))
                .arg(e.allDay)
                .arg(quoted(QString::fromLatin1(e.hash())), quoted(e.srcId), quoted(e.url));
        // Each reminder points at the eventId just assigned to its event.
        for (const _ReminderRecord& r : e.reminders)
            script += QStringLiteral("INSERT INTO reminders(event_id,minutes,method,src_id) VALUES(%1,%2,%3,%4);\n")
                          .arg(eventId)
                          .arg(r.minutes)
                          .arg(r.method)
                          .arg(quoted(r.srcId));
    }
    script += QStringLiteral("COMMIT;\n");
    // UTF-8 because the script is fed to the shell's standard input.
    return script.toUtf8();
}

// Runs `sqlite3 -batch database [sql]`, feeds `input` to stdin and closes it so the shell reaches
// end of input and exits. Output is discarded. The timer starts before the process, so the result
// includes process start. It waits without a timeout and throws with the shell's stderr on a crash
// or a nonzero exit.
qint64 runShell(const QString& database, const QByteArray& input, const QString& sql = QString())
{
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    QStringList args{QStringLiteral("-batch"), database};
    if (!sql.isEmpty())
        args << sql;
    shell.start(QStringLiteral("sqlite3"), args);
    if (!input.isEmpty())
        shell.write(input);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
        throw std::runtime_error("the sqlite3 shell failed: " + shell.readAllStandardError().toStdString());
    return timer.elapsed();
}

// Loads the schema from the Qt resource and adds the events.url column, which both the insert
// script and Join use. If the ALTER fails, the shell exits nonzero and runShell throws.
QByteArray schemaScript()
{
    QFile file(QStringLiteral(":res/local_calendars_db.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no calendar schema resource");
    return file.readAll() + "ALTER TABLE events ADD COLUMN url TEXT;\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for non-numeric arguments, and the check below rejects that as a usage error.
    const int eventCount = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int calendars = args.size() > 2 ? args.at(2).toInt() : 10;
    const int runs = args.size() > 3 ? args.at(3).toInt() : 3;
    QTextStream out(stdout);

    try {
        // Every database lives in this temporary folder, which is removed when it goes out of
        // scope.
        QTemporaryDir dir;
        if (!dir.isValid() || eventCount <= 0 || calendars <= 0 || runs <= 0)
            throw std::runtime_error("usage: bench_calendar_store [events > 0] [calendars > 0] [runs > 0]");
        const QList<_CalEventRecord> events = makeEvents(eventCount, calendars);
        const QByteArray script = insertScript(events, calendars);
        const QByteArray schema = schemaScript();

        // Best times are minima over the runs, so they start at the largest qint64 and the first
        // run replaces them.
        qint64 bestWrite = std::numeric_limits<qint64>::max(), bestRead = bestWrite;
        qint64 bestShellWrite = bestWrite, bestShellJoin = bestWrite;
        qint64 readEvents = 0, readReminders = 0;
        for (int run = 0; run < runs; ++run) {
            // Fresh files per run, so no run starts with another run's rows.
            const QString storeFile = dir.filePath(QStringLiteral("store%1.db").arg(run));
            const QString shellFile = dir.filePath(QStringLiteral("shell%1.db").arg(run));

            LocalCalendarsDb store(storeFile);
            store.open(); // creating the file is not what is measured
            QElapsedTimer timer;
            timer.start();
            // The timed write covers every insertEvent between beginTran and endTran(true).
            store.beginTran();
            for (const _CalEventRecord& event : events)
                store.insertEvent(0, event);
            store.endTran(true);
            bestWrite = qMin(bestWrite, timer.elapsed());

            timer.restart();
            const QList<_CalendarRecord> read = store.getCalendars();
            bestRead = qMin(bestRead, timer.elapsed());
            // Reset each run, so the printed counts are those of the last run.
            readEvents = readReminders = 0;
            for (const _CalendarRecord& c : read) {
                readEvents += c.events.size();
                for (const _CalEventRecord& e : c.events)
                    readReminders += e.reminders.size();
            }
            // Guards the timing against a read that lost rows. 10 000 events must come back with
            // 20 000 reminders. The qint64 keeps 2*eventCount from overflowing.
            if (readEvents != eventCount || readReminders != 2 * qint64(eventCount))
                throw std::runtime_error("the store read back a different number of events or reminders");

            // Applying the schema is untimed. The insert script and then the join each run in
            // their own timed shell process on the same file.
            runShell(shellFile, schema);
            bestShellWrite = qMin(bestShellWrite, runShell(shellFile, script));
            bestShellJoin = qMin(bestShellJoin, runShell(shellFile, QByteArray(), QString::fromLatin1(Join)));
        }

        out << eventCount << " events with 2 reminders each in " << calendars << " calendars (best of " << runs
            << " runs)\n";
        out << "write  LocalCalendarsDb::insertEvent, one transaction: " << bestWrite << " ms\n";
        out << "write  sqlite3 shell, same inserts as one script:    " << bestShellWrite << " ms\n";
        out << "read   LocalCalendarsDb::getCalendars:                " << bestRead << " ms (" << readEvents
            << " events, " << readReminders << " reminders)\n";
        out << "read   sqlite3 shell, one join to /dev/null:          " << bestShellJoin << " ms\n";
        // Denominators are clamped to 1 ms, so a shell run under a millisecond does not divide by
        // zero.
        out << "ratio store / shell: write "
            << QString::number(double(bestWrite) / double(qMax<qint64>(bestShellWrite, 1)), 'f', 2) << ", read "
            << QString::number(double(bestRead) / double(qMax<qint64>(bestShellJoin, 1)), 'f', 2) << "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_calendar_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
