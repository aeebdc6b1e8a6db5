/*
 * Gives _MbdbString and _MbdbRecord their decoding, file id, type test and ordering. A file id is
 * the lower-case hexadecimal SHA-1 of the domain, "-" and the path. mbdbFileIdDigits hashes the
 * stored bytes directly when both are ASCII up to their first zero byte, and otherwise decodes
 * them through mbdbFileId, so both paths give the same digits. Sorting decodes each record's texts
 * once into MbdbSortKey values and breaks ties by position, which keeps the order stable.
 */
#include "MbdbRecord.h"

#include "MbdbFile.h"

#include <QCryptographicHash>

#include <algorithm>

// The length follows the size, so an empty VALUE gives length 0, a present empty string, never the
// absent 0xFFFF.
void _MbdbString::setBytes(const QByteArray &value)
{
    bytes = value;
    length = static_cast<quint16>(value.size());
}

QString _MbdbString::toString() const
{
    if (!hasBytes())
        return QString();
    // The text stops at the first zero byte, so "abc" followed by a zero byte gives the same
    // string, and the same file id, as "abc".
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

namespace {

// The bytes of S up to its first zero byte, when they are all ASCII: then they are also what
// toString().toUtf8() gives, so the file id can be hashed without decoding.
bool asciiPrefix(const _MbdbString &s, QByteArrayView *view)
{
    // An absent or empty string hashes as nothing, which matches toString()'s empty result.
    if (!s.hasBytes()) {
        *view = QByteArrayView();
        return true;
    }
    const char *data = s.bytes.constData();
    qsizetype n = 0;
    for (const qsizetype size = s.bytes.size(); n < size && data[n] != '\0'; ++n) {
        // Any byte of 0x80 or above sends the caller to the decoding path, since only ASCII is
        // sure to pass through fromUtf8 and toUtf8 unchanged.
        if (static_cast<uchar>(data[n]) >= 0x80)
            return false;
    }
    *view = QByteArrayView(data, n);
    return true;
}

// Writes two lower-case digits per byte, high nibble first: the byte 0x3A gives "3", then "a". OUT
// needs 2 units per digest byte, which is 40 for SHA-1.
void hexDigits(QByteArrayView digest, char16_t *out)
{
    static const char digits[] = "0123456789abcdef";
    for (const char byte : digest) {
        *out++ = char16_t(digits[static_cast<uchar>(byte) >> 4]);
        *out++ = char16_t(digits[static_cast<uchar>(byte) & 0xF]);
    }
}

QString hexDigest(QByteArrayView text)
{
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha1);
    QString hex(digest.size() * 2, Qt::Uninitialized);
    hexDigits(digest, reinterpret_cast<char16_t *>(hex.data()));
    return hex;
}

} // namespace

QString _MbdbRecord::fileId() const
{
    QString id(40, Qt::Uninitialized);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    mbdbFileIdDigits(*this, sha1, reinterpret_cast<char16_t *>(id.data()));
    return id;
}

// Resets SHA1 first, so one hash object can serve record after record.
void mbdbFileIdDigits(const _MbdbRecord &record, QCryptographicHash &sha1, char16_t *out)
{
    // A backup of a few hundred thousand files asks this of every record while loading.
    QByteArrayView domainBytes;
    QByteArrayView pathBytes;
    if (!asciiPrefix(record.domain, &domainBytes) || !asciiPrefix(record.path, &pathBytes)) {
        const QString id = mbdbFileId(record.domain.toString(), record.path.toString());
        // A SHA-1 digest is 20 bytes, so the fallback id always has 40 units.
        std::copy_n(reinterpret_cast<const char16_t *>(id.constData()), 40, out);
        return;
    }
    sha1.reset();
    sha1.addData(domainBytes);
    sha1.addData(QByteArrayView("-", 1));
    sha1.addData(pathBytes);
    hexDigits(sha1.resultView(), out);
}

bool _MbdbRecord::isDirectory() const
{
    // 0xF000 masks the POSIX file-type bits, and 0x4000 marks a directory. For example, 0x41ED is
    // a folder and 0x81A4 a file, whatever their sizes.
    const int type = mode & 0xF000;
    if (type != 0)
        return type == 0x4000;
    return size == 0 && linkTarget.toString().isEmpty();
}

QString mbdbFileId(const QString &domain, const QString &path)
{
    return hexDigest((domain + QLatin1Char('-') + path).toUtf8());
}

bool mbdbRecordLessThan(const _MbdbRecord &a, const _MbdbRecord &b)
{
    // Compares the decoded texts, so this gives the same order as mbdbSortedKeys, except that
    // equal records are not ordered by position.
    const int byDomain = QString::compare(a.domain.toString(), b.domain.toString(), Qt::CaseSensitive);
    if (byDomain != 0)
        return byDomain < 0;
    return QString::compare(a.path.toString(), b.path.toString(), Qt::CaseSensitive) < 0;
}

namespace {

template <typename At> QList<MbdbSortKey> sortedKeys(qsizetype count, At recordAt)
{
    QList<MbdbSortKey> keys;
    keys.reserve(count);
    // Records of one domain come in runs: decode each run's domain once and share the text.
    const _MbdbString *lastDomain = nullptr;
    QString domainText;
    for (qsizetype i = 0; i < count; ++i) {
        const _MbdbRecord &record = recordAt(i);
        // Compares with the previous record's domain, so a run is recognised however long it is,
        // and the domain is decoded again only when it changes.
        if (!lastDomain || record.domain.length != lastDomain->length || record.domain.bytes != lastDomain->bytes)
            domainText = record.domain.toString();
        lastDomain = &record.domain;
        keys.append(MbdbSortKey{domainText, record.path.toString(), i});
    }
    // Stable through the position, without the merge buffer of std::stable_sort.
    std::sort(keys.begin(), keys.end(), [](const MbdbSortKey &a, const MbdbSortKey &b) {
        const int byDomain = QString::compare(a.domain, b.domain, Qt::CaseSensitive);
        if (byDomain != 0)
            return byDomain < 0;
        const int byPath = QString::compare(a.path, b.path, Qt::CaseSensitive);
        // When the domain and the path are both equal, the original index decides, which makes the
        // order stable.
        return byPath != 0 ? byPath < 0 : a.index < b.index;
    });
    return keys;
}

} // namespace

QList<MbdbSortKey> mbdbSortedKeys(const QList<_MbdbRecord> &records)
{
    return sortedKeys(records.size(), [&](qsizetype i) -> const _MbdbRecord & { return records.at(i); });
}

QList<MbdbSortKey> mbdbSortedKeys(const QList<const _MbdbRecord *> &records)
{
    return sortedKeys(records.size(), [&](qsizetype i) -> const _MbdbRecord & { return *records.at(i); });
}
