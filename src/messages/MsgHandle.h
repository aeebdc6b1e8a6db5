#pragma once

#include <QByteArray>
#include <QString>

// One address a message is exchanged with: a row of the handle table, plus the name and photo
// of the matching contact (the local database's own columns _ct_name and _photo).
// A plain value; a message store owns the heap copies its readers make.
struct _MsgHandle
{
    qint64 rowid = 0;
    QString id; // the address: phone number or e-mail
    QString country;
    QString service = QStringLiteral("SMS");
    QString uncanonicalized_id;
    QString _ct_name;
    QByteArray _photo;
};
