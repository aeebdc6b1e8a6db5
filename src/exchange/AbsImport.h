#pragma once

#include <Contact.h>

#include <QByteArray>
#include <QString>

// A reader of one contact file format. Used from one thread in this order: load once, count once,
// then hasNext and next alternately, close at the end (close is harmless more than once). load
// reads and checks the whole file and throws std::runtime_error (an English text) when it
// cannot; after a failed load the reader holds no records. Conversion itself never throws.
class AbsImport
{
public:
    virtual ~AbsImport() = default;

    virtual void load(const QString& path) = 0;
    virtual int count() = 0;
    virtual bool hasNext() = 0;
    // The current record as a new contact; moves to the next record.
    virtual pim::_Contact next() = 0;
    virtual void close() = 0;

protected:
    // The whole file, read as a regular file (a link the user chose to one is followed); throws
    // "<file> is not a regular file." for a pipe, device or folder, else the system's text when it
    // cannot be opened or read.
    static QByteArray readWholeFile(const QString& path);
};
