/*
 * Adds a lookup index inside an open transaction and removes it before commit. use and drop share
 * m_state, which records whether this object made the index, found its name taken, or did nothing.
 */
#include "TransactionIndex.h"

const char* const TransactionIndex::kName = "hc_run_lookup";

namespace {

QString quotedName(const QString& name)
{
    // Inner quotes are doubled, so a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

TransactionIndex::TransactionIndex(const QString& table, const QString& columns) : m_table(table), m_columns(columns) {}

void TransactionIndex::use(Sqlite3DB& db)
{
    // In autocommit mode a made index would be committed at once, and stay.
    if (m_state != State::None || !db.isOpen() || sqlite3_get_autocommit(db.handle))
        return;
    Sqlite3Cursor taken = db.queryThrow(
        Sqlite3Sql("select 1 from sqlite_master where lower(name)=lower(?)").addTextParam(QLatin1String(kName)));
    if (taken.moveNext()) {
        m_state = State::NameTaken;
        return;
    }
    db.executeThrow(Sqlite3Sql(QStringLiteral("create index %1 on %2 (%3)")
                                   .arg(quotedName(QLatin1String(kName)), quotedName(m_table), m_columns)));
    m_state = State::Made;
}

void TransactionIndex::drop(Sqlite3DB& db)
{
    if (m_state == State::Made)
        db.executeThrow(Sqlite3Sql(QStringLiteral("drop index if exists %1").arg(quotedName(QLatin1String(kName)))));
    m_state = State::None;
}
