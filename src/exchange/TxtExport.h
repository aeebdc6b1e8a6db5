#pragma once

#include "AbsTextExport.h"

#include <QList>

// Contacts as a fixed-width text table, UTF-8, lines ended by CR LF: each cell padded with
// spaces to its column's width (never cut: a longer value pushes the rest of its line right),
// CR and LF inside values written as spaces.
class TxtExport : public AbsTextExport
{
public:
    TxtExport(const QString& path, const QList<pim::_Contact>* contacts);

    // The width of a label's column; a numbered label ("Notes 2") is as wide as its first.
    static int columnWidth(const QString& label);

protected:
    QByteArray writeHeader(const QStringList& labels) override;
    QByteArray writeRow(const QString* values, int count) override;

private:
    QList<int> m_widths;
};
