/*
 * Wraps CoreFoundation property-list values for Qt code: a CFType shares a CFRefHolder that
 * releases the reference at the end when it is owned. Values read out of a dictionary or array are
 * borrowed and hold the container's holder, so the container lives at least as long as they do;
 * setValue and append keep the inserted values' holders in the container's holder. Factories build
 * strings, numbers, dates, collections and property lists, and the accessors check the type first
 * and answer a default, empty or null value on a mismatch. CoreFoundation calls go through
 * HC_CF_FUNCTION and constants through mobiledevice_resolve_cf.
 */
#include "CFType.h"

#include "MobileDeviceLibraries.h"

#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr CFStringEncoding kUtf8 = kCFStringEncodingUTF8;

// Resolves an exported CoreFoundation constant by name; the resolved address points at the value,
// so it is read through the pointer.
template <class T>
T cfData(const char* name)
{
    return *static_cast<const T*>(mobiledevice_resolve_cf(name));
}

// The standard callbacks, looked up once (thread-safe static initialisation; a throw while the
// library is missing leaves them to be looked up on the next use).
const CFDictionaryKeyCallBacks* keyCallBacks()
{
    static const auto* callbacks =
        static_cast<const CFDictionaryKeyCallBacks*>(mobiledevice_resolve_cf("kCFTypeDictionaryKeyCallBacks"));
    return callbacks;
}

const CFDictionaryValueCallBacks* valueCallBacks()
{
    static const auto* callbacks =
        static_cast<const CFDictionaryValueCallBacks*>(mobiledevice_resolve_cf("kCFTypeDictionaryValueCallBacks"));
    return callbacks;
}

const CFArrayCallBacks* arrayCallBacks()
{
    static const auto* callbacks = static_cast<const CFArrayCallBacks*>(mobiledevice_resolve_cf("kCFTypeArrayCallBacks"));
    return callbacks;
}

// CFNumberCreate reads the size of the given CFNumberType from &value, so T must match it; the new
// number is owned.
template <class T>
CFType numberOf(CFNumberType type, T value)
{
    return CFType(HC_CF_FUNCTION(CFNumberCreate)(nullptr, type, &value), true);
}

// Used by typeId for an empty CFType, so a null reference reports the CFNull type id rather than
// calling CFGetTypeID on null.
CFTypeID nullTypeId()
{
    return HC_CF_FUNCTION(CFNullGetTypeID)();
}

// Fields labelled as local time. Qt 6 makes a wall clock inside a spring-forward gap invalid;
// such a time is taken with the offset from before the gap, so it reads one gap later
// (02:30 on the day Europe/Oslo moves to summer time reads 03:30).
QDateTime localFromFields(const QDate& date, const QTime& time)
{
    QDateTime result(date, time, Qt::LocalTime);
    if (result.isValid() || !date.isValid() || !time.isValid())
        return result;
    // The same wall clock one day earlier is taken to lie outside the gap and gives the offset in
    // force before it; if that time is invalid as well, the invalid result is returned.
    const QDateTime dayBefore(date.addDays(-1), time, Qt::LocalTime);
    if (!dayBefore.isValid())
        return result;
    // The fields read as UTC, less the pre-gap offset: for Oslo's 02:30 that is 02:30 minus 3600
    // seconds, 01:30 UTC, shown locally as 03:30.
    const qint64 asUtc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(asUtc - dayBefore.offsetFromUtc(), Qt::LocalTime);
}

} // namespace

// CONTAINER keeps the dictionary or array a borrowed ref came from alive for as long as this
// holder.
CFRefHolder::CFRefHolder(CFTypeRef ref, bool owned, QSharedPointer<CFRefHolder> container)
    : m_ref(ref), m_owned(owned), m_container(std::move(container))
{
}

CFRefHolder::~CFRefHolder()
{
    // Null and borrowed references are never released; only owned ones balance their create or
    // copy.
    if (!m_ref || !m_owned)
        return;
    try {
        HC_CF_FUNCTION(CFRelease)(m_ref);
    } catch (const std::exception&) {
        // Owned values only come from a loaded library, which is never unloaded.
    }
}

// Owned with a null reference: the destructor skips it, and every is* test answers false.
CFType::CFType() : m_holder(QSharedPointer<CFRefHolder>::create(nullptr, true)) {}

CFType::CFType(CFTypeRef ref, bool owned) : m_holder(QSharedPointer<CFRefHolder>::create(ref, owned)) {}

CFType::CFType(CFTypeRef ref, bool owned, const QSharedPointer<CFRefHolder>& container)
    : m_holder(QSharedPointer<CFRefHolder>::create(ref, owned, container))
{
}

CFType::~CFType() = default;

CFType CFType::fromString(const QString& text)
{
    // Goes through UTF-8 bytes with their byte count, so the text need not be NUL-terminated;
    // false means the bytes carry no byte-order mark.
    const QByteArray utf8 = text.toUtf8();
    return CFType(HC_CF_FUNCTION(CFStringCreateWithBytes)(nullptr, reinterpret_cast<const UInt8*>(utf8.constData()),
                                                          utf8.size(), kUtf8, false),
                  true);
}

CFType CFType::fromByteArray(const QByteArray& bytes)
{
    return CFType(
        HC_CF_FUNCTION(CFDataCreate)(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()), bytes.size()), true);
}

CFType CFType::fromBool(bool value)
{
    // The two boolean constants are shared library objects, so they are held unowned and never
    // released.
    return CFType(cfData<CFBooleanRef>(value ? "kCFBooleanTrue" : "kCFBooleanFalse"), false);
}

CFType CFType::fromInt8(qint8 value)
{
    return numberOf<qint8>(kCFNumberSInt8Type, value);
}

CFType CFType::fromInt16(qint16 value)
{
    return numberOf<qint16>(kCFNumberSInt16Type, value);
}

CFType CFType::fromInt(qint32 value)
{
    return numberOf<qint32>(kCFNumberSInt32Type, value);
}

CFType CFType::fromLongLong(qint64 value)
{
    return numberOf<qint64>(kCFNumberSInt64Type, value);
}

CFType CFType::fromFloat(float value)
{
    return numberOf<float>(kCFNumberFloat32Type, value);
}

CFType CFType::fromDouble(double value)
{
    return numberOf<double>(kCFNumberFloat64Type, value);
}

CFType CFType::fromIndex(qint32 value)
{
    // CFIndex is 8 bytes here: widen first, or the library reads 4 bytes past the value.
    return numberOf<CFIndex>(kCFNumberCFIndexType, static_cast<CFIndex>(value));
}

// Only the wall-clock fields are used: the QDateTime's zone is ignored and milliseconds are
// dropped, 12:00:00.750 becoming 12:00:00; the zone argument is null.
CFType CFType::fromDateTime(const QDateTime& dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    CFGregorianDate fields = {};
    fields.year = date.year();
    fields.month = static_cast<int8_t>(date.month());
    fields.day = static_cast<int8_t>(date.day());
    fields.hour = static_cast<int8_t>(time.hour());
    fields.minute = static_cast<int8_t>(time.minute());
    fields.second = time.second();
    const CFAbsoluteTime at = HC_CF_FUNCTION(CFGregorianDateGetAbsoluteTime)(fields, nullptr);
    return CFType(HC_CF_FUNCTION(CFDateCreate)(nullptr, at), true);
}

CFType CFType::newDictionary()
{
    // The CFType callbacks make the dictionary retain its keys and values; capacity 0 means no
    // fixed limit.
    return CFType(HC_CF_FUNCTION(CFDictionaryCreateMutable)(nullptr, 0, keyCallBacks(), valueCallBacks()), true);
}

CFType CFType::newArray()
{
    return CFType(HC_CF_FUNCTION(CFArrayCreateMutable)(nullptr, 0, arrayCallBacks()), true);
}

// A missing key or a non-dictionary gives a null CFType; a found value is borrowed and keeps the
// dictionary's holder alive.
CFType CFType::dictionaryValue(const CFType& dictionary, const CFType& key)
{
    if (!dictionary.isDictionary())
        return CFType();
    const void* value =
        HC_CF_FUNCTION(CFDictionaryGetValue)(static_cast<CFDictionaryRef>(dictionary.ref()), key.ref());
    return CFType(value, false, dictionary.m_holder);
}

CFType CFType::value(const CFType& dictionary, const QString& key)
{
    if (!dictionary.isDictionary())
        return CFType();
    // The key is a temporary string made from KEY and compared by value.
    return dictionaryValue(dictionary, fromString(key));
}

CFType CFType::arrayValue(const CFType& array, int index)
{
    // Out-of-range indexes answer a null CFType instead of reaching CFArrayGetValueAtIndex.
    if (!array.isArray() || index < 0 || index >= array.arrayCount())
        return CFType();
    const void* item = HC_CF_FUNCTION(CFArrayGetValueAtIndex)(static_cast<CFArrayRef>(array.ref()), index);
    return CFType(item, false, array.m_holder);
}

CFType CFType::toPlistData(const CFType& value, int format)
{
    if (!value.ref())
        return CFType();
    CFErrorRef error = nullptr;
    // On failure DATA stays null and the returned CFType is empty; the error object is only
    // released, not reported.
    CFDataRef data = HC_CF_FUNCTION(CFPropertyListCreateData)(nullptr, value.ref(), format, 0, &error);
    if (error)
        HC_CF_FUNCTION(CFRelease)(error);
    return CFType(data, true);
}

CFType CFType::fromPlistData(const QByteArray& bytes)
{
    const CFType data = fromByteArray(bytes);
    if (!data.ref())
        return CFType();
    CFPropertyListFormat format = 0;
    CFErrorRef error = nullptr;
    // Option 0 asks for immutable containers; the detected format is discarded, so binary and XML
    // input are read alike.
    CFPropertyListRef list = HC_CF_FUNCTION(CFPropertyListCreateWithData)(
        nullptr, static_cast<CFDataRef>(data.ref()), 0, &format, &error);
    if (error)
        HC_CF_FUNCTION(CFRelease)(error);
    return CFType(list, true);
}

CFType CFType::fromPlistFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CFType();
    return fromPlistData(file.readAll());
}

CFType CFType::deepCopy(const CFType& value)
{
    // Binary rather than XML: XML keeps only whole seconds of a date.
    return fromPlistData(value.toPlistBytes(kCFPropertyListBinaryFormat_v1_0));
}

CFTypeRef CFType::ref() const
{
    // A CFType without a holder reads as a null reference.
    return m_holder ? m_holder->ref() : nullptr;
}

CFTypeID CFType::typeId() const
{
    if (!ref())
        return nullTypeId();
    return HC_CF_FUNCTION(CFGetTypeID)(ref());
}

bool CFType::isNumber() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFNumberGetTypeID)();
}

bool CFType::isBoolean() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFBooleanGetTypeID)();
}

bool CFType::isString() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFStringGetTypeID)();
}

bool CFType::isData() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFDataGetTypeID)();
}

bool CFType::isDate() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFDateGetTypeID)();
}

bool CFType::isDictionary() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFDictionaryGetTypeID)();
}

bool CFType::isArray() const
{
    return ref() && typeId() == HC_CF_FUNCTION(CFArrayGetTypeID)();
}

int CFType::toInt(int defaultValue) const
{
    qint32 value = 0;
    // CFNumberGetValue answers false when the conversion loses information, so 3000000000 or 1.5
    // give DEFAULTVALUE rather than a truncated number.
    if (!isNumber() || !HC_CF_FUNCTION(CFNumberGetValue)(static_cast<CFNumberRef>(ref()), kCFNumberSInt32Type, &value))
        return defaultValue;
    return value;
}

qint64 CFType::toLongLong(qint64 defaultValue) const
{
    qint64 value = 0;
    if (!isNumber() || !HC_CF_FUNCTION(CFNumberGetValue)(static_cast<CFNumberRef>(ref()), kCFNumberSInt64Type, &value))
        return defaultValue;
    return value;
}

double CFType::toDouble(double defaultValue) const
{
    double value = 0;
    if (!isNumber() ||
        !HC_CF_FUNCTION(CFNumberGetValue)(static_cast<CFNumberRef>(ref()), kCFNumberFloat64Type, &value))
        return defaultValue;
    return value;
}

bool CFType::toBool(bool defaultValue) const
{
    if (!isBoolean())
        return defaultValue;
    uint8_t value = defaultValue ? 1 : 0;
    HC_CF_FUNCTION(CFNumberGetValue)(static_cast<CFNumberRef>(ref()), kCFNumberSInt8Type, &value);
    return value != 0;
}

int CFType::stringLength() const
{
    if (!isString())
        return 0;
    return static_cast<int>(HC_CF_FUNCTION(CFStringGetLength)(static_cast<CFStringRef>(ref())));
}

QString CFType::toString() const
{
    if (!isString())
        return QString(QLatin1String(""));
    const auto getBytes = HC_CF_FUNCTION(CFStringGetBytes);
    const auto string = static_cast<CFStringRef>(ref());
    const CFRange whole = {0, HC_CF_FUNCTION(CFStringGetLength)(string)};
    CFIndex size = 0;
    // The first call, with no buffer, only measures the UTF-8 byte count; characters that cannot
    // convert would become '?'. An empty string has size 0 and gives an empty text.
    if (getBytes(string, whole, kUtf8, '?', false, nullptr, 0, &size) <= 0 || size <= 0 ||
        size > std::numeric_limits<int>::max())
        return QString(QLatin1String(""));
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    CFIndex used = 0;
    if (getBytes(string, whole, kUtf8, '?', false, reinterpret_cast<UInt8*>(bytes.data()), size, &used) <= 0)
        return QString(QLatin1String(""));
    // USED, not SIZE, bounds the text in case the second call wrote fewer bytes.
    return QString::fromUtf8(bytes.constData(), static_cast<int>(used));
}

int CFType::dataLength() const
{
    if (!isData())
        return 0;
    return static_cast<int>(HC_CF_FUNCTION(CFDataGetLength)(static_cast<CFDataRef>(ref())));
}

QByteArray CFType::toByteArray() const
{
    const int length = dataLength();
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    HC_CF_FUNCTION(CFDataGetBytes)(static_cast<CFDataRef>(ref()), CFRange{0, length},
                                   reinterpret_cast<UInt8*>(bytes.data()));
    return bytes;
}

QDateTime CFType::toDateTime(CFTimeZoneRef zone) const
{
    if (!isDate())
        return QDateTime();
    const CFAbsoluteTime at = HC_CF_FUNCTION(CFDateGetAbsoluteTime)(static_cast<CFDateRef>(ref()));
    const CFGregorianDate fields = HC_CF_FUNCTION(CFAbsoluteTimeGetGregorianDate)(at, zone);
    const QDate date(fields.year, fields.month, fields.day);
    // Fractional seconds are truncated: 59.9 becomes 59, so the result never rounds into the next
    // minute.
    const QTime time(fields.hour, fields.minute, static_cast<int>(std::trunc(fields.second)));
    return localFromFields(date, time);
}

QDateTime CFType::toDateTimeUtcOffset(double offsetSeconds) const
{
    if (!isDate())
        return QDateTime();
    // OFFSETSECONDS east of GMT, e.g. 3600 for one hour ahead; a null zone from a failed create is
    // passed on to toDateTime as it is.
    CFTimeZoneRef zone = HC_CF_FUNCTION(CFTimeZoneCreateWithTimeIntervalFromGMT)(nullptr, offsetSeconds);
    const QDateTime result = toDateTime(zone);
    if (zone)
        HC_CF_FUNCTION(CFRelease)(zone);
    return result;
}

QDateTime CFType::toDateTimeInZone(const QString& zoneName) const
{
    if (!isDate())
        return QDateTime();
    CFTimeZoneRef zone = nullptr;
    CFType name;
    // An empty name leaves ZONE null; the final 1 lets abbreviations such as "CET" match, and an
    // unknown name also yields null.
    if (!zoneName.isEmpty()) {
        name = fromString(zoneName);
        zone = HC_CF_FUNCTION(CFTimeZoneCreateWithName)(nullptr, static_cast<CFStringRef>(name.ref()), 1);
    }
    const QDateTime result = toDateTime(zone);
    if (zone)
        HC_CF_FUNCTION(CFRelease)(zone);
    return result;
}

QDateTime CFType::toDateTimeUtc() const
{
    if (!isDate())
        return QDateTime();
    // Seconds from the Unix epoch to CoreFoundation's, 2001-01-01 00:00:00 GMT.
    constexpr qint64 kCFEpochOffset = 978307200;
    constexpr double kLimit = 1e15; // far beyond any calendar date, within qint64
    const CFAbsoluteTime at = HC_CF_FUNCTION(CFDateGetAbsoluteTime)(static_cast<CFDateRef>(ref()));
    // Rejects NaN, infinities and magnitudes the qint64 conversion below could not hold.
    if (!std::isfinite(at) || std::fabs(at) > kLimit)
        return QDateTime();
    // Floored, so -0.5 seconds becomes -1 and then 978307199: 2000-12-31 23:59:59 UTC.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(at)) + kCFEpochOffset, Qt::UTC);
}

QString CFType::toDisplayString() const
{
    if (isString())
        return toString();
    if (isNumber()) {
        switch (HC_CF_FUNCTION(CFNumberGetType)(static_cast<CFNumberRef>(ref()))) {
        case kCFNumberFloat32Type:
        case kCFNumberFloat64Type:
        case kCFNumberFloatType:
        case kCFNumberDoubleType:
            // Floating kinds show six significant digits, 3.14159265 reading as "3.14159"; 64-bit
            // integer kinds keep their full range.
            return QString::number(toDouble(0), 'g', 6);
        case kCFNumberSInt64Type:
        case kCFNumberLongLongType:
            return QString::number(toLongLong(0));
        default:
            return QString::number(toInt(0));
        }
    }
    if (isBoolean())
        return toBool(false) ? QStringLiteral("1") : QStringLiteral("0");
    if (isDate())
        return toDateTime(nullptr).toString(Qt::TextDate);
    if (isData())
        return QString::fromUtf8(toByteArray());
    return QString();
}

int CFType::dictionaryCount() const
{
    if (!isDictionary())
        return 0;
    return static_cast<int>(HC_CF_FUNCTION(CFDictionaryGetCount)(static_cast<CFDictionaryRef>(ref())));
}

int CFType::arrayCount() const
{
    if (!isArray())
        return 0;
    return static_cast<int>(HC_CF_FUNCTION(CFArrayGetCount)(static_cast<CFArrayRef>(ref())));
}

QList<CFType> CFType::dictionaryKeys() const
{
    QList<CFType> keys;
    const int count = dictionaryCount();
    if (count <= 0)
        return keys;
    // Keys come back in CoreFoundation's order, each borrowed and holding this dictionary's
    // holder.
    std::vector<const void*> buffer(size_t(count), nullptr);
    HC_CF_FUNCTION(CFDictionaryGetKeysAndValues)(static_cast<CFDictionaryRef>(ref()), buffer.data(), nullptr);
    keys.reserve(count);
    for (const void* key : buffer)
        keys.append(CFType(key, false, m_holder));
    return keys;
}

QByteArray CFType::toPlistBytes(int format) const
{
    return toPlistData(*this, format).toByteArray();
}

CFType& CFType::setValue(const CFType& key, const CFType& value)
{
    // Nothing happens unless this is a dictionary and both refs are non-null; the kept pair, keyed
    // by the key's holder, ties the wrappers' lifetimes to this dictionary, and the same key
    // object stored again replaces its earlier pair.
    if (!isDictionary() || !key.ref() || !value.ref())
        return *this;
    // Borrowed values already hold their own container; keeping them here could form a cycle.
    if (!key.m_holder->m_container && !value.m_holder->m_container)
        m_holder->m_keptEntries.insert(key.m_holder.data(), qMakePair(key.m_holder, value.m_holder));
    HC_CF_FUNCTION(CFDictionarySetValue)(static_cast<CFMutableDictionaryRef>(const_cast<void*>(ref())), key.ref(),
                                         value.ref());
    return *this;
}

CFType& CFType::append(const CFType& item)
{
    if (!isArray() || !item.ref())
        return *this;
    // Items without a container are kept in m_keptItems so their wrappers live as long as the
    // array; borrowed ones are only appended.
    if (!item.m_holder->m_container)
        m_holder->m_keptItems.append(item.m_holder);
    HC_CF_FUNCTION(CFArrayAppendValue)(static_cast<CFMutableArrayRef>(const_cast<void*>(ref())), item.ref());
    return *this;
}
