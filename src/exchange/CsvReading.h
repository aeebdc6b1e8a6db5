#pragma once

// Reading comma-separated values: the dialect the CSV export writes (and other programs write
// alike), with an optional UTF-8 byte-order mark. Free functions without state between calls;
// safe on any thread for distinct devices.
//
// A record's fields are cut by this state machine: only the first quotation mark of a field opens
// quoting (bytes before it stay in the field, bytes after the closing mark are appended); inside
// quotes commas and line breaks are data, two marks stand for one, and CR LF reads as LF (a lone
// CR stays); outside quotes every CR is dropped and LF ends the record. A field whose quotes are
// never closed is an error naming the line where it opened.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

// Reads the next record of DEVICE and appends its fields to FIELDS. True when the record ended
// with a line feed; false when the data ended (the fields read so far are appended; with FIRST
// false, data that ends before any byte appends one empty field). With FIRST, a leading UTF-8
// byte-order mark is skipped and data that ends before any byte appends nothing. Fields are
// decoded from UTF-8 each, or from Windows-1252 when a field is not valid UTF-8. LINE, when
// given, is the line the record starts on and is moved past it (errors count from it, else from
// 1). Throws std::runtime_error on a read error (the device's text) or an unclosed quote.
bool utf8CSVRow(QStringList& fields, QIODevice* device, bool first, int* line = nullptr);

// The number of record-ending line feeds from the current position to the end of the data (a
// last record without a line feed is not counted). Throws std::runtime_error on a read error.
int totalRecords(QIODevice* device);

// Reads records until one has at least MINIMUM fields (true) or the data ends (false, FIELDS
// holding what that last read appended). Shorter records are skipped.
bool readCsvRowAtLeast(QStringList& fields, QIODevice* device, int minimum);

// Each header field mapped to its position; a repeated text maps to its last position.
QHash<QString, int> csvHeaderIndex(const QStringList& header);

// The field of RECORD under column NAME, or DEFAULT when the name is unknown or the record is
// too short.
QString csvValue(const QHash<QString, int>& index, const QStringList& record, const QString& name,
                 const QString& defaultValue = QString());

// The records of a whole text (already decoded, byte-order mark removed) by the same machine.
// Each call reads one record; the line of an error counts from 1 at the text's start.
class CsvTextReader
{
public:
    // The text must outlive the reader.
    explicit CsvTextReader(QStringView text) : m_text(text) {}
    explicit CsvTextReader(QString&&) = delete;

    bool atEnd() const { return m_pos >= m_text.size(); }
    // As utf8CSVRow with FIRST false: true when the record ended with a line feed.
    bool readRecord(QStringList& fields);

private:
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};
