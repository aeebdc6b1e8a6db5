#pragma once

// The byte layouts behind the records' identity hashes, shared with the stores that write dates.

#include <QByteArray>
#include <QDateTime>

namespace recordhash {

// Whole seconds since 1970-01-01 UTC, milliseconds / 1000 truncated toward zero (-1500 ms gives
// -1). A null or invalid date has no defined epoch value in Qt 6; it is 0 here, so hashes and
// stored dates stay the same from run to run.
qint64 epochSeconds(const QDateTime& date);

// Appends the low 32 bits of value, least significant byte first.
void appendLe32(QByteArray& bytes, qint64 value);

// 32 lower-case hexadecimal digits of the MD5 of bytes.
QByteArray md5Hex(const QByteArray& bytes);

} // namespace recordhash
