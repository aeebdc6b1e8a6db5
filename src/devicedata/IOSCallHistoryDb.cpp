/*
 * Reads and writes a backup folder's call history through one of two call database cores, chosen
 * by which call file the folder holds, and matches numbers to contacts in the folder's address
 * book. Every reading or writing method calls openCore first, which creates the core at most once.
 * openAddressBook opens the book and registers the two SQL functions its queries rely on. getCalls
 * fills the key-to-name map that personName reads, and findPersonId builds a separate key-to-rowid
 * map on its first call.
 */
#include "IOSCallHistoryDb.h"

#include "IOS5CallsDbCore.h"
#include "IOS8CallsDbCore.h"
#include "PhoneNumberKey.h"
#include <RegularFile.h>

#include <stdexcept>

const QString IOSCallHistoryDb::kStoreFileId = QStringLiteral("5a4935c78a5255723f707230a451d79c540d2741");
const QString IOSCallHistoryDb::kCallDbFileId = QStringLiteral("2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca");
const QString IOSCallHistoryDb::kAddressBookFileId = QStringLiteral("31bb7ba8914766d4ba40d6dfb6113c8b614be442");

namespace {

// A SQL NULL gives a null QString, so callers see it as empty text.
QString textArg(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? QString::fromUtf8(text) : QString();
}

void resultText(sqlite3_context* context, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is freed when the
    // function returns.
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Joins the first, middle and last names with single spaces, skips an empty middle name and then
// trims. First "Ann", middle NULL and last "Lee" give "Ann Lee"; a first name alone gives "Ann"
// once the trailing space is trimmed.
void personNameFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    const QString middle = textArg(args[1]);
    QString name = textArg(args[0]);
    if (!middle.isEmpty())
        name += QLatin1Char(' ') + middle;
    name += QLatin1Char(' ') + textArg(args[2]);
    resultText(context, name.trimmed());
}

void numberSuffixFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    resultText(context, phoneNumberKey(textArg(args[0])));
}

} // namespace

IOSCallHistoryDb::IOSCallHistoryDb(const QDir& folder) : backupDir(folder) {}

IOSCallHistoryDb::~IOSCallHistoryDb() = default;

void IOSCallHistoryDb::openCore()
{
    if (core)
        return;
    // The store file is checked first, so a folder holding both files is read through the IOS8
    // core.
    if (backupDir.exists(kStoreFileId)) {
        coreFileId = kStoreFileId;
        core.reset(new IOS8CallsDbCore);
    } else if (backupDir.exists(kCallDbFileId)) {
        coreFileId = kCallDbFileId;
        core.reset(new IOS5CallsDbCore);
    } else {
        throw std::runtime_error(
            QStringLiteral("Cannot find %1 or %2.").arg(kStoreFileId, kCallDbFileId).toUtf8().toStdString());
    }
    core->open(backupDir.absoluteFilePath(coreFileId));
}

bool IOSCallHistoryDb::openAddressBook()
{
    if (addressBook.isOpen())
        return true;
    if (!backupDir.exists(kAddressBookFileId))
        return false;
    // Read-only: looking up names must leave the backup's address book as it is.
    openDatabaseFile(addressBook, backupDir.absoluteFilePath(kAddressBookFileId), 1);
    // The functions belong to this connection, so they must be registered before getCalls runs its
    // query. The early return above keeps them from being registered twice on one open connection.
    sqlite3_create_function_v2(addressBook.handle, "person_name", 3, SQLITE_UTF8, nullptr, personNameFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(addressBook.handle, "number_suffix", 1, SQLITE_UTF8, nullptr, numberSuffixFunction,
                               nullptr, nullptr, nullptr);
    return true;
}

QList<_CallRecord> IOSCallHistoryDb::getCalls()
{
    openCore();
    // An empty map counts as not read yet, so an address book that yields no keyed numbers is
    // queried again on every call.
    if (nameByKey.isEmpty() && openAddressBook()) {
        Sqlite3Cursor c = addressBook.queryThrow(
            Sqlite3Sql("select number_suffix(a.value) as suffix, person_name(b.first, b.middle, b.last) as name"
                       " from ABMultiValue as a inner join abperson as b on a.record_id = b.rowid"));
        // When two rows give the same key, insert keeps the name from the later row.
        while (c.moveNext()) {
            const QString key = c.getText(QStringLiteral("suffix"));
            // A value without digits or letters would name every call without a number.
            if (!key.isEmpty())
                nameByKey.insert(key, c.getText(QStringLiteral("name")));
        }
    }
    return core->readAll(*this);
}

QString IOSCallHistoryDb::personName(const QString& address) const
{
    if (nameByKey.isEmpty())
        return QString();
    return nameByKey.value(phoneNumberKey(address));
}

qint64 IOSCallHistoryDb::findPersonId(const QString& number, qint64 fallback)
{
    if (!openAddressBook())
        return fallback;
    // The flag, not an empty map, marks the scan as done, so a book without phone values is
    // scanned only once.
    if (!m_personsRead) {
        // Built once for a whole restore instead of one scan of every phone value per call.
        Sqlite3Cursor c = addressBook.queryThrow(
            Sqlite3Sql("select a.value as value, b.rowid as person from ABMultiValue as a inner join abperson as b"
                       " on a.record_id = b.rowid and a.property=3 order by a.rowid"));
        while (c.moveNext()) {
            const QString key = phoneNumberKey(c.getText(QStringLiteral("value")));
            if (!key.isEmpty() && !m_personByKey.contains(key))
                m_personByKey.insert(key, c.getInt64(QStringLiteral("person")));
        }
        m_personsRead = true;
    }
    return m_personByKey.value(phoneNumberKey(number), fallback);
}

void IOSCallHistoryDb::saveCalls(const _CallRecord& call)
{
    openCore();
    core->write(this, call);
}

qint64 IOSCallHistoryDb::count()
{
    openCore();
    return core->count();
}

void IOSCallHistoryDb::beginTran()
{
    openCore();
    core->beginTran();
}

void IOSCallHistoryDb::commitTran()
{
    if (core)
        core->commitTran();
}

void IOSCallHistoryDb::rollbackTran()
{
    if (core)
        core->rollbackTran();
}

void IOSCallHistoryDb::close()
{
    addressBook.close();
    if (core)
        core->close();
}
