/*
 * Orders photos newest first by modified time, giving invalid dates the smallest key.
 */
#include "PhotoRecord.h"

#include <limits>

namespace {

qint64 sortKey(const QDateTime& date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

bool photoLaterThan(const _PhotoRecord& a, const _PhotoRecord& b)
{
    return sortKey(a.modified) > sortKey(b.modified);
}
