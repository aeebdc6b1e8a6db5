/*
 * Opens, creates and upgrades the iOS 6+ message database. open() keeps a connection that is
 * already open. Otherwise it opens the existing file, upgrading it only when local, or builds a
 * new one from the schema script. It then registers the trigger functions, caches each table's
 * CREATE text and, for a local database, rekeys addresses. tableHas and hasItemType answer from
 * that cached text, so they see the columns upgrade() added only because readTableSql runs after
 * it. create() and upgrade() close the connection when they fail, so a later open() starts over.
 */
#include "IOS6MessageDb.h"

#include <RegularFile.h>

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

// Read by create() each time a missing database is built; a resource that cannot be opened makes
// create() fail and remove the file it just opened.
QString IOS6MessageDb::schemaResource = QStringLiteral(":/res/localmsgdb_ddl.sql");

namespace {

// Called by the triggers of some device databases; they must exist, and do nothing here.
void noOpFunction(sqlite3_context* context, int, sqlite3_value**)
{
    // Both registered names map here whatever their argument count; the calling trigger gets the
    // integer 0 and nothing else happens.
    sqlite3_result_int(context, 0);
}

// One missing message column: the name upgrade() looks for, the ALTER statement that adds it, and
// the number the error text reports when that statement fails.
struct Upgrade
{
    const char* column;
    const char* sql;
    int line;
};

// Applied in this order, each only when its column is missing, so a database that already has some
// of them gets just the rest; logic_hash also gets its index when it is added.
const Upgrade kMessageUpgrades[] = {
    {"is_audio_message", "ALTER TABLE message ADD COLUMN is_audio_message INTEGER DEFAULT 0;", 127},
    {"is_played", "ALTER TABLE message ADD COLUMN is_played INTEGER DEFAULT 0;", 130},
    {"date_played", "ALTER TABLE message ADD COLUMN date_played INTEGER;", 133},
    {"item_type", "ALTER TABLE message ADD COLUMN item_type INTEGER DEFAULT 0;", 136},
    {"other_handle", "ALTER TABLE message ADD COLUMN other_handle INTEGER DEFAULT -1;", 139},
    {"group_title", "ALTER TABLE message ADD COLUMN group_title TEXT;", 142},
    {"group_action_type", "ALTER TABLE message ADD COLUMN group_action_type INTEGER DEFAULT 0;", 145},
    {"share_status", "ALTER TABLE message ADD COLUMN share_status INTEGER;", 148},
    {"share_direction", "ALTER TABLE message ADD COLUMN share_direction INTEGER;", 151},
    {"is_expirable", "ALTER TABLE message ADD COLUMN is_expirable INTEGER DEFAULT 0;", 154},
    {"expire_state", "ALTER TABLE message ADD COLUMN expire_state INTEGER DEFAULT 0;", 157},
    {"message_action_type", "ALTER TABLE message ADD COLUMN message_action_type INTEGER DEFAULT 0;", 160},
    {"logic_hash", "ALTER TABLE message ADD COLUMN logic_hash TEXT;", 163},
};

} // namespace

IOS6MessageDb::IOS6MessageDb(const QDir& databaseFolder, const QString& homeMcc, bool isLocal)
    : folder(databaseFolder), fileRelayDir(databaseFolder.absoluteFilePath(QStringLiteral("file-relay"))),
      contactIndex(databaseFolder, homeMcc), recycleBin(databaseFolder.absoluteFilePath(QStringLiteral("recycle.db"))),
      countryLib(homeMcc), dbPath(fileRelayDir.absoluteFilePath(QStringLiteral("var/mobile/Library/SMS/sms.db"))),
      local(isLocal)
{
}

IOS6MessageDb::~IOS6MessageDb() = default;

void IOS6MessageDb::open()
{
    // chats() and messages() both call open(), so later calls return here and keep the one
    // connection and the tableSql already read.
    if (isOpen())
        return;
    if (QFileInfo::exists(dbPath)) {
        // An existing file is opened as it is; only a local one is upgraded, so a device's copy
        // keeps its schema.
        openDatabaseFile(*this, dbPath, 2, folder.absolutePath());
        if (local)
            upgrade();
    } else {
        create();
    }
    // Registered on every real open, after the file is opened or built, because SQLite functions
    // belong to the connection; triggers that call these names can then run.
    for (const auto& [name, args] : {std::pair{"delete_attachment_path", 1}, {"before_delete_attachment_path", 2}})
        sqlite3_create_function_v2(handle, name, args, SQLITE_ANY, nullptr, noOpFunction, nullptr, nullptr, nullptr);
    // After upgrade(), so the cached CREATE text already holds the columns just added and
    // hasItemType() sees item_type.
    readTableSql();
    if (local)
        rekeyAddresses();
}

void IOS6MessageDb::create()
{
    // Checked before its folders are made, so none is made through a link.
    const QString refused = RegularFile::checkName(dbPath, folder.absolutePath());
    if (!refused.isEmpty())
        throw std::runtime_error(refused.toStdString());
    // mkpath also succeeds when the folder already exists; it fails only when the folder cannot be
    // made.
    if (!QDir().mkpath(QFileInfo(dbPath).absolutePath()))
        throw std::runtime_error(
            QStringLiteral("can not create %1.").arg(QFileInfo(dbPath).absolutePath()).toStdString());
    openDatabaseFile(*this, dbPath, 6, folder.absolutePath());
    // A half-built file would open as valid later: a failure closes and removes what this
    // open created.
    const auto fail = [this](const QString& text) {
        close();
        QFile::remove(dbPath);
        QFile::remove(dbPath + QStringLiteral("-journal"));
        throw std::runtime_error(text.toStdString());
    };
    QFile ddl(schemaResource);
    if (!ddl.open(QIODevice::ReadOnly))
        fail(QStringLiteral("read IOS6MessageDb ddl error. %1").arg(ddl.errorString()));
    // One transaction: the schema appears whole, and with one sync instead of one per statement.
    const QByteArray script = "BEGIN;\n" + ddl.readAll() + "\n;COMMIT;";
    char* error = nullptr;
    // The extra ';' before COMMIT ends the script's last statement if it lacks one. On failure the
    // BEGIN may stay open, but fail() closes the connection and deletes the file and its journal
    // anyway.
    if (sqlite3_exec(handle, script.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // error stays null when SQLite gives no message; the reported text is then empty.
        const QString text = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        fail(QStringLiteral("create IOS6MessageDb error. %1").arg(text));
    }
}

void IOS6MessageDb::upgrade()
{
    // A failed statement closes the connection, so the next open tries again instead of working
    // on a half-upgraded file.
    const auto run = [this](const char* sql, int line) {
        QString error;
        if (exec(QString::fromLatin1(sql), error) != 0) {
            close();
            throw std::runtime_error(QStringLiteral("line:%1, sql:%2, error:%3")
                                         .arg(line)
                                         .arg(QLatin1String(sql), error)
                                         .toLocal8Bit()
                                         .toStdString());
        }
    };
    // tbInfo gives the table's current columns keyed by name; chat's group_id is checked apart
    // from the message list.
    if (!tbInfo(QStringLiteral("chat")).contains(QStringLiteral("group_id")))
        run("ALTER TABLE chat ADD COLUMN group_id TEXT;", 122);
    // Read once: each step adds a different column, so the map taken before the loop stays right
    // for every later check.
    const QHash<QString, _SqliteCol> columns = tbInfo(QStringLiteral("message"));
    for (const Upgrade& step : kMessageUpgrades) {
        if (columns.contains(QLatin1String(step.column)))
            continue;
        run(step.sql, step.line);
        // The index is made only together with the column; a database that already had logic_hash
        // gets no index here.
        if (qstrcmp(step.column, "logic_hash") == 0)
            run("CREATE INDEX message_idx_logic_hash ON message(logic_hash);", 164);
    }
}

void IOS6MessageDb::readTableSql()
{
    // Only tables are cached, not indexes or triggers; a later real open re-reads them and
    // overwrites the entries by name.
    Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select * from sqlite_master where type='table'"));
    while (cursor.moveNext())
        tableSql.insert(cursor.getText(QStringLiteral("name")), cursor.getText(QStringLiteral("sql")));
}

bool IOS6MessageDb::tableHas(const QString& table, const QString& text, Qt::CaseSensitivity cs) const
{
    // A plain substring test on the CREATE text. An unknown table gives an empty string and false,
    // and any column whose name contains text also matches.
    return tableSql.value(table).contains(text, cs);
}

bool IOS6MessageDb::hasItemType() const
{
    // True when the message CREATE text names item_type; messages() then leaves out item_type 4
    // rows.
    return tableHas(QStringLiteral("message"), QStringLiteral("item_type"));
}
