/*
 * Stores a row as two parallel lists, the names in the order first set and their values, plus
 * m_index, which maps each lower-cased name to its position; every lookup folds case through
 * indexOf, so the stored spelling is the first one used. remove deletes the entry at its position
 * and rebuilds the whole index, because the later positions shift. insertSql walks the lists in
 * order, quotes each kept name and turns each value into a bound parameter through addValue.
 */
#include "SqliteStatement.h"

int Sqlite3Row::indexOf(const QString& name) const
{
    return m_index.value(name.toLower(), -1);
}

QVariant& Sqlite3Row::operator[](const QString& name)
{
    // A miss appends a new invalid value at the end and indexes it, so assigning through [] keeps
    // the column order.
    int index = indexOf(name);
    if (index < 0) {
        index = int(m_names.size());
        m_names.append(name);
        m_values.append(QVariant());
        m_index.insert(name.toLower(), index);
    }
    return m_values[index];
}

QVariant Sqlite3Row::val(const QString& name) const
{
    const int index = indexOf(name);
    return index < 0 ? QVariant() : m_values.at(index);
}

bool Sqlite3Row::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

bool Sqlite3Row::remove(const QString& name)
{
    const int index = indexOf(name);
    if (index < 0)
        return false;
    m_names.removeAt(index);
    m_values.removeAt(index);
    // Rebuilt because positions shift: removing "b" from [A, B, C] leaves [A, C] with a→0 and c→1.
    m_index.clear();
    for (int i = 0; i < m_names.size(); ++i)
        m_index.insert(m_names.at(i).toLower(), i);
    return true;
}

QStringList Sqlite3Row::names() const
{
    return m_names;
}

namespace {

// Picks the Sqlite3Sql adder by the variant's type: invalid is NULL; bool, char and short kinds
// bind as int; uint and long kinds as int64; float as double.
void addValue(Sqlite3Sql& sql, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        sql.addNullParam();
        break;
    case QMetaType::QString:
        sql.addTextParam(value.toString());
        break;
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        sql.addIntParam(value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        sql.addInt64Param(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sql.addDoubleParam(value.toDouble());
        break;
    case QMetaType::QByteArray:
        sql.addBlobParam(value.toByteArray());
        break;
    // Any other type binds its text when it converts to QString, else NULL.
    default:
        if (value.canConvert<QString>())
            sql.addTextParam(value.toString());
        else
            sql.addNullParam();
        break;
    }
}

} // namespace

Sqlite3Sql Sqlite3Row::insertSql(const QString& table, const QSet<QString>& columns) const
{
    QSet<QString> wanted;
    for (const QString& column : columns)
        wanted.insert(column.toLower());

    Sqlite3Sql sql;
    QStringList names;
    for (int i = 0; i < m_names.size(); ++i) {
        // The filter is case-blind: with columns {"id"}, a row of "ID" and "Name" gives INSERT
        // INTO "t" ("ID") VALUES (?).
        if (!wanted.isEmpty() && !wanted.contains(m_names.at(i).toLower()))
            continue;
        names.append(sqliteqt::quoteIdentifier(m_names.at(i)));
        addValue(sql, m_values.at(i));
    }

    QString text = QLatin1String("INSERT INTO ") + sqliteqt::quoteIdentifier(table);
    // Also reached when a non-empty column set matches no name in the row.
    if (names.isEmpty()) {
        text += QLatin1String(" DEFAULT VALUES");
    } else {
        QStringList marks;
        marks.fill(QStringLiteral("?"), names.size());
        text += QLatin1String(" (") + names.join(QLatin1String(", ")) + QLatin1String(") VALUES (")
            + marks.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    sql.appendSql(text);
    return sql;
}
