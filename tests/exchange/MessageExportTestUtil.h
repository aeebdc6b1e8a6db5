#pragma once

// Shared by the message export tests: the generated rendering set, worker runs, outside tools.

#include "../messages/MessageTestUtil.h"

#include <ExportMessagesThread.h>
#include <IOS6MessageDb.h>
#include <MsgHelpers.h>
#include <MsgStore.h>
#include <RecordingProgressForm.h>
#include <WorkerRun.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <stdexcept>

namespace msgexporttest {

using Report = RecordingProgressForm::Report;

// Reads the messages of a folder that smsdb.py filled (layout b, with attachment files).
inline MsgStorePtr generatedStore(const QString& folder, const QStringList& extra = {})
{
    MsgStorePtr store = newMsgStore();
    if (!msgtest::generate(
            folder, QStringList{QStringLiteral("--layout"), QStringLiteral("b"), QStringLiteral("--attachment-files")} +
                        extra)) {
        qWarning("smsdb.py failed");
        return store;
    }
    try {
        IOS6MessageDb db(QDir(folder), QString(), false);
        db.messages(store, 0);
    } catch (const std::exception& e) {
        qWarning("reading the generated set: %s", e.what());
    }
    return store;
}

inline MsgMessageList allMessages(const MsgStorePtr& store)
{
    QList<qint64> keys = store->messages.keys();
    std::sort(keys.begin(), keys.end());
    MsgMessageList list;
    for (qint64 k : keys)
        list.append(store->messages.value(k));
    return list;
}

// Runs the export worker; the final report kind and its text.
inline Report runExport(const MsgMessageList& list, const QString& path, int format,
                        RecordingProgressForm* recorder = nullptr)
{
    RecordingProgressForm own;
    RecordingProgressForm& dialog = recorder ? *recorder : own;
    ExportMessagesThread worker(list, path, format, &dialog);
    runRecorded(dialog, worker);
    const QList<Report> finals = dialog.finals();
    if (finals.isEmpty())
        return Report{Report::Progress, QString(), 0, QStringLiteral("(no final report)")};
    return finals.last();
}

// Standard output of a program (standard error appended), and whether it exited with 0.
inline QString runTool(const QString& program, const QStringList& args, bool* ok = nullptr,
                       const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(program, args);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (ok)
        *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Relative paths of every entry below dir (folders end in "/"), sorted.
inline QStringList listTree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.append(QDir(dir).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString()));
    }
    out.sort();
    return out;
}

} // namespace msgexporttest
