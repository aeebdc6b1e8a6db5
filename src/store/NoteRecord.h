#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One note; a plain value without an id of its own: stores and readers know a note by its hash.
struct _NoteRecord
{
    _NoteRecord() = default;
    _NoteRecord(const QString& deviceId, const QString& sourceId) : devId(deviceId), srcId(sourceId) {}

    // MD5 of the UTF-8 of title followed directly by that of content, as 32 lower-case
    // hexadecimal digits (so "ab" + "c" and "a" + "bc" are the same note).
    QByteArray computeHash() const;

    QDateTime created;
    QDateTime modified;
    QString title;
    QString summary; // the short text shown in lists
    QString content; // HTML
    QString devId;
    QString srcId;
};
