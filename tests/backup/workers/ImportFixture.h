#pragma once

#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>

// Fixtures of the backup import: a source tree and the sqlite3 CLI as the independent oracle.
namespace importfixture {

// Writes the generator's sample source into OUT with a real address book (three people); without
// MESSAGES its message folders are left out. VERSION chooses the call databases as the generator
// does (from "8" only the store, below it only call_history.db, empty both); WAL keeps some
// committed calls of the store and messages of sms.db only in their "-wal" companions. The
// generator's output on failure, else "".
inline QString makeSource(const QString& out, bool messages = true, const QString& version = QString(),
                          bool wal = false)
{
    const QString script =
        QStringLiteral("import sys, shutil, tempfile\n"
                       "sys.path.insert(0, sys.argv[1] + '/tools/backupgen')\n"
                       "sys.path.insert(0, sys.argv[1] + '/tools/sampledata')\n"
                       "import backupgen, smsdb\n"
                       "out = sys.argv[2]\n"
                       "backupgen.make_sample_source(out, sys.argv[4] or None, sys.argv[5] == '1')\n"
                       "tmp = tempfile.mkdtemp()\n"
                       "smsdb.write_addressbook(tmp, True, '')\n"
                       "for name in ('AddressBook.sqlitedb', 'AddressBookImages.sqlitedb'):\n"
                       "    with open(tmp + '/file-relay/var/mobile/Library/AddressBook/' + name, 'rb') as f:\n"
                       "        backupgen._write(out + '/HomeDomain', 'Library/AddressBook/' + name, f.read())\n"
                       "shutil.rmtree(tmp)\n"
                       "if sys.argv[3] == '0':\n"
                       "    shutil.rmtree(out + '/HomeDomain/Library/SMS')\n"
                       "    shutil.rmtree(out + '/MediaDomain/Library/SMS')\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), {QStringLiteral("-c"), script, testenv::sourceDir(), out,
                                messages ? QStringLiteral("1") : QStringLiteral("0"), version,
                                wal ? QStringLiteral("1") : QStringLiteral("0")});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll()) + QStringLiteral("(source generator failed)");
    return QString();
}

// Writes the phone of smsdb.py --national COUNTRY, its handles recording HANDLECOUNTRY ("" for
// none), into OUT as a source tree: HomeDomain's sms.db and address book only. The generator's
// output on failure, else "".
inline QString makeNationalSource(const QString& out, const QString& country, const QString& handleCountry)
{
    const QString script = QStringLiteral("import sys, shutil, tempfile\n"
                                          "sys.path.insert(0, sys.argv[1] + '/tools/sampledata')\n"
                                          "import smsdb\n"
                                          "tmp = tempfile.mkdtemp()\n"
                                          "smsdb.write_national(tmp, sys.argv[3], sys.argv[4])\n"
                                          "shutil.copytree(tmp + '/file-relay/var/mobile/Library',\n"
                                          "                sys.argv[2] + '/HomeDomain/Library')\n"
                                          "shutil.rmtree(tmp)\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), {QStringLiteral("-c"), script, testenv::sourceDir(), out, country, handleCountry});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll()) + QStringLiteral("(source generator failed)");
    return QString();
}

// The sqlite3 CLI's single answer to SQL on DB, trimmed; "error: ..." when it fails.
inline QString sqlite(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), db, sql});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(p.readAllStandardError()).trimmed();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What the local database counts as messages: links to chats, without item_type 4 rows.
inline QString messageCountSql()
{
    return QStringLiteral("select count(*) from chat_message_join j join message m on j.message_id = m.rowid "
                          "and m.item_type <> 4");
}

// What a phone's databases hold for the local stores, as the import's readers give it: the
// calendar items that pass the filter, whatever their availability (one event per item, a second
// rule of one item having the same identity), distinct notes with a body, and the bookmarks
// reached from the top level through visible folders.
inline QString calendarEventsSql()
{
    return QStringLiteral("select count(*) from CalendarItem i join Calendar c on i.calendar_id = c.ROWID"
                          " where i.entity_type = 2 and coalesce(i.birthday_id, 0) <= 0");
}

inline QString notesSql()
{
    return QStringLiteral("select count(distinct n.ZTITLE || char(1) || b.ZCONTENT) from ZNOTE n"
                          " join ZNOTEBODY b on b.Z_PK = n.ZBODY");
}

inline QString bookmarksSql()
{
    return QStringLiteral("with recursive reach(id, type) as (select id, type from bookmarks"
                          " where parent = 0 and id > 0 and hidden = 0 union all select b.id, b.type"
                          " from bookmarks b join reach r on b.parent = r.id and r.type = 1"
                          " where b.hidden = 0) select count(*) from reach where type = 0");
}

// The calls of a source tree, in the database its reader prefers (the store when there is one).
inline QString sourceCalls(const QString& source)
{
    const QString store = source + QStringLiteral("/HomeDomain/Library/CallHistoryDB/CallHistory.storedata");
    if (QFile::exists(store))
        return sqlite(store, QStringLiteral("select count(*) from ZCALLRECORD"));
    return sqlite(source + QStringLiteral("/WirelessDomain/Library/CallHistory/call_history.db"),
                  QStringLiteral("select count(*) from call"));
}

inline QString messageDb(const QString& folder)
{
    return folder + QStringLiteral("/file-relay/var/mobile/Library/SMS/sms.db");
}

// The counts the CLI finds in a local database folder, in the tree node's order (messages,
// contacts, calendar events, notes, bookmarks, calls, playlists); 0 for a store it cannot open.
inline std::array<qint64, 7> cliCounts(const QString& folder)
{
    const QString f = folder + QLatin1Char('/');
    return {sqlite(messageDb(folder), messageCountSql()).toLongLong(),
            sqlite(f + "contacts.db", "select count(*) from contact").toLongLong(),
            sqlite(f + "calendars.db", "select count(*) from events").toLongLong(),
            sqlite(f + "notes.db", "select count(*) from notes").toLongLong(),
            sqlite(f + "bookmarks.db", "select count(*) from bookmarks where type=0").toLongLong(),
            sqlite(f + "calls.db", "select count(*) from call").toLongLong(),
            sqlite(f + "playlists.db", "select count(*) from playlists").toLongLong()};
}

} // namespace importfixture
