#include "AbsIOSMessageDb.h"

#include <QSet>

int AbsIOSMessageDb::probeVersion(const QString& path)
{
    Sqlite3DB db;
    db.openThrow(path, 2);
    Sqlite3Cursor cursor = db.queryThrow(Sqlite3Sql("select * from sqlite_master where type='table'"));
    QSet<QString> names;
    while (cursor.moveNext())
        names.insert(cursor.getText(QStringLiteral("name")));
    db.close();
    for (const char* table : {"chat", "handle", "chat_handle_join", "message", "chat_message_join"})
        if (!names.contains(QLatin1String(table)))
            return 5;
    return 6;
}
