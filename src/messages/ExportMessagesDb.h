#pragma once

#include "AbsFormatExport.h"
#include "IOS6MessageDb.h"

#include <QDir>
#include <QSet>
#include <QStringList>

// Merges message records (from any reader) into the local message database of a folder, with
// their chats, handles and attachments, copying attachment files below its "file-relay".
// Messages already there (same logic hash or guid) are not inserted again; a stored handle takes
// the contact name a record brings (updateHandleContact). One transaction per run: end()
// commits. A run that ends without end() (an error or a cancel: the exporter is destroyed) keeps
// no row and removes the attachment files it copied; files that were there before are never
// touched. A failed copy of an existing file is an error.
// Errors are std::runtime_error. Threads: the driving worker only.
class ExportMessagesDb : public AbsFormatExport<_MsgMessage>
{
public:
    ExportMessagesDb(const QDir& folder, const QString& homeMcc);
    ~ExportMessagesDb() override;
    Q_DISABLE_COPY(ExportMessagesDb)

    void begin() override;
    void exportItem(const _MsgMessage& message) override;
    void end() override;

    IOS6MessageDb& database() { return db; }

private:
    qint64 linkHandle(qint64 chat, const _MsgHandle& handle);
    void copyAttachment(const _MsgAttachment& attachment);
    void discardCopies();

    IOS6MessageDb db;
    QStringList copied;        // files this run created
    QStringList createdDirs;   // folders this run created, parents first
    QSet<qint64> namedHandles; // stored handles whose name this run has set
    bool committed = false;
    bool createdDb = false; // the database file did not exist before begin()
};
