#pragma once

#include "Contact.h"

#include <QList>

// Every contact of one source, from a device reader or a local store alike, with its data rows.
// Errors are std::runtime_error with UTF-8 text.
class IContactsDb
{
public:
    virtual ~IContactsDb() = default;
    virtual QList<pim::_Contact> getContacts() = 0;
};
