#pragma once

#include <QStringList>

// Tells a contacts store, per data-row type, which columns identify the stored row that a new row
// updates (matchColumns), which are compared and copied (compareColumns), and whether a contact
// keeps at most one row of the type (the single-row flag). keyColumns and valueColumns complete
// the tables; the store does not use them. Types 0, 1 and those outside 1 to 13 give empty lists.
// Stateless: one instance, held through a QSharedPointer, may serve any thread.
class AbsContactCombineRule
{
public:
    virtual ~AbsContactCombineRule() = default;

    virtual QStringList keyColumns(int type) const = 0;
    virtual QStringList matchColumns(int type) const = 0;
    virtual QStringList valueColumns(int type) const = 0;
    // Sets singleRow (false first, also for types with empty lists).
    virtual QStringList compareColumns(int type, bool& singleRow) const = 0;
};
