#pragma once

// The record format of the sync service's contacts data class ("com.apple.Contacts") as data:
// one table per entity with its record keys, the contact-row columns they fill, and its "type"
// (and for messaging "service") vocabulary. The readers (sync record to row) and the writers (row
// to sync record) both walk these tables, so the two directions cannot drift apart. Names and
// words match exactly, letter case included. The tables are built once, on first use from any
// thread, and never change.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class CFType;

namespace pim {

extern const QString kSyncEntityNameKey; // "com.apple.syncservices.RecordEntityName"
extern const QString kSyncContactKey;    // "contact": the item's contact record ids
extern const QString kSyncTypeKey;       // "type"
extern const QString kSyncLabelKey;      // "label"
extern const QString kSyncServiceKey;    // "service"
extern const QString kSyncOtherWord;     // "other": code 0, and every code without a word

// How a record key carries its value.
enum class SyncValueKind { Text, Date, Bytes };

// One record key and the row column it fills.
struct SyncKey
{
    QString key;
    int rowType; // the row it belongs to (pim::EntityType); an item's keys all fill its own row
    QString column;
    SyncValueKind kind;
};

// One word of a vocabulary and the code it stands for.
struct SyncWord
{
    QString word;
    int code;
};

struct SyncEntityFormat
{
    QString name;             // "com.apple.contacts.Phone Number"
    int rowType;              // the rows it makes; ENTITY_NAME for the contact record
    int idNumber;             // the first part of a new item's record id; 0 for the contact record
    QString mainKey;          // the key without whose value an item is not sent; empty: see the writer
    QList<SyncKey> keys;      // in the order the writer sets them
    QList<SyncWord> types;    // the "type" vocabulary; empty for the contact record
    QList<SyncWord> services; // the "service" vocabulary of messaging accounts
};

// The contact record first, then the seven item entities.
const QList<SyncEntityFormat>& syncContactEntities();
const SyncEntityFormat& syncContactRecordFormat();
// Null for a name not in the table.
const SyncEntityFormat* syncEntityByName(const QString& name);
// The item entity of a row type; null for row types without item records (the contact record's
// own rows among them).
const SyncEntityFormat* syncItemEntityForRowType(int rowType);

// The code of a word; false when the vocabulary has no such word.
bool syncCodeOfWord(const QList<SyncWord>& words, const QString& word, int& code);
// The word of a code; the empty text when the vocabulary has none.
QString syncWordOfCode(const QList<SyncWord>& words, int code);

// A sync date's calendar fields in GMT as "yyyy-MM-ddTHH:mm:ss", seconds truncated; the empty
// text for a value that is not a date. Independent of the local time zone, also in the hour a
// summer-time change skips.
QString syncDateText(const CFType& value);

} // namespace pim
