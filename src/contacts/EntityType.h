#pragma once

namespace pim {

// Data-row type codes: the key of _Contact::entities and the `type` column of a contacts store.
enum EntityType {
    ENTITY_NAME = 1,
    ENTITY_PHOTO = 2,
    ENTITY_PHONE = 3,
    ENTITY_EMAIL = 4,
    ENTITY_NICKNAME = 5,
    ENTITY_EVENT = 6,
    ENTITY_GROUP = 7,
    ENTITY_IM = 8,
    ENTITY_NOTE = 9,
    ENTITY_ORGANIZATION = 10,
    ENTITY_RELATION = 11,
    ENTITY_POSTAL = 12,
    ENTITY_WEBSITE = 13,
};

inline bool isKnownEntityType(int type)
{
    return type >= ENTITY_NAME && type <= ENTITY_WEBSITE;
}

} // namespace pim
