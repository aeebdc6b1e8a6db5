/*
 * Reads and writes Manifest.mbdb records in two ways: over any QIODevice one field at a time
 * (readRecord, writeRecord and the mbdbRead/mbdbWrite helpers, which throw with the device's error
 * text), and from memory through MbdbReader. MbdbReader maps or reads the whole file and walks it
 * once with a counting MemoryReader, which learns the record count and the room all strings need.
 * It sizes one ByteBlock from that, and next() then decodes one record per call, copying its
 * strings into that block. read() and readList() are built on MbdbReader. write() sorts the
 * records and streams them through a buffer to a WholeFileWriter, and addLocalFile creates or
 * refreshes the records for one local file.
 */
#include "MbdbFile.h"

#include <RegularFile.h>
#include <WholeFile.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Turns the device's last error into the exception that every helper here throws.
[[noreturn]] void fail(const QIODevice *device)
{
    throw std::runtime_error(device->errorString().toUtf8().toStdString());
}

// A short read throws, whether the device ended early or failed, so a partial number is never
// returned.
void readExactly(QIODevice *device, char *data, qint64 size)
{
    if (device->read(data, size) != size)
        fail(device);
}

// Reads sizeof(T) bytes and decodes them big-endian: for example, bytes 01 02 read as quint16 give
// 0x0102, which is 258.
template <typename T> T readNumber(QIODevice *device)
{
    uchar data[sizeof(T)];
    readExactly(device, reinterpret_cast<char *>(data), sizeof(T));
    return qFromBigEndian<T>(data);
}

// Encodes VALUE big-endian, so 258 as quint16 goes out as 01 02. A partial write throws.
template <typename T> void writeNumber(QIODevice *device, T value)
{
    uchar data[sizeof(T)];
    qToBigEndian<T>(value, data);
    if (device->write(reinterpret_cast<const char *>(data), sizeof(T)) != qint64(sizeof(T)))
        fail(device);
}

// Keeps the low 32 bits of the seconds, the width of the record's time fields.
quint32 unixSeconds(const QDateTime &time)
{
    return static_cast<quint32>(time.toSecsSinceEpoch());
}

// Linux file systems without a birth time report none; the last change then stands in.
QDateTime creationTime(const QFileInfo &info)
{
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

// The record layout over bytes in memory; false when the bytes end inside a record.
struct MemoryReader {
    // The next byte to read. A failed read may leave it inside the record, which is why next()
    // copies it back only on success.
    const char *pos;
    // One past the last byte. Every read checks its room against it before touching memory.
    const char *end;
    // The domain last read: records come in runs of one domain, which then share one copy.
    _MbdbString domain;
    // Where the strings' bytes are copied to; the walk that only counts leaves it null.
    ByteBlock *block = nullptr;
    // Room the strings take in BLOCK, each with its zero byte.
    qsizetype blockSize = 0;

    bool atEnd() const { return pos >= end; }

    // Decodes a big-endian T at POS. It returns false without moving when fewer than sizeof(T)
    // bytes are left.
    template <typename T> bool number(T &value)
    {
        if (end - pos < qsizetype(sizeof(T)))
            return false;
        value = qFromBigEndian<T>(pos);
        pos += sizeof(T);
        return true;
    }

    // Reads the 16-bit length, then copies that many bytes into BLOCK. An absent string (0xFFFF)
    // or an empty one (0) keeps only its length and no bytes, so BLOCK must be set whenever a
    // string has bytes.
    bool string(_MbdbString &s)
    {
        if (!number(s.length))
            return false;
        if (!s.hasBytes())
            return true;
        if (end - pos < s.length)
            return false;
        s.bytes = block->copy(pos, s.length);
        pos += s.length;
        return true;
    }

    // Peeks at the length, and when the length and the bytes equal those of the previous domain,
    // it reuses that domain's copy. Otherwise it rewinds to START so that string() reads the
    // length anew, and the result becomes the domain the next record is compared with. For
    // example, three records in a row with the same 10-byte domain copy those bytes once.
    bool domainString(_MbdbString &s)
    {
        const char *start = pos;
        quint16 length = 0;
        if (!number(length))
            return false;
        // An absent or empty domain matches on its length alone. A present one must also match
        // byte for byte, and the bytes are compared only when they fit before END.
        const bool same = length == domain.length
                          && (!domain.hasBytes()
                              || (end - pos >= length && memcmp(pos, domain.bytes.constData(), length) == 0));
        if (same) {
            s = domain;
            // Without bytes, the length was all there was to skip.
            pos += domain.hasBytes() ? length : 0;
            return true;
        }
        pos = start;
        if (!string(s))
            return false;
        domain = s;
        return true;
    }

    // The counting counterpart of string(): moves past a string and adds to blockSize the room
    // string() will later take, its bytes plus one. For example, an 8-byte path adds 9. Absent and
    // empty strings add nothing.
    bool skipString()
    {
        quint16 length = 0;
        if (!number(length))
            return false;
        if (length == 0 || length == 0xFFFF)
            return true;
        if (end - pos < length)
            return false;
        pos += length;
        blockSize += length + 1;
        return true;
    }

    // As domainString: a domain equal to the one before takes no room.
    bool skipDomain(const char *&last)
    {
        const char *start = pos;
        if (!skipString())
            return false;
        const qsizetype size = pos - start;
        // LAST points at the previous domain's length field, so comparing SIZE bytes from there
        // checks the length and the bytes together. A match takes back the room skipString just
        // counted: SIZE minus the 2 length bytes, plus the zero byte, which is SIZE - 1. For
        // example, SIZE 12 for a 10-byte domain takes back 11.
        if (last && memcmp(last, start, size_t(size)) == 0) {
            blockSize -= size > 2 ? size - 1 : 0;
            return true;
        }
        // A different domain becomes the one the following records are compared with.
        last = start;
        return true;
    }

    // Fixed fields after the five strings: mode to protection class, then the property count.
    static constexpr qsizetype kFixedSize = 2 + 4 * 7 + 8 + 1;

    bool skipRecord(const char *&lastDomain)
    {
        if (!skipDomain(lastDomain))
            return false;
        // The path, the link target, the data hash and the encryption key.
        for (int i = 0; i < 4; ++i) {
            if (!skipString())
                return false;
        }
        // The fixed fields and the one-byte property count must all fit before the count is read.
        if (end - pos < kFixedSize + 1)
            return false;
        pos += kFixedSize;
        const int count = static_cast<uchar>(*pos++);
        // Each property is a name string followed by a value string.
        for (int i = 0; i < 2 * count; ++i) {
            if (!skipString())
                return false;
        }
        return true;
    }

    // Decodes the fields into R in file order. The && chain stops at the first field that does not
    // fit. Only the domain goes through the shared-copy path.
    bool readRecord(_MbdbRecord &r)
    {
        quint8 count = 0;
        if (!(domainString(r.domain) && string(r.path) && string(r.linkTarget) && string(r.dataHash)
              && string(r.encryptionKey) && number(r.mode) && number(r.inodeHigh) && number(r.inodeLow)
              && number(r.uid) && number(r.gid) && number(r.mtime) && number(r.atime) && number(r.ctime)
              && number(r.size) && number(r.protectionClass) && number(count)))
            return false;
        r.properties.reserve(count);
        for (int i = 0; i < count; ++i) {
            _MbdbString name;
            _MbdbString value;
            if (!string(name) || !string(value))
                return false;
            r.properties.append(qMakePair(name, value));
        }
        return true;
    }
};

[[noreturn]] void failWith(const QString &text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

[[noreturn]] void failTruncated(const QString &path)
{
    failWith(QDir::toNativeSeparators(path) + QStringLiteral(" is truncated."));
}

} // namespace

// An ELOOP error keeps RegularFile's own text; every other open error gets the path in front.
MbdbReader::MbdbReader(const QString& path) : m_path(path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!m_source.open(path))
        failWith(m_source.error() == ELOOP ? m_source.errorString()
                                           : QStringLiteral("Cannot open %1: ").arg(shown) + qt_error_string(m_source.error()));
    qint64 size = m_source.size();
    if (!m_file.open(m_source.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        failWith(QStringLiteral("Cannot open %1: ").arg(shown) + m_file.errorString());
    // Maps the whole file. An empty file, or one that cannot be mapped, is read into m_copy
    // instead, and the pointers then refer to that copy. The mapping lasts as long as m_file stays
    // open.
    const char* data = size > 0 ? reinterpret_cast<const char*>(m_file.map(0, size)) : nullptr;
    if (!data) {
        m_copy = m_file.read(size);
        if (m_file.error() != QFileDevice::NoError)
            failWith(QStringLiteral("Cannot read %1: ").arg(shown) + m_file.errorString());
        data = m_copy.constData();
        // SIZE follows what was actually read, so the pointers never pass the bytes held.
        size = m_copy.size();
    }
    // The header itself is not checked, but a file cut inside it is as truncated as any other.
    if (size < 6)
        failTruncated(path);
    // Records start right after the 6-byte header.
    m_pos = data + 6;
    m_end = data + size;
    // The counting walk has no BLOCK, since the skip functions never copy.
    MemoryReader counter{m_pos, m_end, _MbdbString()};
    // Tracks the last distinct domain, so that each run of one domain is counted once, as
    // domainString shares it in next().
    const char *lastDomain = nullptr;
    // Any record that is cut short throws here, before a single record is built. A file of exactly
    // 6 bytes counts 0 records.
    while (!counter.atEnd()) {
        if (!counter.skipRecord(lastDomain))
            failTruncated(path);
        ++m_count;
    }
    // Every string of the file in one block: a record's strings then cost no allocation of
    // their own, and the block is no larger than the file.
    m_bytes.reset(counter.blockSize);
}

MbdbReader::~MbdbReader() = default;

// Each call starts a MemoryReader at the saved position with the saved domain, so domain sharing
// carries over from one call to the next. The position and the domain are stored back only after a
// whole record was read. It returns false only at the end of the bytes.
bool MbdbReader::next(_MbdbRecord &record)
{
    MemoryReader reader{m_pos, m_end, m_domain, &m_bytes};
    if (reader.atEnd())
        return false;
    if (!reader.readRecord(record))
        failTruncated(m_path);
    m_pos = reader.pos;
    m_domain = reader.domain;
    return true;
}

quint8 mbdbReadU8(QIODevice *device) { return readNumber<quint8>(device); }
quint16 mbdbReadU16(QIODevice *device) { return readNumber<quint16>(device); }
quint32 mbdbReadU32(QIODevice *device) { return readNumber<quint32>(device); }
quint64 mbdbReadU64(QIODevice *device) { return readNumber<quint64>(device); }
void mbdbWriteU8(QIODevice *device, quint8 value) { writeNumber<quint8>(device, value); }
void mbdbWriteU16(QIODevice *device, quint16 value) { writeNumber<quint16>(device, value); }
void mbdbWriteU32(QIODevice *device, quint32 value) { writeNumber<quint32>(device, value); }
void mbdbWriteU64(QIODevice *device, quint64 value) { writeNumber<quint64>(device, value); }

// An absent or empty string reads no bytes. A string with bytes throws only when the read returns
// none at all.
_MbdbString mbdbReadString(QIODevice *device)
{
    _MbdbString s;
    s.length = mbdbReadU16(device);
    if (s.hasBytes()) {
        s.bytes = device->read(s.length);
        if (s.bytes.isEmpty())
            fail(device);
    }
    return s;
}

void mbdbWriteString(QIODevice *device, const _MbdbString &value)
{
    // A length that promises more bytes than the string holds would write past its buffer.
    if (value.hasBytes() && value.bytes.size() < value.length)
        throw std::runtime_error("A Manifest.mbdb string is shorter than its length.");
    // The length is written as stored, so 0xFFFF and 0 come back as absent and empty. Only a
    // string with bytes writes LENGTH of them, and any bytes beyond LENGTH are left out.
    mbdbWriteU16(device, value.length);
    if (value.hasBytes() && device->write(value.bytes.constData(), value.length) != value.length)
        fail(device);
}

// Reads one record field by field, each helper throwing on a short read. The field order must stay
// the same as in writeRecord and MemoryReader::readRecord.
_MbdbRecord MbdbFile::readRecord(QIODevice *device)
{
    _MbdbRecord r;
    r.domain = mbdbReadString(device);
    r.path = mbdbReadString(device);
    r.linkTarget = mbdbReadString(device);
    r.dataHash = mbdbReadString(device);
    r.encryptionKey = mbdbReadString(device);
    r.mode = mbdbReadU16(device);
    r.inodeHigh = mbdbReadU32(device);
    r.inodeLow = mbdbReadU32(device);
    r.uid = mbdbReadU32(device);
    r.gid = mbdbReadU32(device);
    r.mtime = mbdbReadU32(device);
    r.atime = mbdbReadU32(device);
    r.ctime = mbdbReadU32(device);
    r.size = mbdbReadU64(device);
    r.protectionClass = mbdbReadU8(device);
    const int count = mbdbReadU8(device);
    r.properties.reserve(count);
    for (int i = 0; i < count; ++i) {
        _MbdbString name = mbdbReadString(device);
        _MbdbString value = mbdbReadString(device);
        r.properties.append(qMakePair(name, value));
    }
    return r;
}

// Writes the fields in the order readRecord reads them. A failure throws partway through, leaving
// DEVICE with part of the record.
void MbdbFile::writeRecord(QIODevice *device, const _MbdbRecord &r)
{
    mbdbWriteString(device, r.domain);
    mbdbWriteString(device, r.path);
    mbdbWriteString(device, r.linkTarget);
    mbdbWriteString(device, r.dataHash);
    mbdbWriteString(device, r.encryptionKey);
    mbdbWriteU16(device, r.mode);
    mbdbWriteU32(device, r.inodeHigh);
    mbdbWriteU32(device, r.inodeLow);
    mbdbWriteU32(device, r.uid);
    mbdbWriteU32(device, r.gid);
    mbdbWriteU32(device, r.mtime);
    mbdbWriteU32(device, r.atime);
    mbdbWriteU32(device, r.ctime);
    mbdbWriteU64(device, r.size);
    mbdbWriteU8(device, r.protectionClass);
    // The count is one byte: more pairs cannot be written without losing some.
    const int count = r.properties.size();
    if (count > 255)
        throw std::runtime_error("A Manifest.mbdb record cannot carry more than 255 properties.");
    mbdbWriteU8(device, static_cast<quint8>(count));
    for (int i = 0; i < count; ++i) {
        mbdbWriteString(device, r.properties.at(i).first);
        mbdbWriteString(device, r.properties.at(i).second);
    }
}

// Sizes the list from the constructor's count, then fills each slot in place. next() cannot run
// out early, because the count was taken from the same bytes.
QList<_MbdbRecord> MbdbFile::readList(const QString &path)
{
    MbdbReader bytes(path);
    QList<_MbdbRecord> records;
    records.resize(bytes.count());
    for (_MbdbRecord &r : records)
        bytes.next(r);
    return records;
}

// The records are keyed by file id, and insert overwrites, so a later duplicate replaces an
// earlier one.
MbdbFile::Records MbdbFile::read(const QString &path)
{
    MbdbReader bytes(path);
    Records records;
    records.reserve(bytes.count());
    // The file ids share one block, as the records' strings do.
    TextBlock ids;
    // Sized from the count, so that every id of this call fits in the one block.
    ids.reset(bytes.count() * 41);
    // One hash object serves every record, and mbdbFileIdDigits resets it before each use.
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    for (;;) {
        _MbdbRecord r;
        if (!bytes.next(r))
            break;
        // The 40 hex digits are written straight into this id's room in the block, so no temporary
        // string is built for each record.
        QString id = ids.take(40, [&](char16_t *out) { mbdbFileIdDigits(r, sha1, out); });
        records.insert(std::move(id), std::move(r));
    }
    return records;
}

void MbdbFile::write(QList<_MbdbRecord> &records, const QString &path)
{
    WholeFileWriter out(path);
    const auto failWrite = [&out, &path] {
        failWith(QStringLiteral("can not write %1: %2").arg(QDir::toNativeSeparators(path), out.errorString()));
    };
    if (!out.open())
        failWrite();
    // Sorting keys rather than records decodes each domain and path only once. Each key's index
    // then picks its record.
    const QList<MbdbSortKey> keys = mbdbSortedKeys(records);
    QList<_MbdbRecord> sorted;
    sorted.reserve(records.size());
    for (const MbdbSortKey &key : keys)
        sorted.append(records.at(key.index));
    // RECORDS comes back to the caller in the order that is written.
    records.swap(sorted);
    // The records are laid out in memory a megabyte at a time and handed to the writer.
    QByteArray chunk;
    QBuffer buffer(&chunk);
    buffer.open(QIODevice::WriteOnly);
    // Hands the bytes buffered so far to OUT and rewinds, so later writes reuse CHUNK's memory
    // instead of growing it. Bytes past the position are stale and never sent.
    const auto flush = [&] {
        if (!out.write(chunk.constData(), buffer.pos()))
            failWrite();
        buffer.seek(0);
    };
    // The 6-byte header that the reader skips.
    static const char header[] = {'m', 'b', 'd', 'b', 0x05, 0x00};
    buffer.write(header, sizeof header);
    for (const _MbdbRecord& r : qAsConst(records)) {
        writeRecord(&buffer, r);
        // Flushes once at least 1 << 20 = 1048576 bytes are buffered. A record is never split
        // between flushes, so a chunk may run a little past that size.
        if (buffer.pos() >= (1 << 20))
            flush();
    }
    // Sends the last, possibly partial, chunk. With no records, the file holds only the header.
    flush();
    if (!out.commit())
        failWrite();
}

// Looks only at inodeLow, the half that addLocalFile numbers. An empty set gives 0, so the first
// new record gets 1.
qint32 MbdbFile::highestInode(const Records &records)
{
    qint32 highest = 0;
    for (const _MbdbRecord &r : qAsConst(records))
        highest = qMax(highest, static_cast<qint32>(r.inodeLow));
    return highest;
}

void MbdbFile::addLocalFile(Records &records, const QString &localPath, const QString &domain,
                            const QString &devicePath, qint32 *lastInode)
{
    const QFileInfo local(localPath);
    const quint32 modified = unixSeconds(local.lastModified());
    const quint32 created = unixSeconds(creationTime(local));

    // COUNTER is the last number used, and each new record takes the next one.
    qint32 counter = lastInode ? *lastInode : highestInode(records);

    QString current = devicePath;
    // Walks up DEVICEPATH one folder at a time, nearest parent first, and stops at the first
    // folder already recorded, so that folder's own parents are not checked. A path with no slash
    // after its first character adds no folder. For example, "a/b/c.txt" tries "a/b", then "a".
    for (int slash = current.lastIndexOf(QLatin1Char('/')); slash > 0; slash = current.lastIndexOf(QLatin1Char('/'))) {
        current.truncate(slash);
        const QString id = mbdbFileId(domain, current);
        if (records.contains(id))
            break;
        ++counter;
        _MbdbRecord folder;
        folder.domain.setBytes(domain.toUtf8());
        folder.path.setBytes(current.toUtf8());
        // The directory type bits 0x4000 with permissions 0700. The type bits are what
        // isDirectory() checks.
        folder.mode = 0x41C0;
        folder.inodeLow = static_cast<quint32>(counter);
        folder.uid = folder.gid = 501;
        // New folders take the local file's times.
        folder.mtime = folder.atime = modified;
        folder.ctime = created;
        folder.protectionClass = 4;
        records.insert(id, folder);
    }

    // An existing file record keeps its inode and other fields; only its hash, size and times are
    // refreshed below.
    const QString id = mbdbFileId(domain, devicePath);
    auto it = records.find(id);
    if (it == records.end()) {
        _MbdbRecord file;
        file.domain.setBytes(domain.toUtf8());
        file.path.setBytes(devicePath.toUtf8());
        // The regular-file type bits 0x8000 with permissions 0644.
        file.mode = 0x81A4;
        file.inodeLow = static_cast<quint32>(++counter);
        file.uid = file.gid = 501;
        file.protectionClass = 4;
        it = records.insert(id, file);
    }
    // Stored back even when only folders were added, so the caller's next call numbers its records
    // after them.
    if (lastInode)
        *lastInode = counter;
    // When the file cannot be read, sha1OfFile gives an empty array, and setBytes stores it as a
    // present but empty hash of length 0.
    it->dataHash.setBytes(sha1OfFile(localPath));
    // Clamped at 0 before the unsigned cast.
    it->size = static_cast<quint64>(qMax<qint64>(local.size(), 0));
    it->mtime = it->atime = modified;
    it->ctime = created;
}

// Hashes in 64 KiB reads through RegularFile, so a link or special file is refused just like the
// backup's own files. Any open or read error gives an empty array, never a partial hash.
QByteArray sha1OfFile(const QString &path)
{
    RegularFile file;
    if (!file.open(path))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return hash.result();
}
