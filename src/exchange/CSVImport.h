#pragma once

#include "AbsImport.h"
#include "CsvReading.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Where the values of one CSV column go: the data-row type (0: not a contact column), the type
// code and the column that receives it (empty: no type written; a code of 0 is written only as a
// label, data2, of a row other than an organization), the column that receives the value, and
// which row of that type and code (1 the first; "Home Phone 2" and the numbered titles of the own
// export, "Tel:Work 2", fill a row of their own).
struct _CsvColumnEntry
{
    _CsvColumnEntry() = default;
    _CsvColumnEntry(int entityType, int typeCode, const QString& typeColumnName, const QString& valueColumnName,
                    int rowNumber = 1)
        : type(entityType), code(typeCode), typeColumn(typeColumnName), valueColumn(valueColumnName), number(rowNumber)
    {
    }

    int type = 0;
    int code = 0;
    QString typeColumn;
    QString valueColumn;
    int number = 1;
};

// Contacts from a CSV file: a header of column titles, then one contact per record. Titles of
// this program's own export (numbered ones included), of Outlook's and of Google's contact
// exports are understood, mixed in any order (mapColumn); other columns are skipped, and a file
// with no such title is refused. The file is decoded as a whole: by its byte-order mark UTF-16
// (either byte order) or UTF-8, without one UTF-8, or Windows-1252 when it is not valid UTF-8.
// Columns of one row key (type, code and row number) fill one data row, values of the same
// column joined by a space (Outlook's street lines). Dates are read as calendar days where they
// can be (pim::dateFieldValue), a date without a year ("--05-17") in the phone's year. The name
// parts name the contact; the own export's "Full Name" does when they name nothing. A record
// without any name value but with a company is a company card named by its company; one without
// either gives a contact with an empty full name. Used from one thread.
class CSVImport : public AbsImport
{
public:
    // Throws the file's error text when it cannot be read, the line of a quote never closed, or the
    // first titles of a header in which no title is known.
    void load(const QString& path) override;
    int count() override;
    bool hasNext() override;
    pim::_Contact next() override;
    void close() override {}

    // The entry of a column title (exact, with case and blanks; a title of the table followed by a
    // blank and a number from 2 up is its numbered row), or the empty entry. Thread-safe: the table
    // is built once.
    static _CsvColumnEntry mapColumn(const QString& title);

private:
    QStringView field(qsizetype row, qsizetype column) const;
    // A record named by nothing but its company becomes that company's card.
    static void nameCompanyCard(pim::_Contact& contact);

    QStringList m_header;
    QList<_CsvColumnEntry> m_columns; // the header's titles, mapped once
    QStringList m_keys;               // and their row keys
    // The records as references into the decoded file: fields of record r are
    // m_fields[m_recordStart[r]] up to m_fields[m_recordStart[r + 1]].
    QString m_text;
    std::vector<CsvFieldRef> m_fields;
    std::vector<qsizetype> m_recordStart;
    QStringList m_owned;
    qsizetype m_position = 0;
};
