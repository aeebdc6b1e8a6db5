#pragma once

#include <Entity.h>

#include <QString>

#include <functional>

class CFType;

// What the two contact senders share about the sync service's contact record ids.
namespace contactsync {

// The data class and the value that deletes a record (also every change request's actions).
extern const QString kDataClass;      // "com.apple.Contacts"
extern const QString kEmptyParameter; // "___EmptyParameterString___"

// True for a row that travels inside the contact record (name, photo, note, birthday,
// organization, nickname) rather than as a record of its own.
bool belongsToContactRecord(int type, const pim::_Entity& row);

// Calls `each` for every entry of a remap dictionary whose value is text; a value of another
// kind is never an id and is passed over, as is a null or non-dictionary remap.
void forEachRemap(const CFType& remap, const std::function<void(const QString& key, const QString& value)>& each);

// The local contact id of a remap key "-17" (the whole key), else 0.
qint64 remappedContactId(const QString& key);
// The local row id of a remap key holding "<kind>/<contact>/-<row>", else 0.
qint64 remappedRowId(const QString& key);

} // namespace contactsync
