#pragma once

#include <QByteArray>
#include <QString>

// One attached file: a row of the attachment table, plus the absolute path of the file's copy
// below the database folder's "file-relay" folder (empty when there is none or the stored name
// was refused). A plain value; a message store owns the heap copies its readers make.
struct _MsgAttachment
{
    qint64 rowid = 0;
    QString guid;
    int created_date = 0;
    int start_date = 0;
    QString filename; // the path as the device stores it
    QString uti;
    QString mime_type;
    int transfer_state = 5;
    int is_outgoing = 0;
    QByteArray user_info;
    QString transfer_name;
    qint64 total_bytes = 0;
    QString localPath;
};
