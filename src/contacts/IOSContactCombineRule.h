#pragma once

#include "AbsContactCombineRule.h"

// The rule of a device's contact cache: as the local one, except that group rows are never
// written, dates and related names also match on their code, messaging rows have no custom
// protocol column, and a contact keeps one note.
class IOSContactCombineRule : public AbsContactCombineRule
{
public:
    QStringList keyColumns(int type) const override;
    QStringList matchColumns(int type) const override;
    QStringList valueColumns(int type) const override;
    QStringList compareColumns(int type, bool& singleRow) const override;
};
