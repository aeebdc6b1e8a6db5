/*
 * Methods of the message database base class. probeVersion reads a file's table names.
 * phoneCountry runs the given queries until one yields a country code the country library knows.
 * useRecordedCountry applies that code once, to both the country library and the contacts index.
 */
#include "AbsIOSMessageDb.h"

#include <CountryLibDb.h>
#include <IOSContactsMemDb.h>
#include <RegularFile.h>

#include <QSet>
#include <QtDebug>

int AbsIOSMessageDb::probeVersion(const QString& path)
{
    Sqlite3DB db;
    openDatabaseFile(db, path, 2);
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from sqlite_master where type='table'"));
    QSet<QString> names;
    while (cursor.moveNext())
        names.insert(cursor.getText(QStringLiteral("name")));
    db.close();
    // Returns 5 as soon as any of the five tables is missing, and 6 only when all five are
    // present.
    for (const char* table : {"chat", "handle", "chat_handle_join", "message", "chat_message_join"})
        if (!names.contains(QLatin1String(table)))
            return 5;
    return 6;
}

QString AbsIOSMessageDb::phoneCountry(const QList<Sqlite3Sql>& queries, CountryLibDb& countries)
{
    for (const Sqlite3Sql& sql : queries) {
        try {
            Sqlite3Cursor cursor = queryThrow(sql);
            while (cursor.moveNext()) {
                const QString code = cursor.getText(0).trimmed().toLower();
                bool known = false;
                countries.countryBySn(code, &known);
                if (known)
                    return code;
            }
        } catch (const std::exception& e) {
            qWarning().noquote()
                << QStringLiteral("can not read the countries of the messages. %1").arg(QString::fromUtf8(e.what()));
        }
    }
    return fallbackCountry.toLower();
}

void AbsIOSMessageDb::useRecordedCountry(const QList<Sqlite3Sql>& queries, CountryLibDb& countries,
                                         IOSContactsMemDb& index)
{
    // Skipped when a home country is already set or was chosen before. homeChosen is set before
    // the lookup, so a lookup that finds nothing is not repeated.
    if (homeChosen || !countries.homeMcc.isEmpty())
        return;
    homeChosen = true;
    const QString sn = phoneCountry(queries, countries);
    if (sn.isEmpty())
        return;
    countries.setHomeSn(sn);
    index.setHomeSn(sn);
}
