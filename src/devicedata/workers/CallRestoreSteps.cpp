/*
 * Shared steps for putting call databases back into a backup. callFile locates the file,
 * copyDatabase makes work copies, foldWriteAheadLog copies the backup's log beside the work copy,
 * and placeMerged writes the merged file, an empty log when one was folded, and the index. The
 * worker runs them in that order, merging between fold and place.
 */
#include "CallRestoreSteps.h"

#include <BackupFilePlacer.h>
#include <IOSCallHistoryDb.h>
#include <WholeFile.h>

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
    // Any id other than the store's is taken as the older call database.
    if (fileId == IOSCallHistoryDb::kStoreFileId)
        return {fileId, QStringLiteral("HomeDomain"), QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")};
    return {IOSCallHistoryDb::kCallDbFileId, QStringLiteral("WirelessDomain"),
            QStringLiteral("Library/CallHistory/call_history.db")};
}

void copyDatabase(const QString& from, const QString& to)
{
    // A work copy, which the merge's connection syncs as it commits and the placer copies into the
    // backup with a sync of its own: a sync here would only wait for the disk.
    try {
        copyWholeFile(from, to, CopySync::Deferred);
    } catch (const std::exception& e) {
        // Each copy error is rethrown as one runtime_error naming the target, with the cause
        // appended.
        fail(QStringLiteral("copy database to %1 failed. %2").arg(to, QString::fromUtf8(e.what())));
    }
}

bool foldWriteAheadLog(const BackupFilePlacer& placer, const CallFile& file, const QString& workCopy)
{
    const QString stored = placer.storedPath(file.domain, walPath(file));
    // A log absent from the records, missing on disk or empty folds nothing and returns false.
    if (!placer.records().contains(mbdbFileId(file.domain, walPath(file))) || QFileInfo(stored).size() <= 0)
        return false;
    copyDatabase(stored, workCopy + QStringLiteral("-wal"));
    return true;
}

void placeMerged(BackupFilePlacer& placer, const CallFile& file, const QString& merged, bool foldedLog,
                 const QString& scratch)
{
    placer.replaceFile(merged, file.domain, file.path);
    if (foldedLog) {
        QString error;
        if (!writeWholeFile(scratch, QByteArray(), &error))
            fail(QStringLiteral("can not write %1: %2").arg(scratch, error));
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
