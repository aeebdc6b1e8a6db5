#include "CallRestoreSteps.h"

#include <BackupFilePlacer.h>
#include <IOSCallHistoryDb.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace callrestore {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

QString walPath(const CallFile& file)
{
    return file.path + QStringLiteral("-wal");
}

} // namespace

CallFile callFile(const QString& fileId)
{
    if (fileId == IOSCallHistoryDb::kStoreFileId)
        return {fileId, QStringLiteral("HomeDomain"), QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")};
    return {IOSCallHistoryDb::kCallDbFileId, QStringLiteral("WirelessDomain"),
            QStringLiteral("Library/CallHistory/call_history.db")};
}

bool foldWriteAheadLog(const BackupFilePlacer& placer, const CallFile& file, const QString& workCopy)
{
    const QString stored = placer.storedPath(file.domain, walPath(file));
    if (!placer.records().contains(mbdbFileId(file.domain, walPath(file))) || QFileInfo(stored).size() <= 0)
        return false;
    const QString target = workCopy + QStringLiteral("-wal");
    if (!QFile::copy(stored, target)) {
        QFile::remove(target);
        fail(QStringLiteral("copy database to %1 failed.").arg(target));
    }
    return true;
}

void placeMerged(BackupFilePlacer& placer, const CallFile& file, const QString& merged, bool foldedLog,
                 const QString& scratch)
{
    placer.replaceFile(merged, file.domain, file.path);
    if (foldedLog) {
        QFile empty(scratch);
        if (!empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("can not write %1: %2").arg(scratch, empty.errorString()));
        empty.close();
        try {
            placer.replaceFile(scratch, file.domain, walPath(file));
        } catch (...) {
            QFile::remove(scratch);
            throw;
        }
        QFile::remove(scratch);
    }
    placer.commit();
}

} // namespace callrestore
