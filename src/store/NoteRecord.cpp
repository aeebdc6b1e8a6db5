/*
 * Derives a note's identity hash from its title and content alone.
 */
#include "NoteRecord.h"

#include "RecordHash.h"

QByteArray _NoteRecord::computeHash() const
{
    return recordhash::md5Hex(title.toUtf8() + content.toUtf8());
}
