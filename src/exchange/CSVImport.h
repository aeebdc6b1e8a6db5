#pragma once

#include "AbsImport.h"

#include <QList>
#include <QString>
#include <QStringList>

// Where the values of one CSV column go: the data-row type (0: not a contact column), the type
// code and the column that receives it (empty, or code 0: no type written), and the column that
// receives the value.
struct _CsvColumnEntry
{
    _CsvColumnEntry() = default;
    _CsvColumnEntry(int entityType, int typeCode, const QString& typeColumnName, const QString& valueColumnName)
        : type(entityType), code(typeCode), typeColumn(typeColumnName), valueColumn(valueColumnName)
    {
    }

    int type = 0;
    int code = 0;
    QString typeColumn;
    QString valueColumn;
};

// Contacts from a CSV file: a header of column titles, then one contact per record. Titles of
// this program's own export, of Outlook's and of Google's contact exports are understood, mixed
// in any order (mapColumn); other columns are skipped. The file is decoded as a whole: UTF-8 (a
// byte-order mark skipped), or Windows-1252 when it is not valid UTF-8. Columns of one row key
// (type and code) fill one data row, values of the same column joined by a space. A row without
// any name value gives a contact with an empty full name. Used from one thread.
class CSVImport : public AbsImport
{
public:
    // Throws the file's error text when it cannot be read, or the line of a quote never closed.
    void load(const QString& path) override;
    int count() override;
    bool hasNext() override;
    pim::_Contact next() override;
    void close() override {}

    // The entry of a column title (exact, with case and blanks), or the empty entry. Thread-safe:
    // the table is built once.
    static _CsvColumnEntry mapColumn(const QString& title);

private:
    QStringList m_header;
    QList<_CsvColumnEntry> m_columns; // the header's titles, mapped once
    QList<QStringList> m_rows;
    qsizetype m_position = 0;
};
