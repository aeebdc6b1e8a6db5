// bench_export_dialog [--messages N] [--format text|csv|html] [--runs N]
//
// Generates an iOS 6+ sms.db of N generated messages (default 150 000) by
// tools/sampledata/smsdb.py, reads it with IOS6MessageDb and exports every message with
// ExportMessagesThread (default CSV), each of `runs` times (best counts) two ways: through the real
// progress dialog, run by runWorker in the window's event loop until its success box is closed,
// and without a dialog (the worker started and waited for, its reports never shown). The first
// figure is what the user waits for; the second is the worker's own work, its baseline.

#include <ExportMessagesThread.h>
#include <IOS6MessageDb.h>
#include <MsgStore.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

void run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + args.join(QLatin1Char(' '))).toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
}

// Milliseconds of one export of LIST into OUT, through the dialog or without one.
qint64 exportOnce(const MsgMessageList& list, const QString& out, int format, bool dialogShown)
{
    QElapsedTimer timer;
    timer.start();
    ProgressForm form(QStringLiteral("Exporting Messages..."));
    ExportMessagesThread worker(list, out, format, &form);
    if (dialogShown) {
        // Closes the success box as the user would, as soon as it shows.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(QMessageBox::Ok);
        });
        closer.start(1);
        if (!runWorker(form, worker))
            throw std::runtime_error("the export through the dialog failed");
    } else {
        worker.start();
        worker.wait();
    }
    return timer.elapsed();
}

} // namespace

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, const QString& fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i > 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const int messages = option("--messages", QStringLiteral("150000")).toInt();
    const int runs = option("--runs", QStringLiteral("1")).toInt();
    const QString formatName = option("--format", QStringLiteral("csv"));
    // The worker's format numbers.
    const int format = formatName == QLatin1String("text") ? 0
                       : formatName == QLatin1String("csv") ? 1
                       : formatName == QLatin1String("html") ? 3
                                                            : -1;
    QTextStream out(stdout);
    try {
        if (!dir.isValid() || messages <= 0 || runs <= 0 || format < 0)
            throw std::runtime_error(
                "usage: bench_export_dialog [--messages N > 0] [--format text|csv|html] [--runs N > 0]");
        const QString folder = dir.filePath(QStringLiteral("set"));
        run(QStringLiteral(HC_PYTHON), {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/smsdb.py"), folder,
                                        QStringLiteral("--layout"), QStringLiteral("b"), QStringLiteral("--messages"),
                                        QString::number(messages)});
        MsgStorePtr store = newMsgStore();
        IOS6MessageDb(QDir(folder), QStringLiteral("310"), false).messages(store, 0);
        MsgMessageList list;
        for (_MsgMessage* m : std::as_const(store->messages))
            list.append(m);
        const QString suffix = format == 3 ? QString() : format == 1 ? QStringLiteral(".csv") : QStringLiteral(".txt");

        qint64 shown = std::numeric_limits<qint64>::max(), alone = std::numeric_limits<qint64>::max();
        for (int i = 0; i < runs; ++i) {
            const QString a = dir.filePath(QStringLiteral("dialog%1").arg(i) + suffix);
            shown = std::min(shown, exportOnce(list, a, format, true));
            const QString b = dir.filePath(QStringLiteral("alone%1").arg(i) + suffix);
            alone = std::min(alone, exportOnce(list, b, format, false));
            QFile::remove(a);
            QFile::remove(b);
            QDir(a).removeRecursively();
            QDir(b).removeRecursively();
        }
        out << "messages: " << list.size() << ", " << formatName << " export (best of " << runs << ")\n"
            << "through the progress dialog, to its success box closed: " << shown << " ms\n"
            << "without a dialog (the worker alone): " << alone << " ms\n"
            << "ratio (dialog / alone): " << QString::number(double(shown) / double(std::max<qint64>(alone, 1)), 'f', 2)
            << "x\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
