#pragma once

#include "Entity.h"

// One change of a contact data row: collected by the contact edit dialog, applied to a local
// contacts store by the contacts page and sent to a device by the contact writer. For an added or
// updated row the entity is the edited row (its id says which stored row an update replaces); for
// a deleted row it is the stored row unchanged. A plain value.
enum EntityAction { ACTION_ADDED = 1, ACTION_UPDATED = 2, ACTION_DELETED = 3 };

struct _EntityChange
{
    int type = 0;
    int action = 0;
    pim::_Entity entity;
};
