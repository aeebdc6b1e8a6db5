// bench_messages [messages] [runs]
//
// Generates a variant-B iOS 6+ sms.db with `messages` generated messages (default 200 000, every
// 50th with an attachment) by tools/sampledata/smsdb.py, then reads it with
// IOS6MessageDb::messages (chat 0) into a fresh store. Beside it, the sqlite3 shell runs the
// same statements as the reader on the same file with its output thrown away. The best of
// `runs` runs counts; the reader's peak resident set size is that of this process.

#include "IOS6MessageDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <limits>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// Six queries run as one shell argument: all chats, the latest message date per chat, each chat's
// handles, the handles that messages refer to, the messages of each chat except those with
// item_type 4, and each attachment with its message and chat.
const char* const kReaderStatements =
    "select * from chat;"
    "select chat_id, max(date) as last from ( select cm.chat_id, m.date from chat_message_join as cm inner join "
    "message as m on cm.message_id=m.rowid ) as tmp group by chat_id;"
    "select j.chat_id, h.* from chat_handle_join as j inner join handle as h on j.handle_id = h.rowid;"
    "select * from handle where rowid in (select handle_id from message union select other_handle from message);"
    "select j.chat_id, m.* from chat_message_join as j inner join message as m on j.message_id = m.rowid and "
    "m.item_type <> 4;"
    "select ma.message_id, ma.attachment_id, cm.chat_id, a.* from message_attachment_join as ma inner join "
    "attachment as a on ma.attachment_id=a.rowid inner join chat_message_join as cm on "
    "ma.message_id=cm.message_id;";

// Starts the program and waits for it with no time limit. It throws runtime_error, carrying
// whatever the program wrote to stderr, if the program did not finish, did not exit normally, or
// exited with a nonzero code.
void run(const QString& program, const QStringList& args, bool quiet)
{
    QProcess process;
    // QProcess otherwise keeps a child's stdout in a buffer in this process. The shell's large
    // query output would then be timed as part of the run and would count towards this process's
    // peak RSS.
    if (quiet)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + process.readAllStandardError().toStdString());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for text that is not a number, so "abc" becomes 0 and the check below rejects
    // it with the usage message.
    const int messageCount = args.size() > 1 ? args.at(1).toInt() : 200000;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 3;
    QTextStream out(stdout);
    try {
        // The generated database sits in this folder, and the folder is removed with everything in
        // it when dir goes out of scope.
        QTemporaryDir dir;
        if (!dir.isValid() || messageCount <= 0 || runs <= 0)
            throw std::runtime_error("usage: bench_messages [messages > 0] [runs > 0]");
        run(QStringLiteral(HC_PYTHON),
            {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"), dir.path(), QStringLiteral("--layout"),
             QStringLiteral("b"), QStringLiteral("--messages"), QString::number(messageCount)},
            false);
        // The shell needs this full path; the reader is given only the folder above it.
        const QString database = dir.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db"));

        // Both bests start at the largest qint64 so that the first run's time always replaces
        // them.
        qint64 bestReader = std::numeric_limits<qint64>::max(), bestShell = bestReader;
        qsizetype read = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            {
                IOS6MessageDb db(QDir(dir.path()), QStringLiteral("310"), false);
                MsgStorePtr store = newMsgStore();
                // The timer starts after the reader and store are built, so only messages() is
                // measured.
                timer.start();
                db.messages(store, 0);
                bestReader = std::min(bestReader, timer.elapsed());
                read = store->messages.size();
            }
            timer.start();
            run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, QString::fromLatin1(kReaderStatements)},
                true);
            bestShell = std::min(bestShell, timer.elapsed());
        }
        // With RUSAGE_SELF the sqlite3 and Python children are not counted. On Linux ru_maxrss is
        // in kilobytes, so dividing by 1024 gives MB.
        struct rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        // The divisor is clamped to 1 ms: a shell best of 0 ms with a reader best of 40 ms prints
        // 40.00 rather than dividing by zero.
        out << "messages read:      " << read << "\n"
            << "IOS6MessageDb:      " << bestReader << " ms\n"
            << "sqlite3 shell:      " << bestShell << " ms\n"
            << "ratio:              "
            << QString::number(double(bestReader) / double(std::max<qint64>(bestShell, 1)), 'f', 2) << "\n"
            << "reader peak RSS:    " << usage.ru_maxrss / 1024 << " MB\n";
    } catch (const std::exception& e) {
        // Usage errors and failures of a child process both land here; the message goes to stdout
        // and the exit code is 1.
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
