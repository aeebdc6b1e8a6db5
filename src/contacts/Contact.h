#pragma once

#include "Entity.h"

#include <QList>
#include <QMap>
#include <QString>

namespace pim {

// One contact: its id in a local contacts store (0 when not stored there), its id in its source,
// its display name, and its data rows by type code (EntityType), each list in the order its rows
// were added. A plain value; copies are independent.
struct _Contact
{
    _Contact() = default;
    _Contact(qint64 contactId, const QString& sourceId, const QString& name)
        : id(contactId), srcId(sourceId), fullName(name)
    {
    }

    qint64 id = 0;
    QString srcId;
    QString fullName;
    QMap<int, QList<_Entity>> entities;
};

} // namespace pim
