#pragma once

#include "CoreFoundationTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

class CFRefHolder;

// Shared owner of one CoreFoundation value, with typed create, convert, dictionary, array and
// property-list operations. Copies share the value. Every call goes through
// mobiledevice_resolve_cf, so with the library not loaded an operation throws
// std::runtime_error naming the function; otherwise nothing throws and a wrong kind gives the
// neutral result (default, 0, empty, invalid date, null reference).
//
// Values read out of a dictionary or array are borrowed: they also keep their container's
// holder alive, so they stay valid as long as they are held. Keys, values and items put in
// through setValue and append are kept by the container's holder for its whole life.
// One thread at a time uses a value; the sharing count is atomic, so copies may change threads.
class CFType
{
public:
    CFType();
    CFType(CFTypeRef ref, bool owned);
    virtual ~CFType();
    CFType(const CFType&) = default;
    CFType& operator=(const CFType&) = default;

    static CFType fromString(const QString& text);
    static CFType fromByteArray(const QByteArray& bytes);
    static CFType fromBool(bool value);
    static CFType fromInt8(qint8 value);
    static CFType fromInt16(qint16 value);
    static CFType fromInt(qint32 value);
    static CFType fromLongLong(qint64 value);
    static CFType fromFloat(float value);
    static CFType fromDouble(double value);
    static CFType fromIndex(qint32 value);
    static CFType fromDateTime(const QDateTime& dateTime);
    static CFType newDictionary();
    static CFType newArray();

    static CFType dictionaryValue(const CFType& dictionary, const CFType& key);
    static CFType value(const CFType& dictionary, const QString& key);
    // Null when the index is out of range.
    static CFType arrayValue(const CFType& array, int index);

    // format: 100 XML, 200 binary.
    static CFType toPlistData(const CFType& value, int format);
    static CFType fromPlistData(const QByteArray& bytes);
    static CFType fromPlistFile(const QString& path);
    static CFType deepCopy(const CFType& value);

    CFTypeRef ref() const;
    CFTypeID typeId() const;
    bool isNumber() const;
    bool isBoolean() const;
    bool isString() const;
    bool isData() const;
    bool isDate() const;
    bool isDictionary() const;
    bool isArray() const;

    int toInt(int defaultValue = 0) const;
    qint64 toLongLong(qint64 defaultValue = 0) const;
    double toDouble(double defaultValue = 0) const;
    bool toBool(bool defaultValue = false) const;
    int stringLength() const;
    QString toString() const;
    int dataLength() const;
    QByteArray toByteArray() const;
    // The calendar fields in the zone (null: GMT), labelled as local time.
    QDateTime toDateTime(CFTimeZoneRef zone = nullptr) const;
    QDateTime toDateTimeUtcOffset(double offsetSeconds) const;
    QDateTime toDateTimeInZone(const QString& zoneName) const;
    // The instant in UTC, seconds truncated, whatever the local zone; invalid for no date.
    QDateTime toDateTimeUtc() const;
    QString toDisplayString() const;
    int dictionaryCount() const;
    int arrayCount() const;
    QList<CFType> dictionaryKeys() const;
    QByteArray toPlistBytes(int format) const;

    CFType& setValue(const CFType& key, const CFType& value);
    CFType& append(const CFType& item);

private:
    CFType(CFTypeRef ref, bool owned, const QSharedPointer<CFRefHolder>& container);

    QSharedPointer<CFRefHolder> m_holder;
};

// One wrapped CoreFoundation reference, shared by the copies of a CFType.
class CFRefHolder
{
public:
    CFRefHolder(CFTypeRef ref, bool owned, QSharedPointer<CFRefHolder> container = {});
    ~CFRefHolder();
    Q_DISABLE_COPY(CFRefHolder)

    CFTypeRef ref() const { return m_ref; }

private:
    friend class CFType;
    CFTypeRef m_ref;
    bool m_owned;
    QSharedPointer<CFRefHolder> m_container;                           // for borrowed values
    QHash<const CFRefHolder*, QPair<QSharedPointer<CFRefHolder>, QSharedPointer<CFRefHolder>>> m_keptEntries;
    QList<QSharedPointer<CFRefHolder>> m_keptItems;
};
