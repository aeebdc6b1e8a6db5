#pragma once

#include "AbsDb.h"
#include "CountryInfo.h"

#include <QString>

// The country table of "countries.db" in the data folder and the lookups by mobile country code
// and ISO code. The first operation copies the resource ":res/countries.db" there when no file
// is there (an existing file is never replaced), opens it and looks up the home country for the
// code given to the constructor, or for the ISO code given to setHomeSn. Every reader builds its
// own instance; all only read.
// Errors: std::runtime_error ("can not find :res/countries.db.", "can not create %1. %2", or the
// wrapper's text for a file that is no country database, which is left as it is).
// Threads: one thread per instance.
class CountryLibDb : public AbsDb
{
public:
    explicit CountryLibDb(const QString& homeMcc);
    ~CountryLibDb() override;

    // Does nothing when the connection is open already.
    void open() override;

    // The home country by its ISO code instead, for a caller that knows the phone's country but
    // no mobile country code; a code without a row (or none) leaves the country of homeMcc.
    void setHomeSn(const QString& sn);
    const QString& homeSn() const { return m_homeSn; }

    const _CountryInfo& homeCountry();
    // The same as homeCountry(), under the name the message readers use.
    const _CountryInfo& database() { return homeCountry(); }

    // A code without a row gives a copy of the home country and *found false.
    _CountryInfo countryByMcc(const QString& mcc, bool* found = nullptr);
    _CountryInfo countryBySn(const QString& sn, bool* found = nullptr);

    static _CountryInfo readCountry(const Sqlite3Cursor& cursor);

    // country.normalizeAddress(address), under the name the message readers use.
    static QString normalizeAddress(const _CountryInfo& country, const QString& address)
    {
        return country.normalizeAddress(address);
    }

    const QString homeMcc;
    _CountryInfo home;

private:
    QString m_homeSn;

    void copyResource(const QString& path);
    _CountryInfo firstCountry(Sqlite3Cursor cursor, bool* found);
};
