/*
 * Byte-level helpers for record hashes: epoch seconds with 0 for invalid dates, little-endian
 * 32-bit appends, and MD5 as hex text.
 */
#include "RecordHash.h"

#include <QCryptographicHash>

namespace recordhash {

qint64 epochSeconds(const QDateTime& date)
{
    if (!date.isValid())
        return 0;
    return date.toMSecsSinceEpoch() / 1000;
}

void appendLe32(QByteArray& bytes, qint64 value)
{
    // Going through an unsigned cast keeps negative values defined: -1 appends four 0xff bytes.
    const quint32 low = quint32(quint64(value) & 0xffffffffu);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((low >> shift) & 0xff));
}

QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace recordhash
