/*
 * Checks the CFType wrapper over CoreFoundation values: conversions between kinds, reads of the
 * wrong kind, dates across time zones, reference ownership and property-list bytes. edgeCases runs
 * one std::function per data row, so unrelated checks share a single comparison of result text
 * with expected text. Dates are built straight from CF absolute times with dateAt and read back
 * with absoluteOf, so checks see the exact stored seconds. initTestCase runs mobiledevice_load_cf
 * before any value is made.
 */
#include "CFType.h"
#include "MobileDeviceLibraries.h"
#include "PlistBytes.h"
#include "TestEnvironment.h"

#include <QTest>

#include <functional>
#include <limits>

using Check = std::function<QString()>;
// Registered so QTest data rows can carry a callable.
Q_DECLARE_METATYPE(Check)

namespace {

// Some expected fields depend on the local zone, and the suite may run with TZ set to Europe/Oslo.
bool underOslo()
{
    return qgetenv("TZ") == "Europe/Oslo";
}

QString fields(const QDateTime& dt)
{
    // Date and time to the millisecond in the value's own zone, or "invalid".
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("invalid");
}

CFType dateAt(double absolute)
{
    return CFType(HC_CF_FUNCTION(CFDateCreate)(nullptr, absolute), true);
}

double absoluteOf(const CFType& date)
{
    return HC_CF_FUNCTION(CFDateGetAbsoluteTime)(static_cast<CFDateRef>(date.ref()));
}

// 978307200 is the Unix time of the CF reference date, 2001-01-01 00:00:00 UTC, as the -0.5 check
// in calendarBothWays shows. Subtracting it turns Unix seconds into CF absolute time.
CFType utcDate(const QDate& d, const QTime& t)
{
    return dateAt(double(QDateTime(d, t, Qt::UTC).toSecsSinceEpoch() - 978307200));
}

} // namespace

class TestCFType : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edgeCases_data();
    void edgeCases();
    void zones_data();
    void zones();
    void wallClockInSpringGap();
    void calendarBothWays_data();
    void calendarBothWays();
    void ownership();
    void plistBytesRoundTrip_data();
    void plistBytesRoundTrip();
    void badInput_data();
    void badInput();
};

void TestCFType::initTestCase()
{
    QString error;
    QVERIFY2(mobiledevice_load_cf(error), qPrintable(error));
}

void TestCFType::edgeCases_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("toString of a number is empty")
        << Check([] { return "[" + CFType::fromInt(42).toString() + "]"; }) << "[]";
    QTest::newRow("display of that number is its digits")
        << Check([] { return CFType::fromInt(42).toDisplayString(); }) << "42";
    QTest::newRow("64-bit display keeps every digit")
        << Check([] { return CFType::fromLongLong(1234567890123456789LL).toDisplayString(); }) << "1234567890123456789";
    // 3.14159265 kept to six significant digits is 3.14159.
    QTest::newRow("double display has 6 significant digits")
        << Check([] { return CFType::fromDouble(3.14159265).toDisplayString(); }) << "3.14159";
    QTest::newRow("toInt of a string gives the default")
        << Check([] { return QString::number(CFType::fromString("12").toInt(-3)); }) << "-3";
    QTest::newRow("fromIndex(-1) reads back as -1") << Check([] {
        const CFType n = CFType::fromIndex(-1);
        return QString::number(n.toLongLong(0)) + " type " +
               QString::number(HC_CF_FUNCTION(CFNumberGetType)(static_cast<CFNumberRef>(n.ref())));
    }) << "-1 type 4";
    // 2.5 has a fraction, 2^40 overflows an int and 1e300 overflows a long long, so each read
    // gives the default 7.
    QTest::newRow("lossy conversions give the default") << Check([] {
        return QString::number(CFType::fromDouble(2.5).toInt(7)) + " " +
               QString::number(CFType::fromLongLong(1LL << 40).toInt(7)) + " " +
               QString::number(CFType::fromDouble(1e300).toLongLong(7));
    }) << "7 7 7";
    QTest::newRow("exact conversions across kinds") << Check([] {
        return QString::number(CFType::fromDouble(-3.0).toInt(7)) + " " +
               QString::number(CFType::fromInt8(-8).toDouble(0)) + " " + CFType::fromFloat(0.5f).toDisplayString();
    }) << "-3 -8 0.5";
    // Booleans display as 1 and 0. toBool reads only booleans, so the number 1 gives the default
    // false.
    QTest::newRow("booleans") << Check([] {
        return CFType::fromBool(true).toDisplayString() + CFType::fromBool(false).toDisplayString() +
               (CFType::fromBool(true).toBool(false) ? "t" : "f") + (CFType::fromInt(1).toBool(false) ? "t" : "f");
    }) << "10tf";
    QTest::newRow("setValue on an array changes nothing") << Check([] {
        CFType a = CFType::newArray();
        a.setValue(CFType::fromString("k"), CFType::fromInt(1));
        return QString::number(a.arrayCount()) + QString::number(a.dictionaryCount());
    }) << "00";
    QTest::newRow("append on a dictionary changes nothing") << Check([] {
        CFType d = CFType::newDictionary();
        d.append(CFType::fromInt(1));
        return QString::number(d.dictionaryCount()) + QString::number(d.arrayCount());
    }) << "00";
    // The 999 ms are cut, not rounded up to the next second.
    QTest::newRow("milliseconds are dropped") << Check([] {
        const QDateTime in(QDate(2014, 3, 5), QTime(10, 20, 30, 999));
        return fields(CFType::fromDateTime(in).toDateTime());
    }) << "2014-03-05 10:20:30.000";
    QTest::newRow("unparsable bytes give a null reference")
        << Check([] { return CFType::fromPlistData("neither xml nor binary").ref() ? "value" : "null"; }) << "null";
    QTest::newRow("a missing file gives an empty value")
        << Check([] { return CFType::fromPlistFile("/nonexistent/file.plist").ref() ? "value" : "null"; }) << "null";
    // Expected 1 1 2 2: the copy keeps its one key with 1, while the original grows to two keys
    // and holds 2.
    QTest::newRow("deepCopy is independent of later changes") << Check([] {
        CFType d = CFType::newDictionary();
        d.setValue(CFType::fromString("a"), CFType::fromInt(1));
        const CFType copy = CFType::deepCopy(d);
        d.setValue(CFType::fromString("a"), CFType::fromInt(2));
        d.setValue(CFType::fromString("b"), CFType::fromInt(3));
        return QString::number(copy.dictionaryCount()) + " " + CFType::value(copy, "a").toDisplayString() + " " +
               QString::number(d.dictionaryCount()) + " " + CFType::value(d, "a").toDisplayString();
    }) << "1 1 2 2";
    QTest::newRow("deepCopy keeps a date's fraction")
        << Check([] { return QString::number(absoluteOf(CFType::deepCopy(dateAt(-0.5)))); }) << "-0.5";
    // The emoji takes two UTF-16 units, so a, the emoji and é count 4.
    QTest::newRow("strings count UTF-16 units") << Check([] {
        const CFType s = CFType::fromString(QString::fromUtf8("a😀é"));
        return QString::number(s.stringLength()) + " " + s.toString();
    }) << QString::fromUtf8("4 a😀é");
    // The XML and binary strings each hold one bad byte between a and b. Each comes back as a,
    // U+FFFD, b, with length 3.
    QTest::newRow("invalid UTF-8 in a parsed string is repaired") << Check([] {
        const CFType xml = CFType::fromPlistData("<plist><string>a\xff"
                                                 "b</string></plist>");
        const CFType bin = CFType::fromPlistData(plistbytes::binaryStringWithBadByte());
        return QString::number(xml.stringLength()) + xml.toString() + QString::number(bin.stringLength()) +
               bin.toString();
    }) << QString::fromUtf8("3a\uFFFDb3a\uFFFDb");
    QTest::newRow("empty string is still a string") << Check([] {
        const CFType s = CFType::fromString(QString());
        return QString(s.isString() ? "string" : "none") + "[" + s.toString() + "]";
    }) << "string[]";
    // Data displays as its bytes read as UTF-8, and an empty byte array reads back as a null
    // QByteArray.
    QTest::newRow("data") << Check([] {
        const CFType d = CFType::fromByteArray("h\xc3\xa9");
        return QString::number(d.dataLength()) + " " + d.toDisplayString() + " " +
               (CFType::fromByteArray(QByteArray()).toByteArray().isNull() ? "null" : "bytes");
    }) << QString::fromUtf8("3 hé null");
    // Display uses the GMT fields: 10:20:30 UTC shows 10:20:30 in any local zone.
    QTest::newRow("date display") << Check([] {
        return utcDate(QDate(2014, 3, 5), QTime(10, 20, 30)).toDisplayString();
    }) << "Wed Mar 5 10:20:30 2014";
    QTest::newRow("array index out of range is empty") << Check([] {
        CFType a = CFType::newArray();
        a.append(CFType::fromInt(1));
        return QString(CFType::arrayValue(a, 1).ref() ? "v" : "-") + (CFType::arrayValue(a, -1).ref() ? "v" : "-") +
               (CFType::arrayValue(a, 0).ref() ? "v" : "-");
    }) << "--v";
    // A default CFType reports the CFNull type id, yet none of the kind tests hold.
    QTest::newRow("an empty value is none of the kinds") << Check([] {
        const CFType none;
        const bool anyKind = none.isNumber() || none.isBoolean() || none.isString() || none.isData() || none.isDate() ||
                             none.isDictionary() || none.isArray();
        return QString(anyKind ? "kind" : "none") + (none.typeId() == HC_CF_FUNCTION(CFNullGetTypeID)() ? " null" : "");
    }) << "none null";
    // Each probe of the wrong kind gives zero or nothing, so the five counts read 00000 and no
    // text is added.
    QTest::newRow("wrong kinds read as neutral") << Check([] {
        const CFType s = CFType::fromString("x");
        return QString::number(s.dictionaryCount()) + QString::number(s.arrayCount()) +
               QString::number(s.dataLength()) + (s.toDateTime().isValid() ? "date" : "") +
               QString::number(s.dictionaryKeys().size()) + (CFType::value(s, "k").ref() ? "v" : "") +
               QString::number(CFType::fromInt(1).stringLength());
    }) << "00000";
    // An integer key cannot be written to a property list, so both serialisers give nothing.
    QTest::newRow("a non-string key does not serialise") << Check([] {
        CFType d = CFType::newDictionary();
        d.setValue(CFType::fromInt(1), CFType::fromInt(2));
        return QString(CFType::toPlistData(d, 100).ref() ? "data" : "null") +
               (d.toPlistBytes(200).isEmpty() ? " empty" : "");
    }) << "null empty";
}

void TestCFType::edgeCases()
{
    QFETCH(Check, check);
    QFETCH(QString, expected);
    QCOMPARE(check(), expected);
}

void TestCFType::zones_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("expected");
    // Oslo moves from +1 to +2 at 01:00 UTC on 2014-03-30, so one second apart reads 01:59:59,
    // then 03:00:00. On 2014-10-26 it moves back at 01:00 UTC, so 00:30 and 01:30 UTC both read
    // 02:30. PST is -8 h, so 12:00 UTC reads 04:00.
    QTest::newRow("oslo before spring change")
        << "Europe/Oslo" << QDateTime(QDate(2014, 3, 30), QTime(0, 59, 59), Qt::UTC) << "2014-03-30 01:59:59.000";
    QTest::newRow("oslo after spring change")
        << "Europe/Oslo" << QDateTime(QDate(2014, 3, 30), QTime(1, 0), Qt::UTC) << "2014-03-30 03:00:00.000";
    QTest::newRow("oslo before autumn change")
        << "Europe/Oslo" << QDateTime(QDate(2014, 10, 26), QTime(0, 30), Qt::UTC) << "2014-10-26 02:30:00.000";
    QTest::newRow("oslo after autumn change")
        << "Europe/Oslo" << QDateTime(QDate(2014, 10, 26), QTime(1, 30), Qt::UTC) << "2014-10-26 02:30:00.000";
    QTest::newRow("abbreviation") << "PST" << QDateTime(QDate(2014, 1, 10), QTime(12, 0), Qt::UTC)
                                  << "2014-01-10 04:00:00.000";
    QTest::newRow("unknown name reads as GMT")
        << "Nowhere/Atlantis" << QDateTime(QDate(2014, 1, 10), QTime(12, 0), Qt::UTC) << "2014-01-10 12:00:00.000";
    QTest::newRow("empty name reads as GMT")
        << "" << QDateTime(QDate(2014, 1, 10), QTime(12, 0), Qt::UTC) << "2014-01-10 12:00:00.000";
}

void TestCFType::zones()
{
    QFETCH(QString, zone);
    QFETCH(QDateTime, instant);
    QFETCH(QString, expected);
    const CFType date = utcDate(instant.date(), instant.time());
    QCOMPARE(fields(date.toDateTimeInZone(zone)), expected);
    // A number has no date in any zone.
    QVERIFY(!CFType::fromInt(1).toDateTimeInZone(zone).isValid());
}

void TestCFType::wallClockInSpringGap()
{
    // GMT fields 02:30 on the morning Europe/Oslo skips 02:00-03:00. Read as local time they fall
    // in the gap; they read one gap later rather than as no date.
    const CFType date = utcDate(QDate(2014, 3, 30), QTime(2, 30));
    const QDateTime read = date.toDateTime();
    QVERIFY(read.isValid());
    QCOMPARE(fields(read),
             underOslo() ? QStringLiteral("2014-03-30 03:30:00.000") : QStringLiteral("2014-03-30 02:30:00.000"));
    // Offsets beyond the ±14 h QTimeZone takes are plain arithmetic.
    const CFType noon = utcDate(QDate(2014, 1, 10), QTime(12, 0));
    // +15 h: 12:00 plus 15 h is 03:00 the next day; -5.5 h gives 06:30.
    QCOMPARE(fields(noon.toDateTimeUtcOffset(15 * 3600)), QStringLiteral("2014-01-11 03:00:00.000"));
    QCOMPARE(fields(noon.toDateTimeUtcOffset(-3600 * 5.5)), QStringLiteral("2014-01-10 06:30:00.000"));
}

void TestCFType::calendarBothWays_data()
{
    QTest::addColumn<QDateTime>("wall");
    QTest::addColumn<double>("absolute");
    QTest::addColumn<QString>("readBack");
    // 1920 is before libplist's 32-bit seconds reach (it would read as 1932).
    QTest::newRow("1920 birthday") << QDateTime(QDate(1920, 5, 17), QTime(8, 30)) << -2544363000.0
                                   << "1920-05-17 08:30:00.000";
    // 2080-02-29 12:00 is 28913.5 days after the reference date, which gives 2498126400 s.
    QTest::newRow("2080") << QDateTime(QDate(2080, 2, 29), QTime(12, 0)) << 2498126400.0 << "2080-02-29 12:00:00.000";
}

void TestCFType::calendarBothWays()
{
    QFETCH(QDateTime, wall);
    QFETCH(double, absolute);
    QFETCH(QString, readBack);
    const CFType date = CFType::fromDateTime(wall);
    QCOMPARE(absoluteOf(date), absolute);
    QCOMPARE(fields(date.toDateTime()), readBack);
    // Through a property list and back, both formats.
    QCOMPARE(absoluteOf(CFType::fromPlistData(date.toPlistBytes(100))), absolute);
    QCOMPARE(absoluteOf(CFType::fromPlistData(date.toPlistBytes(200))), absolute);

    // Half a second before the reference date is the previous day, not 00:00:00.5.
    const CFType half = dateAt(-0.5);
    const CFGregorianDate g = HC_CF_FUNCTION(CFAbsoluteTimeGetGregorianDate)(-0.5, nullptr);
    QCOMPARE(QString::asprintf("%d-%d-%d %d:%d:%g", g.year, g.month, g.day, g.hour, g.minute, g.second),
             QStringLiteral("2000-12-31 23:59:59.5"));
    QCOMPARE(HC_CF_FUNCTION(CFGregorianDateGetAbsoluteTime)(g, nullptr), -0.5);
    // toDateTime drops the half second toward the earlier time, so the result is 23:59:59 on the
    // previous day.
    QCOMPARE(fields(half.toDateTime()), QStringLiteral("2000-12-31 23:59:59.000"));
    QCOMPARE(absoluteOf(CFType::fromPlistData(half.toPlistBytes(200))), -0.5);
}

void TestCFType::ownership()
{
    // Children put in through the wrapper outlive the temporaries that made them.
    CFType dict = CFType::newDictionary();
    {
        CFType inner = CFType::newArray();
        inner.append(CFType::fromString("kept")).append(CFType::fromInt(9));
        dict.setValue(CFType::fromString("list"), inner);
    }
    const CFType copy = dict; // shares the value
    QCOMPARE(copy.ref(), dict.ref());
    CFType borrowedItem;
    CFType borrowedKey;
    {
        const CFType list = CFType::value(copy, "list");
        QCOMPARE(list.arrayCount(), 2);
        borrowedItem = CFType::arrayValue(list, 0);
        borrowedKey = dict.dictionaryKeys().value(0);
    }
    // Borrowed values keep their container: still readable with every other handle gone.
    dict = CFType();
    QCOMPARE(borrowedItem.toString(), QStringLiteral("kept"));
    QCOMPARE(borrowedKey.toString(), QStringLiteral("list"));
    // copy still holds the dictionary, so after dict is reset it has its one list entry.
    QCOMPARE(copy.dictionaryCount(), 1);

    // Replacing a key through the same key holder keeps one entry.
    CFType d = CFType::newDictionary();
    const CFType key = CFType::fromString("k");
    d.setValue(key, CFType::fromInt(1)).setValue(key, CFType::fromInt(2));
    QCOMPARE(d.dictionaryCount(), 1);
    QCOMPARE(CFType::dictionaryValue(d, key).toInt(), 2);
    // Putting a borrowed value into its own container does not tie a knot.
    d.setValue(CFType::fromString("again"), CFType::dictionaryValue(d, key));
    QCOMPARE(CFType::value(d, "again").toInt(), 2);
    // The shared constants are never released by their holders.
    for (int i = 0; i < 100; ++i)
        d.setValue(CFType::fromString("flag"), CFType::fromBool(i % 2));
    // The shared true still reads as true after the 100 swaps.
    QCOMPARE(CFType::fromBool(true).toBool(false), true);
}

void TestCFType::plistBytesRoundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("xml") << 100;
    QTest::newRow("binary") << 200;
}

void TestCFType::plistBytesRoundTrip()
{
    QFETCH(int, format);
    CFType root = CFType::newDictionary();
    CFType records = CFType::newArray();
    for (int i = 0; i < 3; ++i) {
        CFType record = CFType::newDictionary();
        // fromIndex(i - 1) gives ids -1, 0 and 1, and the -1 must survive both formats.
        record.setValue(CFType::fromString("id"), CFType::fromIndex(i - 1));
        record.setValue(CFType::fromString("name"), CFType::fromString(QString::fromUtf8("Åse %1").arg(i)));
        records.append(record);
    }
    root.setValue(CFType::fromString("records"), records);
    root.setValue(CFType::fromString("flag"), CFType::fromBool(true));
    const QByteArray bytes = root.toPlistBytes(format);
    // Format 200 writes bytes that begin with bplist00; format 100 writes an XML document.
    QVERIFY(bytes.startsWith(format == 200 ? "bplist00" : "<?xml"));
    const CFType back = CFType::fromPlistData(bytes);
    QCOMPARE(back.dictionaryCount(), 2);
    QCOMPARE(back.dictionaryKeys().value(0).toString(), QStringLiteral("records"));
    const CFType list = CFType::value(back, "records");
    QCOMPARE(list.arrayCount(), 3);
    QCOMPARE(CFType::value(CFType::arrayValue(list, 0), "id").toLongLong(99), -1LL);
    QCOMPARE(CFType::value(CFType::arrayValue(list, 2), "name").toString(), QString::fromUtf8("Åse 2"));
    QCOMPARE(CFType::value(back, "flag").toBool(false), true);

    // The same bytes are written to a file, so fromPlistFile must read back both keys.
    const QString path = testenv::home() + QStringLiteral("/round.plist");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QCOMPARE(CFType::fromPlistFile(path).dictionaryCount(), 2);
}

void TestCFType::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // Rows include the binary magic with no body and XML cut off inside a dict; each must still
    // fail.
    QTest::newRow("exactly bplist00") << QByteArray("bplist00");
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n garbage", 17);
    QTest::newRow("truncated xml") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
}

void TestCFType::badInput()
{
    QFETCH(QByteArray, bytes);
    const CFType value = CFType::fromPlistData(bytes);
    // Each input gives a null reference, which reads as an empty dictionary and an empty string.
    QVERIFY(!value.ref());
    QCOMPARE(value.dictionaryCount(), 0);
    QCOMPARE(value.toString(), QString());
}

QTEST_GUILESS_MAIN(TestCFType)
#include "test_cftype.moc"
