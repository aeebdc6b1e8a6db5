#include "DeleteMMSThread.h"

#include <IOS6MessageDb.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <WorkerRun.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

#include <exception>

namespace {

// Only a regular file below file-relay (no link on the way out) is ours to delete.
bool insideFolder(const QDir& root, const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isFile())
        return false;
    const QString base = root.canonicalPath();
    const QString canonical = info.canonicalFilePath();
    return !base.isEmpty() && canonical.startsWith(base + QLatin1Char('/'));
}

// One key per file, however its path is spelled.
QString fileKey(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

DeleteMMSThread::DeleteMMSThread(const QDir* folder, const MsgMessageList* messages, ProgressForm* dialog,
                                 QObject* parent)
    : QThread(parent), m_folder(folder), m_messages(messages), m_dialog(dialog)
{
}

void DeleteMMSThread::run()
{
    guardWorkerRun(m_dialog, [this] {
        ProgressForm::postProgress(m_dialog, tr("IDS_DELETING_MMS"), 0, QString());
        IOS6MessageDb db(*m_folder, QString(), false);
        const int n = int(m_messages->size());
        db.beginTransaction();
        try {
            db.deleteMessages(*m_messages, [this, n](int index) {
                throwIfCanceled(m_dialog);
                const int i = index + 1;
                ProgressForm::postProgress(m_dialog, QString(), int(qint64(i) * 100 / n),
                                           tr("Messages: %1/%2").arg(i).arg(n));
            });
            db.endTransaction(true);
        } catch (...) {
            try {
                db.endTransaction(false);
            } catch (const std::exception&) {
                // The first failure is the one to report.
            }
            throw;
        }

        // A file stays while any remaining attachment row maps to it: rows of different guids share
        // one file when the same picture came from two devices.
        QSet<QString> kept;
        Sqlite3Cursor rows = db.queryThrow(Sqlite3Sql("select filename from attachment"));
        while (rows.moveNext())
            kept.insert(fileKey(attachmentLocalPath(db.fileRelayDir, rows.getText(0))));
        for (const _MsgMessage* m : *m_messages) {
            for (const _MsgAttachment* a : m->msgAttachments) {
                if (!insideFolder(db.fileRelayDir, a->localPath) || kept.contains(fileKey(a->localPath)))
                    continue;
                if (!QFile::remove(a->localPath))
                    qWarning().noquote() << QStringLiteral("DeleteMMSThread, can not delete %1.").arg(a->localPath);
            }
        }
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_DELETE_%1_MESSAGES").arg(n));
    });
}
