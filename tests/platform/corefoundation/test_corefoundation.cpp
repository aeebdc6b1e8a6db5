/*
 * Checks a CoreFoundation-style C library through its exported functions, one Qt Test slot per
 * area: exported symbol names, type IDs, null and wrong-kind tolerance, number conversion, UTF-16
 * string counting and encoding, dictionaries and arrays, property list writing and parsing, and
 * Gregorian dates and time zones. The helpers in the anonymous namespace build values and copy
 * them back into Qt types, and Owned releases each created value when its scope ends. Each slot
 * ending in _data fills rows that QTest feeds, one at a time, to the slot of the same name without
 * the suffix.
 */
#include "CoreFoundationTypes.h"
#include "PlistBytes.h"
#include "TestEnvironment.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <limits>

namespace {

// Releases a CoreFoundation value at scope end.
struct Owned {
    // Takes over one reference the caller already holds, such as the result of a Create call; the
    // default null means there is nothing to release.
    explicit Owned(CFTypeRef r = nullptr) : ref(r) {}
    ~Owned()
    {
        // The null check lets Owned hold the null result of a failed create or parse without a
        // release call.
        if (ref)
            CFRelease(ref);
    }
    // Copying is deleted so that two Owned objects never release the same reference twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    CFTypeRef ref;
};

// The length comes from the QByteArray, so the bytes need no terminating NUL; the result is a new
// reference the caller must release, usually by handing it to Owned. Per the stringsCountUtf16
// rows, invalid UTF-8 in the input is repaired rather than refused.
CFStringRef str(const QByteArray& utf8)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.constData()), utf8.size(),
                                   kCFStringEncodingUTF8, false);
}

// Boxes the value as an SInt64 number; the caller owns the returned reference.
CFNumberRef number64(int64_t value)
{
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
}

// Converts in two passes: the first call has no buffer and only reports the UTF-8 byte count in
// size, then a buffer of exactly that size is filled. '?' is the loss byte for anything UTF-8
// cannot hold. The argument must be a string.
QByteArray utf8Of(CFTypeRef s)
{
    const auto string = static_cast<CFStringRef>(s);
    const CFRange all = {0, CFStringGetLength(string)};
    CFIndex size = 0;
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, '?', false, nullptr, 0, &size);
    QByteArray out(int(size), '\0');
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(out.data()), size,
                     &size);
    return out;
}

// Copies every byte of a data object into a QByteArray of the same length; the argument must be a
// data object.
QByteArray bytesOf(CFTypeRef d)
{
    const auto data = static_cast<CFDataRef>(d);
    QByteArray out(int(CFDataGetLength(data)), '\0');
    CFDataGetBytes(data, CFRange{0, out.size()}, reinterpret_cast<UInt8*>(out.data()));
    return out;
}

// Returns a new property list reference, or null on failure. error starts as a non-null sentinel,
// so the list is kept only when the library has explicitly stored null into error; a call that
// leaves it untouched counts as failure. Options 0 asks for an immutable result, and the temporary
// data object is released on return.
CFTypeRef parse(const QByteArray& bytes, CFPropertyListFormat* format = nullptr)
{
    Owned data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()), bytes.size()));
    CFErrorRef error = reinterpret_cast<CFErrorRef>(1);
    CFTypeRef list = CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(data.ref), 0, format, &error);
    return error == nullptr ? list : nullptr;
}

// Converts a UTC instant to seconds relative to 2001-01-01 00:00:00 UTC, the zero of absolute
// time. Example: that instant is 978307200000 ms after the Unix epoch, and 978307200000 / 1000 -
// 978307200 = 0.
double absoluteOf(const QDateTime& utc)
{
    return double(utc.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

} // namespace

// Each private slot is one test case; QTest runs them in declaration order and repeats a slot once
// per row of its _data partner.
class TestCoreFoundation : public QObject
{
    Q_OBJECT

private slots:
    void exportsEveryName();
    void typeIds();
    void neutralOnNullAndWrongKind();
    void numbersKeepKind_data();
    void numbersKeepKind();
    void numberValueFits_data();
    void numberValueFits();
    void booleansAreImmortalNumbers();
    void stringsCountUtf16_data();
    void stringsCountUtf16();
    void stringBytesStopAtWholeCharacters();
    void dictionaryKeepsOrderAndReplaces();
    void dictionaryComparesKeysByValue();
    void arrayIndexOutOfRange();
    void deepTreeReleases();
    void propertyListRoundTrip_data();
    void propertyListRoundTrip();
    void propertyListRefusesNonPlistValues();
    void uidReadsAsDictionary();
    void badInput_data();
    void badInput();
    void calendarFields_data();
    void calendarFields();
    void timeZones_data();
    void timeZones();
};

// Lists the library's defined dynamic symbols with nm, then checks that every name the tests rely
// on is exported and that every exported name begins with CF or kCF.
void TestCoreFoundation::exportsEveryName()
{
    const QStringList names = {
        "CFRelease", "CFGetTypeID", "CFNullGetTypeID", "CFNumberGetTypeID", "CFBooleanGetTypeID",
        "CFStringGetTypeID", "CFDataGetTypeID", "CFDateGetTypeID", "CFDictionaryGetTypeID", "CFArrayGetTypeID",
        "CFNumberGetValue", "CFNumberGetType", "CFNumberCreate", "CFStringGetLength", "CFStringGetBytes",
        "CFStringCreateWithBytes", "CFDataGetLength", "CFDataGetBytes", "CFDataCreate", "CFDateGetAbsoluteTime",
        "CFDateCreate", "CFAbsoluteTimeGetGregorianDate", "CFGregorianDateGetAbsoluteTime",
        "CFTimeZoneCreateWithTimeIntervalFromGMT", "CFTimeZoneCreateWithName", "kCFBooleanTrue", "kCFBooleanFalse",
        "kCFTypeDictionaryKeyCallBacks", "kCFTypeDictionaryValueCallBacks", "kCFTypeArrayCallBacks",
        "CFDictionaryCreateMutable", "CFArrayCreateMutable", "CFDictionaryGetCount", "CFArrayGetCount",
        "CFDictionaryGetValue", "CFArrayGetValueAtIndex", "CFDictionarySetValue", "CFArrayAppendValue",
        "CFDictionaryGetKeysAndValues", "CFPropertyListCreateData", "CFPropertyListCreateWithData"};
    QProcess nm;
    // The library path comes from the HC_CF_LIBRARY macro; nm -D lists only the dynamic symbol
    // table, which is what a loader resolves against.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(HC_CF_LIBRARY)});
    // A hung or missing nm fails the test after 30 seconds instead of blocking it.
    QVERIFY(nm.waitForFinished(30000));
    QCOMPARE(nm.exitCode(), 0);
    QSet<QString> exported;
    const QList<QByteArray> lines = nm.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // A defined symbol line splits into address, type letter and name, e.g. "0000000000012340
        // T CFRelease"; lines of any other shape, including the empty last line, are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            exported.insert(QString::fromLatin1(fields[2]));
    }
    for (const QString& name : names)
        QVERIFY2(exported.contains(name), qPrintable(name));
    // Nothing of the C++ inside leaks out.
    for (const QString& name : std::as_const(exported))
        QVERIFY2(name.startsWith(QLatin1String("CF")) || name.startsWith(QLatin1String("kCF")), qPrintable(name));
}

// The set built from the seven IDs has seven members only if no two kinds share an ID; the null ID
// must also differ from all of them.
void TestCoreFoundation::typeIds()
{
    const QList<CFTypeID> kinds = {CFNumberGetTypeID(), CFBooleanGetTypeID(), CFStringGetTypeID(),
                                   CFDataGetTypeID(),   CFDateGetTypeID(),    CFDictionaryGetTypeID(),
                                   CFArrayGetTypeID()};
    QCOMPARE(QSet<CFTypeID>(kinds.begin(), kinds.end()).size(), kinds.size());
    QVERIFY(!kinds.contains(CFNullGetTypeID()));
    Owned s(str("x"));
    Owned n(number64(1));
    Owned d(CFDateCreate(nullptr, 0));
    QCOMPARE(CFGetTypeID(s.ref), CFStringGetTypeID());
    QCOMPARE(CFGetTypeID(n.ref), CFNumberGetTypeID());
    QCOMPARE(CFGetTypeID(d.ref), CFDateGetTypeID());
    // The true constant reports the boolean ID, even though booleansAreImmortalNumbers shows it
    // can also be read as a number.
    QCOMPARE(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
}

// Every call is fed null or an object of the wrong kind and must return zero, false or null while
// leaving its out-parameters and the passed objects as they were.
void TestCoreFoundation::neutralOnNullAndWrongKind()
{
    Owned s(str("text"));
    Owned n(number64(7));
    const QList<CFTypeRef> bad = {nullptr, s.ref, n.ref};
    for (CFTypeRef wrong : bad) {
        // Swapping keeps each function away from its own kind: when wrong is the number, number
        // functions get the string instead, and when wrong is the string, string functions get the
        // number. Data, date, dictionary and array functions take wrong directly since it is never
        // of their kind.
        const CFTypeRef notNumber = wrong == n.ref ? s.ref : wrong;
        const CFTypeRef notString = wrong == s.ref ? n.ref : wrong;
        // 99, 42 and the buffer contents are sentinels; finding them unchanged afterwards shows
        // nothing was written.
        int64_t out = 99;
        QVERIFY(!CFNumberGetValue(static_cast<CFNumberRef>(notNumber), kCFNumberSInt64Type, &out));
        QCOMPARE(out, int64_t(99));
        QCOMPARE(CFNumberGetType(static_cast<CFNumberRef>(notNumber)), CFNumberType(0));
        QCOMPARE(CFStringGetLength(static_cast<CFStringRef>(notString)), CFIndex(0));
        CFIndex used = 42;
        UInt8 buffer[4] = {1, 2, 3, 4};
        QCOMPARE(CFStringGetBytes(static_cast<CFStringRef>(notString), CFRange{0, 1}, kCFStringEncodingUTF8, '?',
                                  false, buffer, 4, &used),
                 CFIndex(0));
        QCOMPARE(used, CFIndex(42));
        QCOMPARE(buffer[0], UInt8(1));
        QCOMPARE(CFDataGetLength(static_cast<CFDataRef>(wrong)), CFIndex(0));
        CFDataGetBytes(static_cast<CFDataRef>(wrong), CFRange{0, 1}, buffer);
        QCOMPARE(buffer[0], UInt8(1));
        QCOMPARE(CFDateGetAbsoluteTime(static_cast<CFDateRef>(wrong)), 0.0);
        QCOMPARE(CFDictionaryGetCount(static_cast<CFDictionaryRef>(wrong)), CFIndex(0));
        QVERIFY(!CFDictionaryGetValue(static_cast<CFDictionaryRef>(wrong), s.ref));
        // Setting into a string or number must do nothing; the final utf8Of check shows the string
        // was not corrupted by this or the append below.
        CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(wrong)), s.ref, n.ref);
        // key points at the buffer as a sentinel; a wrong-kind dictionary must not write any key
        // over it.
        const void* key = &buffer;
        CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(wrong), &key, nullptr);
        QCOMPARE(key, static_cast<const void*>(&buffer));
        QCOMPARE(CFArrayGetCount(static_cast<CFArrayRef>(wrong)), CFIndex(0));
        QVERIFY(!CFArrayGetValueAtIndex(static_cast<CFArrayRef>(wrong), 0));
        CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(wrong)), s.ref);
        QVERIFY(!CFTimeZoneCreateWithName(nullptr, static_cast<CFStringRef>(notString), true));
        QVERIFY(!CFPropertyListCreateWithData(nullptr, static_cast<CFDataRef>(wrong), 0, nullptr, nullptr));
    }
    // Null has type ID 0, releasing null is a no-op and retaining null returns null.
    QCOMPARE(CFGetTypeID(nullptr), CFTypeID(0));
    CFRelease(nullptr);
    QVERIFY(!CFRetain(nullptr));
    QVERIFY(!CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr));
    int value = 1;
    // 99 is outside the number types accepted, so creation must fail instead of reading value with
    // a guessed width.
    QVERIFY(!CFNumberCreate(nullptr, 99, &value));
    QVERIFY(!CFPropertyListCreateData(nullptr, nullptr, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    // The string is still intact after all of that.
    QCOMPARE(utf8Of(s.ref), QByteArray("text"));
}

// Both columns are raw CFNumberType values: created is passed to CFNumberCreate and reported is
// what CFNumberGetType must return. Per the last row's name, creating with 14 must report 4, the
// sint64 row's type.
void TestCoreFoundation::numbersKeepKind_data()
{
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("reported");
    QTest::newRow("sint8") << 1 << 1;
    QTest::newRow("sint16") << 2 << 2;
    QTest::newRow("sint32") << 3 << 3;
    QTest::newRow("sint64") << 4 << 4;
    QTest::newRow("float32") << 5 << 5;
    QTest::newRow("float64") << 6 << 6;
    QTest::newRow("cfindex is 64-bit") << 14 << 4;
}

// Writes -7 into an 8-byte aligned buffer using the width and representation of the created type;
// the default branch serves both 4 and 14, which both take an int64_t. Reading back as SInt64 must
// give -7 in every row, so narrow signed values are sign-extended and the float forms convert
// exactly.
void TestCoreFoundation::numbersKeepKind()
{
    QFETCH(int, created);
    QFETCH(int, reported);
    alignas(8) unsigned char value[8] = {};
    switch (created) {
    case 1: { int8_t v = -7; std::memcpy(value, &v, sizeof v); break; }
    case 2: { int16_t v = -7; std::memcpy(value, &v, sizeof v); break; }
    case 3: { int32_t v = -7; std::memcpy(value, &v, sizeof v); break; }
    case 5: { float v = -7; std::memcpy(value, &v, sizeof v); break; }
    case 6: { double v = -7; std::memcpy(value, &v, sizeof v); break; }
    default: { int64_t v = -7; std::memcpy(value, &v, sizeof v); break; }
    }
    Owned n(CFNumberCreate(nullptr, created, value));
    QCOMPARE(CFNumberGetType(static_cast<CFNumberRef>(n.ref)), CFNumberType(reported));
    int64_t out = 0;
    QVERIFY(CFNumberGetValue(static_cast<CFNumberRef>(n.ref), kCFNumberSInt64Type, &out));
    QCOMPARE(out, int64_t(-7));
}

// isReal chooses whether the source number is stored as Float64 (from real) or SInt64 (from
// integer); asked is the target type, fits whether the conversion must succeed, and expected the
// value read back as a double. A conversion fails when the value is out of range or has a
// fraction: 128 exceeds the sint8 maximum of 127, 2.5 is not whole while -3.0 is, 1e19 exceeds the
// int64 maximum of about 9.22e18, and 1e300 exceeds the largest float.
void TestCoreFoundation::numberValueFits_data()
{
    QTest::addColumn<bool>("isReal");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("real");
    QTest::addColumn<int>("asked");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<double>("expected");
    QTest::newRow("127 as sint8") << false << qint64(127) << 0.0 << 1 << true << 127.0;
    QTest::newRow("128 as sint8") << false << qint64(128) << 0.0 << 1 << false << 0.0;
    QTest::newRow("-32769 as sint16") << false << qint64(-32769) << 0.0 << 2 << false << 0.0;
    QTest::newRow("int32 max as sint32") << false << qint64(2147483647) << 0.0 << 3 << true << 2147483647.0;
    QTest::newRow("2^31 as sint32") << false << qint64(2147483648LL) << 0.0 << 3 << false << 0.0;
    // -2^63 is exactly representable as a double, so this conversion succeeds with no rounding.
    QTest::newRow("int64 min as double") << false << std::numeric_limits<qint64>::min() << 0.0 << 6 << true
                                         << -9223372036854775808.0;
    QTest::newRow("2.5 as sint32") << true << qint64(0) << 2.5 << 3 << false << 0.0;
    QTest::newRow("-3.0 as sint32") << true << qint64(0) << -3.0 << 3 << true << -3.0;
    QTest::newRow("1e19 as sint64") << true << qint64(0) << 1e19 << 4 << false << 0.0;
    QTest::newRow("nan as sint64") << true << qint64(0) << std::numeric_limits<double>::quiet_NaN() << 4 << false
                                   << 0.0;
    QTest::newRow("1e300 as float32") << true << qint64(0) << 1e300 << 5 << false << 0.0;
    QTest::newRow("0.5 as float32") << true << qint64(0) << 0.5 << 5 << true << 0.5;
}

// The output buffer is prefilled with 0xAB so the test can tell which bytes the call wrote.
void TestCoreFoundation::numberValueFits()
{
    QFETCH(bool, isReal);
    QFETCH(qint64, integer);
    QFETCH(double, real);
    QFETCH(int, asked);
    QFETCH(bool, fits);
    QFETCH(double, expected);
    Owned n(isReal ? CFNumberCreate(nullptr, kCFNumberFloat64Type, &real) : number64(integer));
    alignas(8) unsigned char out[8];
    std::memset(out, 0xAB, sizeof out);
    QCOMPARE(bool(CFNumberGetValue(static_cast<CFNumberRef>(n.ref), asked, out)), fits);
    if (!fits) {
        QCOMPARE(out[0], (unsigned char)0xAB); // nothing written
        return;
    }
    double got = 0;
    switch (asked) {
    // out[1] after an int8_t and out[4] after an int32_t must still be 0xAB, showing only the
    // asked width was written.
    case 1: { int8_t v; std::memcpy(&v, out, sizeof v); got = v; QCOMPARE(out[1], (unsigned char)0xAB); break; }
    case 2: { int16_t v; std::memcpy(&v, out, sizeof v); got = v; break; }
    case 3: { int32_t v; std::memcpy(&v, out, sizeof v); got = v; QCOMPARE(out[4], (unsigned char)0xAB); break; }
    case 5: { float v; std::memcpy(&v, out, sizeof v); got = v; break; }
    default: { double v; std::memcpy(&v, out, sizeof v); got = v; break; }
    }
    QCOMPARE(got, expected);
}

// A thousand releases of each boolean constant must not free them; both must still be readable
// afterwards as SInt8 numbers 1 and 0.
void TestCoreFoundation::booleansAreImmortalNumbers()
{
    for (int i = 0; i < 1000; ++i) {
        CFRelease(kCFBooleanTrue);
        CFRelease(kCFBooleanFalse);
    }
    uint8_t byte = 7;
    QVERIFY(CFNumberGetValue(reinterpret_cast<CFNumberRef>(kCFBooleanTrue), kCFNumberSInt8Type, &byte));
    QCOMPARE(byte, uint8_t(1));
    QVERIFY(CFNumberGetValue(reinterpret_cast<CFNumberRef>(kCFBooleanFalse), kCFNumberSInt8Type, &byte));
    QCOMPARE(byte, uint8_t(0));
    // A dictionary releasing what it holds leaves the constants alone too.
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned key(str("flag"));
    CFDictionarySetValue(d, key.ref, kCFBooleanTrue);
    CFRelease(d);
    QCOMPARE(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
}

// length counts UTF-16 units, not bytes or characters: "Grüße" is 7 bytes but 5 units, and the
// emoji lies outside the Basic Multilingual Plane so it takes a surrogate pair, making "a😀" 3
// units. In the repaired rows each bad byte run becomes one replacement unit, so the truncated
// sequence after "x" yields two and the length is 3.
void TestCoreFoundation::stringsCountUtf16_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("back");
    QTest::newRow("ascii") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("empty") << QByteArray("") << 0 << QByteArray("");
    QTest::newRow("two-byte") << QByteArray("Grüße") << 5 << QByteArray("Grüße");
    QTest::newRow("astral is two units") << QByteArray("a😀") << 3 << QByteArray("a😀");
    QTest::newRow("invalid utf-8 repaired") << QByteArray("a\xff" "b") << 3 << QByteArray("a\xef\xbf\xbd" "b");
    QTest::newRow("truncated sequence repaired")
        << QByteArray("x\xe6\x97") << 3 << QByteArray("x\xef\xbf\xbd\xef\xbf\xbd");
}

// Checks both the unit count and the UTF-8 produced back from the created string.
void TestCoreFoundation::stringsCountUtf16()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, length);
    QFETCH(QByteArray, back);
    Owned s(str(utf8));
    QCOMPARE(CFStringGetLength(static_cast<CFStringRef>(s.ref)), CFIndex(length));
    QCOMPARE(utf8Of(s.ref), back);
}

// Converts the whole string into buffers of 0 to 6 bytes; conversion never splits a character, so
// it reports how many units and bytes fit whole. Example: with 4 bytes only "a" fits, because the
// emoji needs 4 more bytes, giving 1 unit and 1 byte.
void TestCoreFoundation::stringBytesStopAtWholeCharacters()
{
    Owned s(str("a😀b")); // 1 + 4 + 1 bytes, 1 + 2 + 1 units
    const auto string = static_cast<CFStringRef>(s.ref);
    UInt8 buffer[8];
    for (CFIndex size = 0; size <= 6; ++size) {
        std::memset(buffer, 0xCC, sizeof buffer);
        CFIndex used = -1;
        const CFIndex converted =
            CFStringGetBytes(string, CFRange{0, 4}, kCFStringEncodingUTF8, 0, false, buffer, size, &used);
        // Capacity 0 fits nothing, 1 to 4 fit "a", 5 adds the emoji's two units and 4 bytes (3
        // units, 5 bytes), and 6 adds "b" (4 units, 6 bytes).
        const CFIndex expectedUnits = size < 1 ? 0 : size < 5 ? 1 : size < 6 ? 3 : 4;
        const CFIndex expectedBytes = size < 1 ? 0 : size < 5 ? 1 : size < 6 ? 5 : 6;
        QCOMPARE(converted, expectedUnits);
        QCOMPARE(used, expectedBytes);
        // Bytes past the given capacity must stay 0xCC, so the call never writes beyond maxBufLen.
        for (CFIndex i = size; i < CFIndex(sizeof buffer); ++i)
            QCOMPARE(buffer[i], UInt8(0xCC));
    }
    // A range that splits the pair: the lone half is not UTF-8, the loss byte stands in.
    CFIndex used = 0;
    // Range {0, 2} covers "a" and the first half of the emoji's pair; both units are consumed and
    // the half becomes the single '?'.
    QCOMPARE(CFStringGetBytes(string, CFRange{0, 2}, kCFStringEncodingUTF8, '?', false, buffer, 8, &used), CFIndex(2));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), int(used)), QByteArray("a?"));
    // Without a loss byte conversion stops there; ASCII cannot hold the emoji either.
    QCOMPARE(CFStringGetBytes(string, CFRange{0, 2}, kCFStringEncodingUTF8, 0, false, buffer, 8, &used), CFIndex(1));
    // The whole pair turns into a single '?' yet both of its units count, so 4 units yield the 3
    // bytes "a?b".
    QCOMPARE(CFStringGetBytes(string, CFRange{0, 4}, kCFStringEncodingASCII, '?', false, buffer, 8, &used), CFIndex(4));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buffer), int(used)), QByteArray("a?b"));
    // A range outside the string converts nothing.
    QCOMPARE(CFStringGetBytes(string, CFRange{2, 3}, kCFStringEncodingUTF8, '?', false, buffer, 8, &used), CFIndex(0));
}

// Keys are inserted from key-19999 down to key-0, so insertion order is the reverse of their
// sorted order; GetKeysAndValues must return insertion order, and replacing a key's value keeps
// its position and the count.
void TestCoreFoundation::dictionaryKeepsOrderAndReplaces()
{
    // Sync batches hold thousands of records: this is quadratic with a linear lookup.
    const int count = 20000;
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned owner(d);
    for (int i = count - 1; i >= 0; --i) {
        Owned key(str("key-" + QByteArray::number(i)));
        Owned value(number64(i));
        // The key and value are released at the end of each pass; later lookups succeed only
        // because the dictionary retained them.
        CFDictionarySetValue(d, key.ref, value.ref);
    }
    QCOMPARE(CFDictionaryGetCount(d), CFIndex(count));
    // Steps of 997 from 0 probe 21 keys, from key-0 to key-19940.
    for (int i = 0; i < count; i += 997) {
        Owned probe(str("key-" + QByteArray::number(i))); // an equal, not the same, key
        int64_t value = -1;
        QVERIFY(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, probe.ref)), kCFNumberSInt64Type,
                                 &value));
        QCOMPARE(value, int64_t(i));
    }
    Owned again(str("key-" + QByteArray::number(count - 1)));
    Owned replacement(str("replaced"));
    CFDictionarySetValue(d, again.ref, replacement.ref);
    QCOMPARE(CFDictionaryGetCount(d), CFIndex(count));
    // Each vector must have room for all count entries, since the call fills both arrays
    // completely.
    std::vector<const void*> keys(count), values(count);
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    QCOMPARE(utf8Of(keys[0]), QByteArray("key-" + QByteArray::number(count - 1))); // replaced in place
    QCOMPARE(utf8Of(values[0]), QByteArray("replaced"));
    QCOMPARE(utf8Of(keys[count - 1]), QByteArray("key-0"));
    Owned absent(str("absent"));
    QVERIFY(!CFDictionaryGetValue(d, absent.ref));
}

// Keys match by value across number kinds: SInt32 5 and Float64 5.0 are one key, so the second set
// replaces the first and SInt64 5 then finds "b". Two data objects with equal bytes are likewise
// one key, while the data key stays distinct from the number key, giving a count of 2.
void TestCoreFoundation::dictionaryComparesKeysByValue()
{
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned owner(d);
    int32_t five32 = 5;
    double five = 5.0;
    Owned k1(CFNumberCreate(nullptr, kCFNumberSInt32Type, &five32));
    Owned k2(CFNumberCreate(nullptr, kCFNumberFloat64Type, &five));
    Owned k3(number64(5));
    Owned a(str("a")), b(str("b"));
    CFDictionarySetValue(d, k1.ref, a.ref);
    CFDictionarySetValue(d, k2.ref, b.ref);
    QCOMPARE(CFDictionaryGetCount(d), CFIndex(1));
    QCOMPARE(utf8Of(CFDictionaryGetValue(d, k3.ref)), QByteArray("b"));
    const QByteArray bytes("\x01\x02", 2);
    Owned d1(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()), 2));
    Owned d2(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()), 2));
    CFDictionarySetValue(d, d1.ref, a.ref);
    QCOMPARE(utf8Of(CFDictionaryGetValue(d, d2.ref)), QByteArray("a"));
    QCOMPARE(CFDictionaryGetCount(d), CFIndex(2));
}

// Appending null is ignored, leaving one element, and any index outside 0..count-1, including -1
// and the largest CFIndex, returns null.
void TestCoreFoundation::arrayIndexOutOfRange()
{
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned owner(a);
    Owned one(str("one"));
    CFArrayAppendValue(a, one.ref);
    CFArrayAppendValue(a, nullptr);
    QCOMPARE(CFArrayGetCount(a), CFIndex(1));
    QCOMPARE(CFArrayGetValueAtIndex(a, 0), one.ref);
    QVERIFY(!CFArrayGetValueAtIndex(a, 1));
    QVERIFY(!CFArrayGetValueAtIndex(a, -1));
    QVERIFY(!CFArrayGetValueAtIndex(a, std::numeric_limits<CFIndex>::max()));
}

// Each new array is appended to the previous one and its own reference released at once, so every
// level is owned only by its parent and releasing root frees the whole 200000-level chain.
void TestCoreFoundation::deepTreeReleases()
{
    // Built through the interface, not parsed: releasing it must not recurse, and it is too deep
    // to serialise.
    CFMutableArrayRef root = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableArrayRef last = root;
    for (int i = 0; i < 200000; ++i) {
        CFMutableArrayRef next = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        CFArrayAppendValue(last, next);
        CFRelease(next);
        last = next;
    }
    // Writing must fail for the over-deep tree rather than exhaust the stack.
    QVERIFY(!CFPropertyListCreateData(nullptr, root, kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
    CFRelease(root);
}

void TestCoreFoundation::propertyListRoundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("xml") << int(kCFPropertyListXMLFormat_v1_0);
    QTest::newRow("binary") << int(kCFPropertyListBinaryFormat_v1_0);
}

// Builds one dictionary holding a string, int64 minimum, real, date, boolean, array and data,
// writes it in the row's format, parses it back and checks that format, count, key order and each
// value survive. Keys are inserted text first and data last, so keys[0] and keys[6] show insertion
// order is kept.
void TestCoreFoundation::propertyListRoundTrip()
{
    QFETCH(int, format);
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned owner(d);
    Owned kMin(str("min")), kText(str("text")), kReal(str("real")), kDate(str("date")), kFlag(str("flag"));
    Owned kList(str("list")), kData(str("data"));
    Owned vMin(number64(std::numeric_limits<int64_t>::min()));
    Owned vText(str("Grüße 😀"));
    double r = -0.1;
    Owned vReal(CFNumberCreate(nullptr, kCFNumberFloat64Type, &r));
    // The date has a quarter second fraction, so the two formats give different results below.
    Owned vDate(CFDateCreate(nullptr, -1e9 - 0.25));
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned listOwner(list);
    Owned minusFive(number64(-5));
    CFArrayAppendValue(list, minusFive.ref);
    // The length is given explicitly because the first byte is zero.
    Owned vData(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("\0\1\2"), 3));
    CFDictionarySetValue(d, kText.ref, vText.ref);
    CFDictionarySetValue(d, kMin.ref, vMin.ref);
    CFDictionarySetValue(d, kReal.ref, vReal.ref);
    CFDictionarySetValue(d, kDate.ref, vDate.ref);
    CFDictionarySetValue(d, kFlag.ref, kCFBooleanFalse);
    CFDictionarySetValue(d, kList.ref, list);
    CFDictionarySetValue(d, kData.ref, vData.ref);

    // Options 0 and a null error pointer; a null result fails the test at the next check.
    Owned bytes(CFPropertyListCreateData(nullptr, d, format, 0, nullptr));
    QVERIFY(bytes.ref);
    CFPropertyListFormat parsedFormat = 0;
    Owned back(parse(bytesOf(bytes.ref), &parsedFormat));
    QVERIFY(back.ref);
    QCOMPARE(int(parsedFormat), format);
    const auto parsed = static_cast<CFDictionaryRef>(back.ref);
    QCOMPARE(CFDictionaryGetCount(parsed), CFIndex(7));
    std::vector<const void*> keys(7);
    CFDictionaryGetKeysAndValues(parsed, keys.data(), nullptr);
    QCOMPARE(utf8Of(keys[0]), QByteArray("text"));
    QCOMPARE(utf8Of(keys[6]), QByteArray("data"));
    QCOMPARE(utf8Of(CFDictionaryGetValue(parsed, kText.ref)), QByteArray("Grüße 😀"));
    int64_t min = 0;
    const auto parsedMin = static_cast<CFNumberRef>(CFDictionaryGetValue(parsed, kMin.ref));
    QVERIFY(CFNumberGetValue(parsedMin, kCFNumberSInt64Type, &min));
    QCOMPARE(min, std::numeric_limits<int64_t>::min());
    // The parsed minimum must keep its SInt64 kind, and the real its Float64 kind with -0.1 exact.
    QCOMPARE(CFNumberGetType(parsedMin), CFNumberType(kCFNumberSInt64Type));
    const auto parsedReal = static_cast<CFNumberRef>(CFDictionaryGetValue(parsed, kReal.ref));
    QCOMPARE(CFNumberGetType(parsedReal), CFNumberType(kCFNumberFloat64Type));
    double real = 0;
    QVERIFY(CFNumberGetValue(parsedReal, kCFNumberFloat64Type, &real));
    QCOMPARE(real, -0.1);
    const double date = CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(parsed, kDate.ref)));
    // XML carries whole seconds; binary the exact double.
    QCOMPARE(date, format == kCFPropertyListXMLFormat_v1_0 ? -1e9 : -1e9 - 0.25);
    // The parsed boolean must be the same constant pointer, not a new object.
    QCOMPARE(CFDictionaryGetValue(parsed, kFlag.ref), static_cast<const void*>(kCFBooleanFalse));
    const auto parsedList = static_cast<CFArrayRef>(CFDictionaryGetValue(parsed, kList.ref));
    QCOMPARE(CFArrayGetCount(parsedList), CFIndex(1));
    int32_t five = 0;
    // The array element -5 must also convert to an SInt32.
    QVERIFY(CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(parsedList, 0)), kCFNumberSInt32Type,
                             &five));
    QCOMPARE(five, -5);
    QCOMPARE(bytesOf(CFDictionaryGetValue(parsed, kData.ref)), QByteArray("\0\1\2", 3));
}

// Writing must refuse values that a property list cannot hold: a dictionary with a number key in
// both formats, and an array holding a time zone. The last check requires that none of the four
// refusals stored an error object.
void TestCoreFoundation::propertyListRefusesNonPlistValues()
{
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    Owned owner(d);
    Owned numberKey(number64(1));
    Owned value(str("v"));
    CFDictionarySetValue(d, numberKey.ref, value.ref);
    CFErrorRef error = nullptr;
    QVERIFY(!CFPropertyListCreateData(nullptr, d, kCFPropertyListXMLFormat_v1_0, 0, &error));
    QVERIFY(!CFPropertyListCreateData(nullptr, d, kCFPropertyListBinaryFormat_v1_0, 0, &error));

    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    Owned arrayOwner(a);
    Owned zone(CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 3600));
    CFArrayAppendValue(a, zone.ref);
    QVERIFY(!CFPropertyListCreateData(nullptr, a, kCFPropertyListXMLFormat_v1_0, 0, &error));
    QVERIFY(!CFPropertyListCreateData(nullptr, value.ref, 1, 0, &error)); // OpenStep is not written
    QVERIFY(!error);
}

// libplist writes a binary property list holding an array with UID 42; parsing it back must turn
// the UID into a dictionary whose "CF$UID" key holds the number 42.
void TestCoreFoundation::uidReadsAsDictionary()
{
    plist_t root = plist_new_array();
    plist_array_append_item(root, plist_new_uid(42));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    plist_free(root);
    QVERIFY(bin);
    // The bytes are copied into the QByteArray before the libplist buffer is freed.
    const QByteArray bytes(bin, int(length));
    plist_to_bin_free(bin);
    Owned back(parse(bytes));
    QVERIFY(back.ref);
    const auto uid = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back.ref), 0));
    QCOMPARE(CFGetTypeID(uid), CFDictionaryGetTypeID());
    Owned key(str("CF$UID"));
    int64_t value = 0;
    QVERIFY(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(uid, key.ref)), kCFNumberSInt64Type, &value));
    QCOMPARE(value, int64_t(42));
}

// bytes is a candidate property list and parses says whether parse must return a value. The rows
// include empty, garbage, truncated and corrupt-trailer input, and nesting where 512 levels must
// parse and 513 must be refused in both formats.
void TestCoreFoundation::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");
    const QByteArray good = plistbytes::nestedBinaryArrays(3);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("exactly bplist00") << QByteArray("bplist00") << false;
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a property list \xff") << false;
    QTest::newRow("truncated binary") << good.left(good.size() - 5) << false;
    QTest::newRow("truncated xml") << plistbytes::nestedXmlArrays(3).left(40) << false;
    // The final 8 bytes of the trailer are replaced, so per the row's name the trailer points
    // outside the file.
    QTest::newRow("binary trailer pointing outside")
        << good.left(good.size() - 8) + QByteArray::fromHex("00000000ffffffff") << false;
    QTest::newRow("xml 512 deep") << plistbytes::nestedXmlArrays(512) << true;
    QTest::newRow("xml 513 deep") << plistbytes::nestedXmlArrays(513) << false;
    QTest::newRow("binary 512 deep") << plistbytes::nestedBinaryArrays(512) << true;
    QTest::newRow("binary 513 deep") << plistbytes::nestedBinaryArrays(513) << false;
    // Inputs far past the limit must be refused rather than overflow the stack while parsing.
    QTest::newRow("xml 200000 deep") << plistbytes::nestedXmlArrays(200000) << false;
    QTest::newRow("binary 100000 deep") << plistbytes::nestedBinaryArrays(100000) << false;
    // The parser reads quoted attribute values, so "/>" inside one does not close the element.
    QTest::newRow("xml 100000 deep behind quoted attributes")
        << plistbytes::nestedXmlArrays(100000, "<array x=\"/>\">") << false;
    // Each level's opening text adds stray end tags; the row expects refusal, so those tags must
    // not be counted as closing arrays that keep the depth under the limit.
    QTest::newRow("xml 100000 deep behind stray end tags")
        << plistbytes::nestedXmlArrays(100000, "<array><string>x</string></string></key>") << false;
    // Every level also carries "<array>" inside a comment and inside CDATA; the row still parses
    // at 512 levels, so that text does not count toward the depth.
    QTest::newRow("xml 512 deep with comments and cdata")
        << plistbytes::nestedXmlArrays(512, "<!-- <array> --><array><string><![CDATA[<array>]]></string>") << true;
}

// A non-null result must occur exactly for the rows marked as parsing.
void TestCoreFoundation::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    Owned list(parse(bytes));
    QCOMPARE(list.ref != nullptr, parses);
}

// absolute is seconds since 2001-01-01 00:00:00 UTC, offset the zone's seconds from GMT with 0
// meaning no zone, and fields the expected local calendar text. Example: 23 hours plus an offset
// of 15 hours is 38 hours after the reference, 2001-01-02 14:00:00; an offset of -5.5 hours from 0
// gives 2000-12-31 18:30:00.
void TestCoreFoundation::calendarFields_data()
{
    QTest::addColumn<double>("absolute");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("fields");
    QTest::newRow("reference date") << 0.0 << 0.0 << "2001-01-01 00:00:00";
    QTest::newRow("half second before") << -0.5 << 0.0 << "2000-12-31 23:59:59.5";
    QTest::newRow("1920 birthday") << absoluteOf(QDateTime(QDate(1920, 5, 17), QTime(8, 30), Qt::UTC)) << 0.0
                                   << "1920-05-17 08:30:00";
    // 1600 is divisible by 400, so February 29 exists there in the proleptic Gregorian calendar.
    QTest::newRow("1600 leap day")
        << absoluteOf(QDateTime(QDate(1600, 2, 29), QTime(23, 0), Qt::UTC)) << 0.0 << "1600-02-29 23:00:00";
    QTest::newRow("2080") << absoluteOf(QDateTime(QDate(2080, 2, 29), QTime(12, 0), Qt::UTC)) << 0.0
                          << "2080-02-29 12:00:00";
    QTest::newRow("offset zone crosses the day") << 3600.0 * 23 << 3600.0 * 15 << "2001-01-02 14:00:00";
    QTest::newRow("negative offset") << 0.0 << -3600.0 * 5.5 << "2000-12-31 18:30:00";
}

void TestCoreFoundation::calendarFields()
{
    QFETCH(double, absolute);
    QFETCH(double, offset);
    QFETCH(QString, fields);
    // An offset of 0 passes a null zone, so the rows without an offset show a null zone is read as
    // GMT.
    Owned zone(offset != 0 ? CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, offset) : nullptr);
    const auto tz = static_cast<CFTimeZoneRef>(zone.ref);
    const CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(absolute, tz);
    QString text = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", g.year, g.month, g.day, g.hour, g.minute,
                                     int(g.second));
    // A fractional second is appended without its leading zero: 59.5 adds ".5", since
    // QString::number(0.5) is "0.5".
    if (g.second != double(int(g.second)))
        text += QString::number(g.second - int(g.second)).mid(1);
    QCOMPARE(text, fields);
    // Converting the fields back with the same zone must give the exact starting absolute time.
    QCOMPARE(CFGregorianDateGetAbsoluteTime(g, tz), absolute);
}

// Each row names a zone, an instant and the local hour expected there, or -1 when the name must
// not resolve. Oslo moved from UTC+1 to UTC+2 at 01:00 UTC on 2014-03-30, so 00:59:59 UTC reads as
// hour 1 and 01:00 UTC as hour 3. PST is UTC-8, making 12:00 UTC hour 4, and CEST is UTC+2.
void TestCoreFoundation::timeZones_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<int>("expectedHour"); // -1: no zone
    const QDateTime beforeSpring(QDate(2014, 3, 30), QTime(0, 59, 59), Qt::UTC);
    const QDateTime afterSpring(QDate(2014, 3, 30), QTime(1, 0, 0), Qt::UTC);
    const QDateTime winter(QDate(2014, 1, 15), QTime(12, 0), Qt::UTC);
    QTest::newRow("oslo before the change") << "Europe/Oslo" << beforeSpring << 1;
    QTest::newRow("oslo after the change") << "Europe/Oslo" << afterSpring << 3;
    QTest::newRow("GMT") << "GMT" << winter << 12;
    QTest::newRow("UTC") << "UTC" << winter << 12;
    QTest::newRow("abbreviation PST") << "PST" << winter << 4;
    QTest::newRow("abbreviation CEST in summer") << "CEST" << afterSpring << 3;
    QTest::newRow("unknown name") << "Mars/Olympus_Mons" << winter << -1;
}

void TestCoreFoundation::timeZones()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, instant);
    QFETCH(int, expectedHour);
    Owned s(str(name.toUtf8()));
    // The final true allows abbreviations such as PST and CEST to be resolved as well as region
    // names.
    Owned zone(CFTimeZoneCreateWithName(nullptr, static_cast<CFStringRef>(s.ref), true));
    QCOMPARE(zone.ref != nullptr, expectedHour >= 0);
    if (!zone.ref)
        return;
    // Only reached when the name resolved; the instant is converted to absolute time and split
    // into fields in that zone.
    const CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(absoluteOf(instant), static_cast<CFTimeZoneRef>(zone.ref));
    QCOMPARE(int(g.hour), expectedHour);
}

QTEST_GUILESS_MAIN(TestCoreFoundation)
#include "test_corefoundation.moc"
