#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace pim {

// One data row of a contact: its columns "data1" to "data15" by name (only the ones somebody set
// are present; "data15" holds bytes, the others text, or an integer code, a date-time or a 64-bit
// group id whose text form is the stored form), its id in a local contacts store (0 when not
// stored there) and its id in the source it came from. A plain value; copies are independent.
struct _Entity
{
    _Entity() = default;
    _Entity(qint64 rowId, const QString& sourceId) : id(rowId), srcId(sourceId) {}

    QMap<QString, QVariant> values;
    qint64 id = 0;
    QString srcId;
};

} // namespace pim
