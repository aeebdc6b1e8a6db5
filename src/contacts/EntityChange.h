#pragma once

#include "Entity.h"

// One changed data row of a contact edit, as the contact editor reports it: the row's type
// (EntityType), what happened to it, and the row with its local id and its device record id.
// A plain value.
struct _EntityChange
{
    enum Action { ACTION_ADDED = 1, ACTION_UPDATED = 2, ACTION_DELETED = 3 };

    _EntityChange() = default;
    _EntityChange(int rowType, int what, const pim::_Entity& row) : type(rowType), action(what), entity(row) {}

    int type = 0;
    int action = 0;
    pim::_Entity entity;
};
