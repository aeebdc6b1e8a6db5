/*
 * Holds a table column's description and its type tests. affinityOf applies SQLite's affinity
 * rules to the declared type in order, and each is* test works the affinity out again. Because the
 * rules end in a catch-all, exactly one test is true. For example, "VARCHAR(20)" is text,
 * "FLOATING POINT" is integer, an empty type is blob and "DECIMAL" is numeric.
 */
#include "sqlite_qt.h"

int sqlite_qt_version()
{
    return 6;
}

_SqliteCol::_SqliteCol(const QString& name_, const QString& type_, bool notNull_, bool primaryKey_,
                       bool hasDefault_)
    : name(name_), type(type_), notNull(notNull_), primaryKey(primaryKey_), hasDefault(hasDefault_)
{
}

namespace {

enum class Affinity { Integer, Text, Blob, Real, Numeric };

// SQLite's rules for a declared type, tried in this order.
Affinity affinityOf(const QString& declared)
{
    // Upper-cased so matching ignores case; the order matters, since "CHARINT" matches INT first.
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return Affinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return Affinity::Text;
    // A type of only spaces counts as no type, and so as blob.
    if (type.contains(QLatin1String("BLOB")) || type.trimmed().isEmpty())
        return Affinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return Affinity::Real;
    // Whatever matched no rule, such as "DATE" or "BOOLEAN".
    return Affinity::Numeric;
}

} // namespace

bool _SqliteCol::isInteger() const
{
    return affinityOf(type) == Affinity::Integer;
}

bool _SqliteCol::isText() const
{
    return affinityOf(type) == Affinity::Text;
}

bool _SqliteCol::isBlob() const
{
    return affinityOf(type) == Affinity::Blob;
}

bool _SqliteCol::isReal() const
{
    return affinityOf(type) == Affinity::Real;
}

bool _SqliteCol::isNumeric() const
{
    return affinityOf(type) == Affinity::Numeric;
}
