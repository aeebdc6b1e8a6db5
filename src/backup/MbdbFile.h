#pragma once

#include "MbdbRecord.h"
#include <RegularFile.h>
#include "StringBlock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

// Reader and writer of Manifest.mbdb, the file list of an iTunes backup folder: a 6-byte header
// ("mbdb" 05 00, not checked on reading) and records back to back, all integers big-endian.
// Every error is a std::runtime_error with UTF-8 text. Not tied to a thread; callers own the
// record sets they pass.
class MbdbFile
{
public:
    using Records = QHash<QString, _MbdbRecord>;

    // The records by file id; a later record with the same file id replaces the earlier one.
    // A file that ends inside a record is reported as truncated and gives nothing.
    static Records read(const QString &path);

    // Every record in file order, duplicates included; errors as read().
    static QList<_MbdbRecord> readList(const QString &path);

    // Sorts RECORDS in place and writes the whole file through a temporary file, checked to its
    // last byte, so a failed write (a full disk included) leaves the previous file as it was.
    static void write(QList<_MbdbRecord> &records, const QString &path);

    // Makes the local file at LOCALPATH appear under DEVICEPATH in DOMAIN: adds the missing
    // parent folder records and the file record, and refreshes the file record's hash, size and
    // times. The caller copies the file into the backup folder itself. New records are numbered
    // after the highest inode number of RECORDS: LASTINODE, when given, is that number kept by a
    // caller that adds many files (from highestInode, then moved on here), so that RECORDS are not
    // read through once per file.
    static void addLocalFile(Records &records, const QString &localPath, const QString &domain,
                             const QString &devicePath, qint32 *lastInode = nullptr);
    // The highest inode number of RECORDS, as addLocalFile reads it.
    static qint32 highestInode(const Records &records);

    static void writeRecord(QIODevice *device, const _MbdbRecord &record);
    static _MbdbRecord readRecord(QIODevice *device);
};

// Reads a Manifest.mbdb record by record from memory (the file mapped, or read when it cannot
// be), opened as RegularFile opens a backup's files: a link, pipe or device is refused. The
// constructor walks the whole file once, so a file that ends inside a record (or inside its
// header) fails there, before any record is built, and count() is known in advance.
// Errors as MbdbFile::read.
class MbdbReader
{
public:
    explicit MbdbReader(const QString &path);
    ~MbdbReader();
    Q_DISABLE_COPY_MOVE(MbdbReader)

    qsizetype count() const { return m_count; }
    // Fills RECORD, which must be empty, with the next record; false after the last.
    bool next(_MbdbRecord &record);

private:
    QString m_path;
    // The descriptor is opened and closed by our own code, never by QFile: a thread sanitizer
    // sees no close made inside Qt and would then take the number's next owner for a race.
    RegularFile m_source;
    QFile m_file; // over m_source's descriptor; mapped, or read into m_copy when it cannot be
    QByteArray m_copy;
    const char *m_pos = nullptr;
    const char *m_end = nullptr;
    // Records come in runs of one domain, which then share one copy of its bytes.
    _MbdbString m_domain;
    ByteBlock m_bytes;
    qsizetype m_count = 0;
};

quint8 mbdbReadU8(QIODevice *device);
quint16 mbdbReadU16(QIODevice *device);
quint32 mbdbReadU32(QIODevice *device);
quint64 mbdbReadU64(QIODevice *device);
_MbdbString mbdbReadString(QIODevice *device);
void mbdbWriteU8(QIODevice *device, quint8 value);
void mbdbWriteU16(QIODevice *device, quint16 value);
void mbdbWriteU32(QIODevice *device, quint32 value);
void mbdbWriteU64(QIODevice *device, quint64 value);
void mbdbWriteString(QIODevice *device, const _MbdbString &value);

// The 20-byte SHA-1 of a file's content, read in pieces; empty when it cannot be read.
QByteArray sha1OfFile(const QString &path);

// RECORD's fileId() written to the 40 units at OUT, through SHA1, which serves record after
// record.
void mbdbFileIdDigits(const _MbdbRecord &record, QCryptographicHash &sha1, char16_t *out);
