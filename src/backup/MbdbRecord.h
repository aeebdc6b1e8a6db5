#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One string field of Manifest.mbdb, kept exactly as read so that it is written back the same:
// length 0xFFFF marks an absent string, 0 a present and empty one.
struct _MbdbString {
    quint16 length = 0xFFFF;
    QByteArray bytes;

    void setBytes(const QByteArray &value);
    // The bytes as UTF-8 up to the first zero byte; empty when absent or empty.
    QString toString() const;
    bool hasBytes() const { return length != 0 && length != 0xFFFF; }
};
Q_DECLARE_TYPEINFO(_MbdbString, Q_RELOCATABLE_TYPE);

// One file, folder or link of a backup, in the field order of Manifest.mbdb. A value type; the
// record set of one backup is a QHash from file id to record.
struct _MbdbRecord {
    _MbdbString domain;
    _MbdbString path;
    _MbdbString linkTarget;
    _MbdbString dataHash;
    _MbdbString encryptionKey;
    quint16 mode = 0;
    quint32 inodeHigh = 0;
    quint32 inodeLow = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    quint32 mtime = 0;
    quint32 atime = 0;
    quint32 ctime = 0;
    quint64 size = 0;
    quint8 protectionClass = 0;
    QList<QPair<_MbdbString, _MbdbString>> properties;

    // Name of the stored file in the backup folder.
    QString fileId() const;
    // Folders are told by the mode's type bits. Only a record without type bits falls back to
    // "size 0 and no link target", so empty files stay files.
    bool isDirectory() const;
};
Q_DECLARE_TYPEINFO(_MbdbRecord, Q_RELOCATABLE_TYPE);

// Lower-case hexadecimal SHA-1 of the UTF-8 of domain, "-" and path.
QString mbdbFileId(const QString &domain, const QString &path);

// Domain, then path, by UTF-16 code units, case-sensitive.
bool mbdbRecordLessThan(const _MbdbRecord &a, const _MbdbRecord &b);

// The texts of one record with its position: sorting these keys is the order of
// mbdbRecordLessThan without decoding the strings again for every comparison.
struct MbdbSortKey {
    QString domain;
    QString path;
    qsizetype index = 0;
};

// Keys of RECORDS sorted stably by domain, then path.
QList<MbdbSortKey> mbdbSortedKeys(const QList<_MbdbRecord> &records);
QList<MbdbSortKey> mbdbSortedKeys(const QList<const _MbdbRecord *> &records);
