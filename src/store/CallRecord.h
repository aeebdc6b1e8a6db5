#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One call-history entry; a plain value. The fields carry the names of the local call table's
// columns.
struct _CallRecord
{
    // Identity hash: MD5 over the date's epoch seconds (low 32 bits, little-endian), the UTF-8 of
    // address and flags (32 bits, little-endian), as 32 lower-case hexadecimal digits.
    QByteArray hash() const;

    qint64 id = 0;
    QString address;
    QDateTime date;
    int duration = 0; // seconds
    int flags = 0;    // local call type: 4 incoming, 5 outgoing, 8 not answered, 0 other
    QString name;
    QString country_code;
    QString network_code;
    int read = 1;
    int assisted = 0;
    QByteArray face_time_data;
    QString originalAddress;
    int answered = 1;
    int call_type = 1;
    int availability = 0;
    QString device_id;
    QString cn;
    QString unique_id;   // in the device's newer call database
    qint64 devicePk = 0; // row key in the device's newer call database; 0 when none
    QString person;      // the contact name the readers found for the address
};
// Moved as bytes when a list grows: every member is relocatable (100k-call lists grow often).
Q_DECLARE_TYPEINFO(_CallRecord, Q_RELOCATABLE_TYPE);
