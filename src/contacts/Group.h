#pragma once

#include <QString>

namespace pim {

// One contact group of a local contacts store (its `contact_group` row).
struct _Group
{
    _Group() = default;
    _Group(qint64 groupId, const QString& groupName) : id(groupId), name(groupName) {}

    qint64 id = 0;
    QString name;
};

} // namespace pim
