#pragma once

// Conversion between contact rows and the records of the sync service's contacts data class, by
// the tables of SyncContactFormat.
//
// Reading: each converter takes a record (a dictionary) and its record id and returns a row with
// id 0 and the record id as source id. It never fails: a key that is absent, or whose value has
// the wrong kind (a number where text belongs, text where a date belongs), reads as the empty
// text; a "type" or "service" word the entity does not know leaves the code unset.
//
// Writing: both operations add at most one record to a record set (a mutable dictionary of record
// id to record) that the caller owns, replacing an entry with the same id (an item keeps the
// contacts the replaced entry named); neither changes its inputs or reports a failure: a row that
// has nothing to send is passed over.
//
// Threads: any, one record set per thread; the CoreFoundation library must be loaded.

#include "Contact.h"
#include "Entity.h"

#include <QList>
#include <QPair>
#include <QString>

class CFType;

namespace pim {

// The device's company cards ("display as company" = "company") keep that setting in their first
// organization row: this column holds "company". A company card's full name is its company.
extern const QString kCompanyCardColumn; // "data6"

// The name row of a contact record: every name column set (empty when absent), data1 the full name.
_Entity nameFromSyncRecord(const CFType& record, const QString& recordId);
_Entity phoneFromSyncRecord(const CFType& record, const QString& recordId);
_Entity emailFromSyncRecord(const CFType& record, const QString& recordId);
_Entity urlFromSyncRecord(const CFType& record, const QString& recordId);
_Entity dateFromSyncRecord(const CFType& record, const QString& recordId);
_Entity imFromSyncRecord(const CFType& record, const QString& recordId);
// data1 is the address text of the row.
_Entity streetAddressFromSyncRecord(const CFType& record, const QString& recordId);
_Entity relatedNameFromSyncRecord(const CFType& record, const QString& recordId);

// The row of an item record of any of the seven item entities, with its row type; false (and
// nothing set) for a record of another entity, the contact record's included.
bool itemFromSyncRecord(const CFType& record, const QString& recordId, int& rowType, _Entity& row);

// The rows a contact record makes, with their types, in storing order: the name row always; the
// nickname, organization, birthday, photo and note rows when their keys are present (a company
// card always has its organization row). Codes go into data2: nickname 1, organization 1,
// birthday 3.
QList<QPair<int, _Entity>> contactRowsFromSyncRecord(const CFType& record, const QString& recordId);
// The full name of the contact those rows make: a company card's company when it has one, else the
// name row's display name.
QString syncContactFullName(const QList<QPair<int, _Entity>>& rows);
// True when the contact's first organization row marks it as a company card.
bool isCompanyCard(const _Contact& contact);

// The contact's record, under its source id, else its local id negated ("-17"; "0" for id 0);
// "display as company" is "company" for a company card, else "person".
void contactToSyncRecord(CFType& recordSet, const _Contact& contact);
// The record of one row of types 3, 4, 6, 8, 11, 12 or 13, naming the contact record id; under the
// row's source id, else "<entity number>/<contact record id>/<row number>". Callers pass the
// row's local id negated as the row number. A record of the same entity already in the set under
// that id is an item shared by several contacts: the new record names its contacts as well.
void contactItemsToSyncRecords(CFType& recordSet, const QString& contactRecordId, int rowType, qint64 rowNumber,
                               const _Entity& row);

} // namespace pim
