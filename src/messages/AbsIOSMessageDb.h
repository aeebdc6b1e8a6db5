#pragma once

#include "AbsMessageDb.h"

#include <QList>
#include <QString>

class CountryLibDb;
class IOSContactsMemDb;

// A device message database in one of the two layouts, 5 or 6. A reader given no home mobile
// country code reads numbers in the country the phone records in the database (the one most of
// its correspondents carry), else in the fallback country, else in none.
class AbsIOSMessageDb : public AbsMessageDb
{
public:
    ~AbsIOSMessageDb() override = default;

    // The country (ISO 3166 code) to read numbers in when no home mobile country code was given
    // and the database records no country: that of the phone's own number, say.
    void setFallbackCountry(const QString& sn) { fallbackCountry = sn; }

    virtual int iosVersion() const = 0;

    // 6 when the file holds the tables chat, handle, chat_handle_join, message and
    // chat_message_join (exact names), else 5. Opens the existing file only, never creating
    // one; a missing file or one that is no database throws the wrapper's std::runtime_error.
    static int probeVersion(const QString& path);

protected:
    // Once per object, before the contact index opens, and only when COUNTRIES was given no home
    // mobile country code: reads numbers (in COUNTRIES and INDEX) in the country the phone
    // records, the code that the most rows carry by the first of QUERIES (each giving a code and
    // its count, most first) that yields one the country library knows; else in the fallback
    // country; else as before. A query this database cannot run (a column it lacks) yields nothing.
    void useRecordedCountry(const QList<Sqlite3Sql>& queries, CountryLibDb& countries, IOSContactsMemDb& index);

private:
    QString phoneCountry(const QList<Sqlite3Sql>& queries, CountryLibDb& countries);

    QString fallbackCountry;
    bool homeChosen = false;
};
