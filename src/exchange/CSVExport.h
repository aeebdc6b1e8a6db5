#pragma once

#include "AbsTextExport.h"

// Contacts as comma-separated values, UTF-8 without a byte-order mark, every line ended by
// CR LF. Labels are written as they stand; values through csvField, a line feed inside a value
// written as CR LF (one already preceded by CR stays CR LF).
class CSVExport : public AbsTextExport
{
public:
    CSVExport(const QString& path, const QList<pim::_Contact>* contacts);

protected:
    QByteArray writeHeader(const QStringList& labels) override;
    QByteArray writeRow(const QString* values, int count) override;
};

// The one rule for writing a CSV field: a value holding a comma, CR, LF or a double quotation
// mark is quoted, its quotation marks doubled; any other value stands as it is.
QString csvField(const QString& value);

// Every line feed of a value stored as CR LF, as the export files' line ends are (one already
// preceded by CR stays CR LF).
QString crlfLineFeeds(const QString& value);
