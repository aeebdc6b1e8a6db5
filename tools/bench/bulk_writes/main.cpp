// bench_bulk_writes [--attachments N] [--calls N] [--runs N]
//
// Files: generates two iOS 6+ message databases of `attachments` messages (default 8 000) with one
// attachment file each (tools/sampledata/smsdb.py): one where every attachment is "image.jpeg" in a
// folder of its own, as a phone keeps them, one with distinct names. Both are read with
// IOS6MessageDb, then every attachment is extracted into an empty folder (AttachmentExtractThread)
// and every message exported as HTML (ExportMessagesThread, format 3; the attachments' thumbnails
// made by an untimed export first). Same-named copies should cost about what distinct ones cost.
// Calls: writes `calls` distinct calls (default 40 000) through IOSCallHistoryDb into the iOS 7
// call_history.db of tools/sampledata/calldb.py, in one transaction as the call restore does, beside
// the sqlite3 shell inserting the same rows into a copy of that file in one transaction.
// Each figure is the best of `runs` (default 3).

#include <AttachmentExtractThread.h>
#include <ExportMessagesThread.h>
#include <IOS6MessageDb.h>
#include <IOSCallHistoryDb.h>
#include <MsgStore.h>
#include <ProgressForm.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

QString ratio(qint64 a, qint64 b)
{
    return b > 0 ? QString::number(double(a) / double(b), 'f', 2) + QLatin1Char('x') : QStringLiteral("-");
}

int filesBelow(const QString& folder)
{
    int files = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

// The messages of a generated set, read once; the store keeps them alive.
struct MessageSet
{
    MsgStorePtr store = newMsgStore();
    MsgMessageList list;
};

MessageSet generateMessages(const QString& folder, int count, const QString& sameName)
{
    QStringList args{QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"),
                     folder,
                     QStringLiteral("--layout"),
                     QStringLiteral("a"),
                     QStringLiteral("--messages"),
                     QString::number(count),
                     QStringLiteral("--chats"),
                     QStringLiteral("1"),
                     QStringLiteral("--attachment-every"),
                     QStringLiteral("1"),
                     QStringLiteral("--attachment-files")};
    if (!sameName.isEmpty())
        args << QStringLiteral("--attachment-name") << sameName;
    run(QStringLiteral(HC_PYTHON), args);
    MessageSet set;
    IOS6MessageDb(QDir(folder), QStringLiteral("310"), false).messages(set.store, 0);
    for (_MsgMessage* m : std::as_const(set.store->messages))
        set.list.append(m);
    return set;
}

// Milliseconds of one worker run into OUT (removed afterwards); FILES gets the files it wrote.
template <typename Make> qint64 timeInto(const QString& out, int* files, const Make& make)
{
    ProgressForm form(QStringLiteral("bench"));
    auto worker = make(&form);
    QElapsedTimer timer;
    timer.start();
    worker->start();
    worker->wait();
    const qint64 ms = timer.elapsed();
    *files = filesBelow(out);
    QDir(out).removeRecursively();
    return ms;
}

struct Pair
{
    qint64 same = std::numeric_limits<qint64>::max();
    qint64 distinct = std::numeric_limits<qint64>::max();
    int sameFiles = 0;
    int distinctFiles = 0;
};

QString sqlText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QList<_CallRecord> makeCalls(int count)
{
    QList<_CallRecord> calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        _CallRecord call;
        call.address = QStringLiteral("+1303555%1").arg(i % 5000, 4, 10, QLatin1Char('0'));
        call.date = QDateTime::fromSecsSinceEpoch(1500000000 + 37 * qint64(i), Qt::UTC);
        call.duration = i % 600;
        call.flags = QList<int>{4, 5, 8}.at(i % 3);
        call.country_code = QStringLiteral("310");
        calls.append(call);
    }
    return calls;
}

// The rows IOS5CallsDbCore writes for CALLS into a file with the column "answered", as SQL.
QByteArray insertScript(const QList<_CallRecord>& calls)
{
    QByteArray sql = "BEGIN;\n";
    for (const _CallRecord& c : calls) {
        const int flags = c.flags == 5 ? 9 : 0;
        const int answered = c.flags == 8 ? 0 : 1;
        sql += QStringLiteral("INSERT INTO call (address, date, duration, flags, id, name, country_code, network_code, "
                              "read, assisted, originalAddress, answered) VALUES (%1, %2, %3, %4, -1, '', '310', '', "
                              "0, 0, '', %5);\n")
                   .arg(sqlText(c.address))
                   .arg(c.date.toSecsSinceEpoch())
                   .arg(c.duration)
                   .arg(flags)
                   .arg(answered)
                   .toUtf8();
    }
    return sql + "COMMIT;\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    // Our own cache folder for the HTML export's thumbnails.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int attachments = option("--attachments", 8000);
    const int callCount = option("--calls", 40000);
    const int runs = option("--runs", 3);
    QTextStream out(stdout);
    try {
        if (!dir.isValid() || attachments <= 0 || callCount <= 0 || runs <= 0)
            throw std::runtime_error("usage: bench_bulk_writes [--attachments N > 0] [--calls N > 0] [--runs N > 0]");

        const MessageSet same =
            generateMessages(dir.filePath(QStringLiteral("same")), attachments, QStringLiteral("image.jpeg"));
        const MessageSet distinct = generateMessages(dir.filePath(QStringLiteral("distinct")), attachments, QString());
        // The HTML export makes a thumbnail of each picture once and finds it afterwards: an
        // untimed export of each set first, so that every timed one finds them.
        for (const MessageSet* set : {&same, &distinct}) {
            const QString pages = dir.filePath(QStringLiteral("html"));
            int files = 0;
            (void)timeInto(pages, &files, [&](ProgressForm* form) {
                return std::make_unique<ExportMessagesThread>(set->list, pages, 3, form);
            });
        }
        Pair extract;
        Pair html;
        for (int i = 0; i < runs; ++i) {
            for (const bool one : {true, false}) {
                const MsgMessageList& list = (one ? same : distinct).list;
                const QString target = dir.filePath(QStringLiteral("extract"));
                int files = 0;
                const qint64 ms = timeInto(target, &files, [&](ProgressForm* form) {
                    return std::make_unique<AttachmentExtractThread>(form, list, target);
                });
                (one ? extract.same : extract.distinct) = std::min(one ? extract.same : extract.distinct, ms);
                (one ? extract.sameFiles : extract.distinctFiles) = files;

                const QString pages = dir.filePath(QStringLiteral("html"));
                const qint64 htmlMs = timeInto(pages, &files, [&](ProgressForm* form) {
                    return std::make_unique<ExportMessagesThread>(list, pages, 3, form);
                });
                (one ? html.same : html.distinct) = std::min(one ? html.same : html.distinct, htmlMs);
                (one ? html.sameFiles : html.distinctFiles) = files;
            }
        }
        out << "attachment extraction of " << attachments << " messages (best of " << runs << "): one name "
            << extract.same << " ms (" << extract.sameFiles << " files), distinct names " << extract.distinct << " ms ("
            << extract.distinctFiles << " files); ratio " << ratio(extract.same, extract.distinct)
            << " (aim: about 1x)\n"
            << "HTML export of them: one name " << html.same << " ms (" << html.sameFiles << " files), distinct names "
            << html.distinct << " ms (" << html.distinctFiles << " files); ratio " << ratio(html.same, html.distinct)
            << " (aim: about 1x)\n";
        out.flush();

        const QString calls = dir.filePath(QStringLiteral("calls"));
        run(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/calldb.py"), calls,
                                        QStringLiteral("--layout"), QStringLiteral("ios7")});
        const QString original = QDir(calls).filePath(IOSCallHistoryDb::kCallDbFileId);
        const QList<_CallRecord> records = makeCalls(callCount);
        const QByteArray script = insertScript(records);
        qint64 ours = std::numeric_limits<qint64>::max();
        qint64 shell = std::numeric_limits<qint64>::max();
        QByteArray rows;
        for (int i = 0; i < runs; ++i) {
            const QString work = dir.filePath(QStringLiteral("calls-run"));
            QDir(work).removeRecursively();
            QDir().mkpath(work);
            const QString db = QDir(work).filePath(IOSCallHistoryDb::kCallDbFileId);
            const QString copy = dir.filePath(QStringLiteral("shell.db"));
            QFile::remove(copy);
            if (!QFile::copy(original, db) || !QFile::copy(original, copy))
                throw std::runtime_error("can not copy the call database");

            QElapsedTimer timer;
            timer.start();
            IOSCallHistoryDb history{QDir(work)};
            history.beginTran();
            for (const _CallRecord& call : records)
                history.saveCalls(call);
            history.commitTran();
            history.close();
            ours = std::min(ours, timer.elapsed());
            rows = run(QStringLiteral("sqlite3"),
                       {QStringLiteral("-batch"), db, QStringLiteral("select count(*) from call")})
                       .trimmed();

            timer.restart();
            run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), copy}, script);
            shell = std::min(shell, timer.elapsed());
        }
        out << "iOS 7 call database: " << callCount << " calls written in " << ours << " ms (" << rows
            << " rows after); sqlite3 shell inserting them " << shell << " ms; ratio " << ratio(ours, shell)
            << " (best of " << runs << ")\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
