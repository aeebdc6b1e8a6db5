/*
 * Supplies the name ordering used to sort photo album buckets.
 */
#include "PhotoBucket.h"

bool bucketLessThan(const _PhotoBucket& a, const _PhotoBucket& b)
{
    return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}
