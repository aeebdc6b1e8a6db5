#pragma once

#include "AbsContactCombineRule.h"

// The rule of local databases and of every contacts store but a device's contact cache: group
// rows are kept (one per contact), a changed note is a further note.
class LocalDbCombineRule : public AbsContactCombineRule
{
public:
    QStringList keyColumns(int type) const override;
    QStringList matchColumns(int type) const override;
    QStringList valueColumns(int type) const override;
    QStringList compareColumns(int type, bool& singleRow) const override;
};
