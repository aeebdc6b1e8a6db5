/*
 * Builds the call's identity hash from its date, address and call-type flags.
 */
#include "CallRecord.h"

#include "RecordHash.h"

QByteArray _CallRecord::hash() const
{
    QByteArray bytes;
    recordhash::appendLe32(bytes, recordhash::epochSeconds(date));
    bytes.append(address.toUtf8());
    recordhash::appendLe32(bytes, flags);
    return recordhash::md5Hex(bytes);
}
