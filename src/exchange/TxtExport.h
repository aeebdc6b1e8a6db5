#pragma once

#include "AbsTextExport.h"

#include <QList>

// Contacts as a fixed-width text table, UTF-8, lines ended by CR LF: each cell padded with
// spaces to its column's width, CR and LF inside values written as spaces. A column is widened
// to hold its longest value (or label) and one blank, so no value is cut and every column starts
// after a blank at the same place on every line. A date without a year reads as the contact card
// shows it ("17 May"). The contact list is read again when the header is written.
class TxtExport : public AbsTextExport
{
public:
    TxtExport(const QString& path, const QList<pim::_Contact>* contacts);

    // The least width of a label's column; a numbered label ("Notes 2") is as wide as its first.
    static int columnWidth(const QString& label);

protected:
    QByteArray writeHeader(const QStringList& labels) override;
    QByteArray writeRow(const QString* values, int count) override;

private:
    // VALUE of the column LABEL as its cell shows it, unpadded.
    static QString cellText(const QString& label, const QString& value);

    QStringList m_labels;
    QList<int> m_widths;
};
