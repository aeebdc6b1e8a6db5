// bench_message_delete [runs]
//
// Fills local message databases of the program's own schema (IOS6MessageDb creates it, with its
// triggers) with tools/sampledata/localmsgdb_fill.sql, then deletes with DeleteMMSThread, as the
// messages page does, in two cases:
//   half of 150 011 messages: the whole conversation of chat 1, 75 004 messages;
//   1 000 of 100 003 messages: the first messages of chat 1.
// Beside each, the sqlite3 shell runs the same deletions on a copy as set statements, with
// clean_orphaned_messages and clean_orphaned_attachments dropped for the run and their work done
// once. The best of `runs` runs counts (default 3); both databases must then hold the same rows.

#include "DeleteMMSThread.h"
#include "IOS6MessageDb.h"

#include <ProgressForm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// Runs the sqlite3 shell with ARGS and waits with no time limit; the shell runs each argument
// after the database in turn. It returns standard output as UTF-8 and throws on a crash or a
// nonzero exit code.
QString shell(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + process.readAllStandardError().toStdString());
    // A clean exit is not enough: any text on standard error also counts as a failure, so a
    // failing statement in a script stops the bench.
    const QByteArray error = process.readAllStandardError();
    if (!error.isEmpty())
        throw std::runtime_error("sqlite3: " + error.toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString databaseIn(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));
}

// Creates the target's folder and removes any old file first, because QFile::copy does not
// overwrite an existing file and each run needs a fresh copy.
void copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("can not copy " + from.toStdString());
}

// Keeps only the INSERT lines of the dump, so two databases are compared on their rows alone.
QStringList rowsOf(const QString& db)
{
    QStringList rows = shell({db, QStringLiteral(".dump")}).split(QLatin1Char('\n'));
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const QString& line) { return !line.startsWith(QLatin1String("INSERT INTO")); }),
               rows.end());
    return rows;
}

// The time fields start at the largest qint64 so that std::min over the runs keeps the best one;
// same stays true only if every run left equal rows.
struct Result
{
    qint64 messages = 0;
    qsizetype deleted = 0;
    qint64 worker = std::numeric_limits<qint64>::max();
    qint64 shell = std::numeric_limits<qint64>::max();
    bool same = true;
};

// Builds and fills one source database, then for each run deletes the same messages from fresh
// copies, once through DeleteMMSThread and once through the shell script, keeping the best times.
Result measure(const QString& work, int messages, int chats, int deleted, int runs)
{
    Result result;
    const QString original = QDir(work).filePath(QStringLiteral("original"));
    // Opening the database creates it with the program's schema and triggers, ready for the fill
    // script.
    IOS6MessageDb(QDir(original), QString(), true).open();
    // The parameters are set before the .read so the fill script can use @messages and @chats.
    shell({databaseIn(original), QStringLiteral(".parameter set @messages %1").arg(messages),
           QStringLiteral(".parameter set @chats %1").arg(chats),
           QStringLiteral(".read '" HC_SOURCE_DIR "/tools/sampledata/localmsgdb_fill.sql'")});
    // The reported count comes from the filled database, not from the messages argument.
    result.messages = shell({databaseIn(original), QStringLiteral("select count(*) from message")}).toLongLong();
    // The lowest DELETED message ids of chat 1; the same query feeds both the worker's list and
    // the script's temp table, so both sides delete the same set.
    const QString doomedSql = QStringLiteral("select message_id from chat_message_join where chat_id=1 order by "
                                             "message_id limit %1")
                                  .arg(deleted);

    // The store holds only chat 1 and the messages to delete, each with rowid and src_rowid set to
    // its database id.
    MsgStorePtr store = newMsgStore();
    auto* chat = new _MsgChat;
    chat->rowid = 1;
    store->chats.insert(1, chat);
    MsgMessageList doomed;
    for (const QString& rowid : shell({databaseIn(original), doomedSql}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        auto* m = new _MsgMessage;
        m->rowid = m->src_rowid = rowid.toLongLong();
        m->msgChat = chat;
        store->messages.insert(m->rowid, m);
        doomed.append(m);
    }
    result.deleted = doomed.size();

    // The trigger definitions are saved so that the script can drop them for its set statements
    // and create them again before COMMIT.
    QString triggers;
    for (const QString& sql : shell({databaseIn(original), QStringLiteral("select sql || ';' from sqlite_master where "
                                                                          "name in ('clean_orphaned_messages', "
                                                                          "'clean_orphaned_attachments')")})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        triggers += sql + QLatin1Char('\n');
    // unlinked is filled before the join rows go, since afterwards the deleted messages'
    // attachments could no longer be found. The following statements do the triggers' work once
    // for the whole set: they remove messages left without any chat, attachments from unlinked
    // that no message uses any more, and chat 1 if it has no messages left.
    const QString script =
        QStringLiteral("BEGIN;\n"
                       "CREATE TEMP TABLE doomed(id INTEGER PRIMARY KEY);\n"
                       "INSERT INTO doomed %1;\n"
                       "CREATE TEMP TABLE unlinked AS SELECT DISTINCT attachment_id AS id FROM "
                       "message_attachment_join WHERE message_id IN doomed;\n"
                       "DROP TRIGGER clean_orphaned_messages;\n"
                       "DROP TRIGGER clean_orphaned_attachments;\n"
                       "DELETE FROM message WHERE ROWID IN doomed;\n"
                       "DELETE FROM chat_message_join WHERE message_id IN doomed;\n"
                       "DELETE FROM message_attachment_join WHERE message_id IN doomed;\n"
                       "DELETE FROM message WHERE (SELECT 1 FROM chat_message_join WHERE message_id = message.ROWID "
                       "LIMIT 1) IS NULL;\n"
                       "DELETE FROM attachment WHERE ROWID IN unlinked AND ROWID NOT IN (SELECT attachment_id FROM "
                       "message_attachment_join WHERE attachment_id IS NOT NULL);\n"
                       "DELETE FROM chat WHERE rowid=1 AND (SELECT 1 FROM chat_message_join WHERE chat_id=1 LIMIT 1) "
                       "IS NULL;\n"
                       "%2"
                       "COMMIT;\n")
            .arg(doomedSql, triggers);
    const QString scriptPath = QDir(work).filePath(QStringLiteral("baseline.sql"));
    QFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0 || !file.flush())
        throw std::runtime_error("can not write the baseline script");
    file.close();

    const QString workerFolder = QDir(work).filePath(QStringLiteral("worker"));
    const QString shellDb = QDir(work).filePath(QStringLiteral("shell.db"));
    // Each run starts from new copies of the filled database, so every run deletes the same rows
    // from the same state.
    for (int run = 0; run < runs; ++run) {
        copyFile(databaseIn(original), databaseIn(workerFolder));
        copyFile(databaseIn(original), shellDb);
        {
            const QDir folder(workerFolder);
            ProgressForm form(QStringLiteral("bench"));
            DeleteMMSThread worker(&folder, &doomed, &form);
            QElapsedTimer timer;
            timer.start();
            worker.start();
            // With no event loop running, the timer covers the worker's whole run, from start to
            // the end of wait().
            worker.wait();
            result.worker = std::min(result.worker, timer.elapsed());
        }
        QElapsedTimer timer;
        timer.start();
        shell({shellDb, QStringLiteral(".read '%1'").arg(scriptPath)});
        result.shell = std::min(result.shell, timer.elapsed());
        // The rows are compared after every run, so a single mismatch marks the result.
        result.same = result.same && rowsOf(databaseIn(workerFolder)) == rowsOf(shellDb);
    }
    QDir(original).removeRecursively();
    QDir(workerFolder).removeRecursively();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A first argument that is not a number gives 0 runs, which the check below rejects.
    const int runs = args.size() > 1 ? args.at(1).toInt() : 3;
    QTextStream out(stdout);
    try {
        QTemporaryDir dir;
        if (!dir.isValid() || runs <= 0)
            throw std::runtime_error("usage: bench_message_delete [runs > 0]");
        struct Case
        {
            int messages, chats, deleted;
        };
        for (const Case& c : {Case{150008, 300, 75004}, Case{100000, 300, 1000}}) {
            const Result r = measure(dir.path(), c.messages, c.chats, c.deleted, runs);
            out << "deleting " << r.deleted << " of " << r.messages << " messages\n"
                << "  DeleteMMSThread:  " << r.worker << " ms\n"
                << "  sqlite3 shell:    " << r.shell << " ms\n"
                << "  ratio:            "
                << QString::number(double(r.worker) / double(std::max<qint64>(r.shell, 1)), 'f', 2) << "\n"
                << "  same rows left:   " << (r.same ? "yes" : "NO") << "\n";
            out.flush();
        }
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
