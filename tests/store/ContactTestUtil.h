#pragma once

// Building contacts for the contacts store tests, and reading a store's rows back through the
// sqlite3 tool.

#include "Contact.h"
#include "StoreTestUtil.h"

#include <QList>
#include <QPair>

namespace contacttest {

using Values = QMap<QString, QVariant>;
using Rows = QList<QPair<int, Values>>;

inline pim::_Entity entity(const Values& values, const QString& srcId = QString())
{
    pim::_Entity row(0, srcId);
    row.values = values;
    return row;
}

inline pim::_Contact contact(const QString& fullName, const Rows& rows)
{
    pim::_Contact result(0, QString(), fullName);
    for (const auto& row : rows)
        result.entities[row.first].append(entity(row.second));
    return result;
}

// The data rows of the file as "type|data1|...|data11" lines, by contact, type and id.
inline QString dataRows(const QString& file)
{
    return storetest::sqliteCli(
        file, QStringLiteral("select type,data1,data2,data3,data4,data5,data6,data7,data8,data9,data10,data11 from "
                             "data order by contact_id,type,_id"));
}

} // namespace contacttest
