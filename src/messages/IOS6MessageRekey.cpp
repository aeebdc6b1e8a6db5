// A local message database keeps the canonical addresses of the time it was written: handle.id
// and, through it, message.logic_hash, by which a later backup recognises messages it holds.
// When the number keys change, both move to the new keys once, so that the next backup neither
// splits a person into two handles nor writes its messages a second time.

#include "IOS6MessageDb.h"
#include "MsgHelpers.h"

#include <QtDebug>

#include <stdexcept>

namespace {

struct StoredHandle
{
    qint64 rowid = 0;
    QString id;
    QString country;
    QString service;
};

} // namespace

void IOS6MessageDb::rekeyAddresses()
{
    // Inside a caller's transaction a failure here would doom the caller's work: the next open
    // updates instead.
    if (tranDepth() != 0)
        return;
    try {
        // A local database holds a few hundred handles: checking them all at each open costs
        // less than a stamp that would change the file of every database that needs nothing.
        QList<StoredHandle> handles;
        QHash<qint64, QString> newKeys; // handle rowid -> its new key, for the handles that change
        QHash<QString, _CountryInfo> countries;
        {
            Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select rowid, id, country, service from handle"));
            while (cursor.moveNext()) {
                StoredHandle h{cursor.getInt64(0), cursor.getText(1), cursor.getText(2), cursor.getText(3)};
                auto country = countries.constFind(h.country);
                if (country == countries.constEnd())
                    country = countries.insert(h.country, h.country.isEmpty() ? countryLib.database()
                                                                              : countryLib.countryBySn(h.country));
                // Only keys the older rules made (they keep their own results) are moved; an
                // address stored as typed, as in a device's database, is left as it is.
                if (country->digitsAddress(h.id) != h.id)
                    continue;
                const QString key = CountryLibDb::normalizeAddress(*country, h.id);
                if (key != h.id) {
                    newKeys.insert(h.rowid, key);
                    handles.append(h);
                }
            }
        }

        if (handles.isEmpty())
            return;
        beginTran();
        if (!handles.isEmpty() && tableHas(QStringLiteral("message"), QStringLiteral("logic_hash")))
            rehashMessages(newKeys);
        for (const StoredHandle& h : std::as_const(handles)) {
            _MsgHandle probe;
            probe.id = newKeys.value(h.rowid);
            probe.service = h.service;
            const qint64 keep = handleRowid(probe);
            if (keep == 0) {
                executeThrow(
                    Sqlite3Sql("update handle set id=? where rowid=?").addTextParam(probe.id).addInt64Param(h.rowid));
                continue;
            }
            // The person has a handle under the new key already: one handle, with all the links.
            const QString from = QString::number(h.rowid);
            const QString to = QString::number(keep);
            executeThrow(
                Sqlite3Sql(QStringLiteral("update message set handle_id=%1 where handle_id=%2").arg(to, from)));
            if (tableHas(QStringLiteral("message"), QStringLiteral("other_handle")))
                executeThrow(Sqlite3Sql(
                    QStringLiteral("update message set other_handle=%1 where other_handle=%2").arg(to, from)));
            executeThrow(Sqlite3Sql(
                QStringLiteral("update or ignore chat_handle_join set handle_id=%1 where handle_id=%2").arg(to, from)));
            executeThrow(Sqlite3Sql(QStringLiteral("delete from chat_handle_join where handle_id=%1").arg(from)));
            executeThrow(Sqlite3Sql(QStringLiteral("delete from handle where rowid=%1").arg(from)));
        }
        commitTran();
    } catch (const std::exception& e) {
        rollbackTran();
        // The database stays usable under its old keys; the next open tries again.
        qWarning().noquote()
            << QStringLiteral("IOS6MessageDb, can not update the address keys. %1").arg(QString::fromUtf8(e.what()));
    }
}

void IOS6MessageDb::rehashMessages(const QHash<qint64, QString>& newKeys)
{
    // A stored hash is replaced only where the message's old key reproduces it, so a message
    // written some other way keeps what it has.
    QHash<qint64, QString> stored;
    {
        Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select rowid, logic_hash from message"));
        while (cursor.moveNext())
            stored.insert(cursor.getInt64(0), cursor.getText(1));
    }
    QHash<qint64, QString> oldKeys;
    {
        Sqlite3Cursor cursor = queryThrow(Sqlite3Sql("select rowid, id from handle"));
        while (cursor.moveNext())
            oldKeys.insert(cursor.getInt64(0), cursor.getText(1));
    }
    MsgStorePtr store = newMsgStore();
    messages(store, 0);
    for (_MsgMessage* m : std::as_const(store->messages)) {
        _MsgHandle* h = m->msgHandle;
        if (!h || m->item_type != 0 || !newKeys.contains(h->rowid))
            continue;
        const QString key = h->id;
        h->id = oldKeys.value(h->rowid);
        const QString oldHash = msgLogicHash(m);
        h->id = key;
        if (oldHash != stored.value(m->src_rowid))
            continue;
        executeThrow(Sqlite3Sql("update message set logic_hash=? where rowid=?")
                         .addTextParam(msgLogicHash(m))
                         .addInt64Param(m->src_rowid));
    }
}
