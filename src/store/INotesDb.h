#pragma once

#include "NoteRecord.h"

#include <QList>

// Every note of one source, from a device reader or a local store alike.
class INotesDb
{
public:
    virtual ~INotesDb() = default;
    virtual QList<_NoteRecord> getNotes() = 0;
};
