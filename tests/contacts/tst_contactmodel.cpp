// The contact model's derived texts, ranks and digests, and the comparison of column maps across
// the value forms that readers hand in (integer codes, date-times, 64-bit ids) and the text a
// store reads back.

#include "Contact.h"
#include "ContactOps.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "IOSContactCombineRule.h"
#include "LocalDbCombineRule.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using pim::_Entity;
using Values = QMap<QString, QVariant>;
// Registers the column-map type so data rows can carry whole maps of column names to values.
Q_DECLARE_METATYPE(Values)

namespace {

// Builds an entity whose id and other members keep their defaults; only the column values are set.
_Entity row(const Values& values)
{
    _Entity entity;
    entity.values = values;
    return entity;
}

// A small made-up JPEG-like picture: header, a run of every byte value, the end marker.
QByteArray samplePicture()
{
    // The length is passed because the literal contains a zero byte; without it, QByteArray would
    // stop reading at that byte.
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    // 37 is odd, so each run of 256 values of i yields every byte value once. For example, i = 7
    // gives 259 & 0xFF = 3. The 4096 steps make 16 full runs.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 37) & 0xFF));
    bytes.append("\xFF\xD9", 2);
    return bytes;
}

} // namespace

class TestContactModel : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void fullName_data();
    void fullName();
    void postalAddressText_data();
    void postalAddressText();
    void phoneTypeRank_data();
    void phoneTypeRank();
    void digests();
    void photoDigestMatchesPython();
    void compareFieldMaps_data();
    void compareFieldMaps();
    void isFieldMapEmpty_data();
    void isFieldMapEmpty();
    void fieldCode_data();
    void fieldCode();
    void dateFieldValue_data();
    void dateFieldValue();
    void dateTimesKeepTheirFields();
    void compareColumnsResetsFlag_data();
    void compareColumnsResetsFlag();
};

// A default contact has id 0, a null srcId and no entities. The (id, srcId) entity constructor
// sets the id and leaves values empty.
void TestContactModel::defaults()
{
    const pim::_Contact contact;
    QCOMPARE(contact.id, qint64(0));
    QVERIFY(contact.srcId.isNull());
    QVERIFY(contact.entities.isEmpty());
    const pim::_Entity entity(7, QStringLiteral("src"));
    QCOMPARE(entity.id, qint64(7));
    QVERIFY(entity.values.isEmpty());

    pim::_Contact a(1, QStringLiteral("s"), QStringLiteral("Ann"));
    a.entities[pim::ENTITY_PHONE].append(row({{QStringLiteral("data1"), QStringLiteral("123")}}));
    // Copies a contact and then edits a nested value in the copy. The check shows that the
    // original's entity lists and value maps are unaffected.
    pim::_Contact b = a;
    b.entities[pim::ENTITY_PHONE][0].values[QStringLiteral("data1")] = QStringLiteral("456");
    QCOMPARE(a.entities[pim::ENTITY_PHONE][0].values.value(QStringLiteral("data1")).toString(), QStringLiteral("123"));
}

void TestContactModel::fullName_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("expected");
    // The expected texts put the parts in the order prefix, first, middle, last, suffix, each
    // separated by a single space.
    const QString first = QStringLiteral("data2"), last = QStringLiteral("data3"), middle = QStringLiteral("data4"),
                  prefix = QStringLiteral("data5"), suffix = QStringLiteral("data6");
    QTest::newRow("last only") << Values{{last, "Lee"}} << "Lee";
    QTest::newRow("prefix and last") << Values{{prefix, "Dr."}, {last, "Lee"}} << "Dr. Lee";
    QTest::newRow("first middle last") << Values{{first, "Ann"}, {middle, "B."}, {last, "Lee"}} << "Ann B. Lee";
    QTest::newRow("all five") << Values{{prefix, "Dr."}, {first, "Ann"}, {middle, "B."}, {last, "Lee"}, {suffix, "Jr."}}
                              << "Dr. Ann B. Lee Jr.";
    // With none of data2 to data6 present the result is empty; other columns such as data1 are
    // ignored.
    QTest::newRow("no name columns") << Values{{QStringLiteral("data1"), "ignored"}} << "";
    QTest::newRow("padded first alone") << Values{{first, " Ann "}} << "Ann";
    // The expectations fit trimming only the joined result: " Ann " + " " + "Lee" gives " Ann
    // Lee", which trims to "Ann  Lee", so the inner double space stays.
    QTest::newRow("padded first, inner spaces stay") << Values{{first, " Ann "}, {last, "Lee"}} << "Ann  Lee";
}

void TestContactModel::fullName()
{
    QFETCH(Values, values);
    QFETCH(QString, expected);
    QCOMPARE(pim::fullName(row(values)), expected);
}

void TestContactModel::postalAddressText_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("expected");
    // Street data4, city data7, state data8, postal code data9, country data10 and country code
    // data11. The expected texts separate street, city line and country with newlines.
    const QString street = QStringLiteral("data4"), city = QStringLiteral("data7"), state = QStringLiteral("data8"),
                  code = QStringLiteral("data9"), country = QStringLiteral("data10"), iso = QStringLiteral("data11");
    QTest::newRow("full")
        << Values{{street, "1 Main St"}, {city, "Springfield"}, {state, "IL"}, {code, "62701"}, {country, "USA"}}
        << "1 Main St\nSpringfield, IL 62701\nUSA";
    QTest::newRow("no state") << Values{{street, "1 Main St"}, {city, "Springfield"}, {code, "62701"}, {country, "USA"}}
                              << "1 Main St\nSpringfield, 62701\nUSA";
    QTest::newRow("city alone") << Values{{city, "Springfield"}} << "Springfield";
    // Without a city, the state line keeps its leading space (" IL"). Alone, the state comes out
    // bare.
    QTest::newRow("street and state") << Values{{street, "1 Main St"}, {state, "IL"}} << "1 Main St\n IL";
    QTest::newRow("state only") << Values{{state, "IL"}} << "IL";
    // In these rows a postal code shows only beside a city, and the country code never shows; on
    // their own, each yields empty text.
    QTest::newRow("postal code only") << Values{{code, "62701"}} << "";
    QTest::newRow("country code only") << Values{{iso, "us"}} << "";
    QTest::newRow("country only") << Values{{country, "USA"}} << "USA";
}

void TestContactModel::postalAddressText()
{
    QFETCH(Values, values);
    QFETCH(QString, expected);
    QCOMPARE(pim::postalAddressText(row(values)), expected);
}

void TestContactModel::phoneTypeRank_data()
{
    // Ranks are mobile 10, main 20, home 30, work 40 and 100 for every other code. A numeric text
    // such as "2" ranks like the integer, while unreadable text or an absent value falls to 100.
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<int>("rank");
    QTest::newRow("mobile") << QVariant(2) << 10;
    QTest::newRow("main") << QVariant(12) << 20;
    QTest::newRow("home") << QVariant(1) << 30;
    QTest::newRow("work") << QVariant(3) << 40;
    QTest::newRow("pager") << QVariant(7) << 100;
    QTest::newRow("other") << QVariant(0) << 100;
    QTest::newRow("mobile as text") << QVariant(QStringLiteral("2")) << 10;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x2")) << 100;
    QTest::newRow("absent") << QVariant() << 100;
}

void TestContactModel::phoneTypeRank()
{
    QFETCH(QVariant, code);
    QFETCH(int, rank);
    _Entity phone;
    // For the absent case the key is left out of the map entirely, rather than storing an invalid
    // QVariant under it.
    if (code.isValid())
        phone.values[QStringLiteral("data2")] = code;
    QCOMPARE(pim::phoneTypeRank(phone), rank);

    _Entity mobile = row({{QStringLiteral("data2"), 2}});
    // A mobile row sorts before the probe only when the probe ranks after 10. Against another
    // mobile row the result is false, so equal ranks never count as less.
    QCOMPARE(pim::lessByPhoneType(mobile, phone), rank > 10);
    // No rank is below mobile's 10, so the probe never sorts before a mobile row.
    QVERIFY(!pim::lessByPhoneType(phone, mobile));
}

void TestContactModel::digests()
{
    // The digest of zero bytes. An MD5 is 16 bytes, and base64 turns it into ceil(16/3)*4 = 24
    // characters, two of them "=" padding because 16 = 5*3 + 1.
    QCOMPARE(pim::md5Base64(QByteArray()), QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="));
    const QString some = pim::md5Base64(QByteArray("contacts"));
    QCOMPARE(some.size(), 24);
    QVERIFY(some.endsWith(QLatin1String("==")));
    // An absent picture counts as no bytes.
    QCOMPARE(pim::photoDigest(_Entity()), QStringLiteral("1B2M2Y8AsgTpgAmY7PhCfg=="));
}

void TestContactModel::photoDigestMatchesPython()
{
    // The temporary directory and the file in it are removed when this test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(samplePicture()), qint64(samplePicture().size()));
    file.close();

    QProcess python;
    // Python computes the MD5 of the file's bytes and base64-encodes it as an independent
    // reference. The interpreter command comes from testenv::python().
    python.start(
        testenv::python(),
        {QStringLiteral("-c"),
         QStringLiteral("import base64,hashlib,sys;"
                        "print(base64.b64encode(hashlib.md5(open(sys.argv[1],'rb').read()).digest()).decode())"),
         path});
    // Allows 30 seconds and requires exit code 0 before the output is read.
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // trimmed() drops the newline that print adds.
    const QString expected = QString::fromLatin1(python.readAllStandardOutput()).trimmed();
    // The picture bytes go in data15, the column photoDigest reads.
    QCOMPARE(pim::photoDigest(row({{QStringLiteral("data15"), samplePicture()}})), expected);
}

void TestContactModel::compareFieldMaps_data()
{
    QTest::addColumn<Values>("a");
    QTest::addColumn<Values>("b");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("equal");

    // Only the listed columns are compared, so with an empty list any two maps are equal.
    const QString d1 = QStringLiteral("data1"), d2 = QStringLiteral("data2");
    const QStringList both{d1, d2};
    const QDateTime midnight(QDate(2012, 5, 17), QTime(0, 0));
    QTest::newRow("empty list") << Values{{d1, "x"}} << Values{{d1, "y"}} << QStringList() << true;
    // An integer code and its decimal text are equal in either order; 2 against "3" is not.
    QTest::newRow("int 2 vs text 2") << Values{{d2, 2}} << Values{{d2, "2"}} << QStringList{d2} << true;
    QTest::newRow("text 2 vs int 2") << Values{{d2, "2"}} << Values{{d2, 2}} << QStringList{d2} << true;
    QTest::newRow("int 2 vs text 3") << Values{{d2, 2}} << Values{{d2, "3"}} << QStringList{d2} << false;
    // A map with nothing set against an empty text is unequal, in both orders.
    QTest::newRow("absent vs empty text") << Values{} << Values{{d1, ""}} << QStringList{d1} << false;
    QTest::newRow("empty text vs absent") << Values{{d1, ""}} << Values{} << QStringList{d1} << false;
    // A store reads a row back with every column it keeps, unset ones as empty texts.
    const QString d5 = QStringLiteral("data5"), d6 = QStringLiteral("data6");
    // When the map does hold values, a listed column it lacks equals a stored empty text or empty
    // bytes. This holds even when none of the listed columns is set.
    QTest::newRow("unset column vs stored empty text in a row")
        << Values{{d1, "ann"}, {d5, 1}} << Values{{d1, "ann"}, {d5, "1"}, {d6, ""}} << QStringList{d1, d5, d6} << true;
    QTest::newRow("stored empty text vs unset column in a row")
        << Values{{d1, "ann"}, {d5, "1"}, {d6, ""}} << Values{{d1, "ann"}, {d5, 1}} << QStringList{d1, d5, d6} << true;
    QTest::newRow("row setting none of the columns vs stored empty text")
        << Values{{d2, 2}} << Values{{d1, ""}, {d2, "2"}} << QStringList{d1} << true;
    // An unset column against a non-empty stored text ("1") still differs.
    QTest::newRow("unset code vs stored code")
        << Values{{d1, "ann"}} << Values{{d1, "ann"}, {d5, "1"}} << QStringList{d1, d5} << false;
    QTest::newRow("unset bytes vs empty bytes in a row")
        << Values{{QStringLiteral("data4"), "x"}}
        << Values{{QStringLiteral("data4"), "x"}, {QStringLiteral("data15"), QByteArray()}}
        << QStringList{QStringLiteral("data4"), QStringLiteral("data15")} << true;
    // A column absent from both maps counts as equal; columns outside the list, such as data9, are
    // ignored.
    QTest::newRow("absent vs absent") << Values{{QStringLiteral("data9"), "x"}} << Values{} << QStringList{d1} << true;
    QTest::newRow("date-time vs its text")
        << Values{{d1, midnight}} << Values{{d1, "2012-05-17T00:00:00"}} << QStringList{d1} << true;
    QTest::newRow("text vs date-time") << Values{{d1, "2012-05-17T00:00:00"}} << Values{{d1, midnight}}
                                       << QStringList{d1} << true;
    // The 250 ms are dropped, so only whole seconds are compared.
    QTest::newRow("date-time with milliseconds vs its text")
        << Values{{d1, midnight.addMSecs(250)}} << Values{{d1, "2012-05-17T00:00:00"}} << QStringList{d1} << true;
    // 5000000000 is above the 32-bit maximum of 2147483647, so it must match its text without
    // being narrowed to int.
    QTest::newRow("64-bit group id vs its text")
        << Values{{d1, qint64(5000000000)}} << Values{{d1, "5000000000"}} << QStringList{d1} << true;
    QTest::newRow("64-bit group id and name vs texts") << Values{{d1, qint64(5000000000)}, {d2, "Friends"}}
                                                       << Values{{d1, "5000000000"}, {d2, "Friends"}} << both << true;
    // A calendar day, or a text holding only the day, matches the stored midnight text. Another
    // day or 08:00 on that day does not.
    QTest::newRow("calendar day vs its stored text")
        << Values{{d1, QDate(2012, 5, 17)}} << Values{{d1, "2012-05-17T00:00:00"}} << QStringList{d1} << true;
    QTest::newRow("date written alone vs its stored text")
        << Values{{d1, "2012-05-17"}} << Values{{d1, "2012-05-17T00:00:00"}} << QStringList{d1} << true;
    QTest::newRow("date written alone vs another day")
        << Values{{d1, "2012-05-17"}} << Values{{d1, "2012-05-18T00:00:00"}} << QStringList{d1} << false;
    QTest::newRow("date written alone vs a time of that day")
        << Values{{d1, "2012-05-17"}} << Values{{d1, "2012-05-17T08:00:00"}} << QStringList{d1} << false;
    // A year-less "--05-17" matches the stored year 1604 but not a real year such as 2012.
    QTest::newRow("year-less text vs the phone's year")
        << Values{{d1, "--05-17"}} << Values{{d1, "1604-05-17T00:00:00"}} << QStringList{d1} << true;
    QTest::newRow("year-less text vs a dated day")
        << Values{{d1, "--05-17"}} << Values{{d1, "2012-05-17T00:00:00"}} << QStringList{d1} << false;
    // CR LF and a lone CR both compare as LF, but each break still counts: "a\r\n\nb" becomes
    // "a\n\nb", which is not "a\nb".
    QTest::newRow("CR LF vs LF") << Values{{d1, "a\r\nb\r\n"}} << Values{{d1, "a\nb\n"}} << QStringList{d1} << true;
    QTest::newRow("lone CR vs LF") << Values{{d1, "a\rb"}} << Values{{d1, "a\nb"}} << QStringList{d1} << true;
    QTest::newRow("two breaks vs one") << Values{{d1, "a\r\n\nb"}} << Values{{d1, "a\nb"}} << QStringList{d1} << false;
    // Texts are compared case-sensitively.
    QTest::newRow("case matters") << Values{{d1, "Ann"}} << Values{{d1, "ann"}} << QStringList{d1} << false;
    QTest::newRow("second column differs") << Values{{d1, "a"}, {d2, 1}} << Values{{d1, "a"}, {d2, 2}} << both << false;
    // The explicit length keeps the zero byte, and the next row shows the comparison looks past
    // it.
    QTest::newRow("equal bytes") << Values{{QStringLiteral("data15"), QByteArray("\x00\x01", 2)}}
                                 << Values{{QStringLiteral("data15"), QByteArray("\x00\x01", 2)}}
                                 << QStringList{QStringLiteral("data15")} << true;
    QTest::newRow("bytes differ after a zero byte") << Values{{QStringLiteral("data15"), QByteArray("\x00\x01", 2)}}
                                                    << Values{{QStringLiteral("data15"), QByteArray("\x00\x02", 2)}}
                                                    << QStringList{QStringLiteral("data15")} << false;
}

void TestContactModel::compareFieldMaps()
{
    QFETCH(Values, a);
    QFETCH(Values, b);
    QFETCH(QStringList, columns);
    QFETCH(bool, equal);
    // The global-namespace function, called with the leading :: rather than through pim.
    QCOMPARE(::compareFieldMaps(a, b, columns), equal);
}

void TestContactModel::isFieldMapEmpty_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<bool>("empty");
    // Absent columns, empty texts and null QStrings count as empty. A code of 0 does not, because
    // it is a set value.
    const QStringList typed{QStringLiteral("data1"), QStringLiteral("data2"), QStringLiteral("data3")};
    QTest::newRow("empty list") << Values{{QStringLiteral("data1"), "x"}} << QStringList() << true;
    QTest::newRow("all absent") << Values{{QStringLiteral("data9"), "x"}} << typed << true;
    QTest::newRow("empty texts") << Values{{QStringLiteral("data1"), ""}, {QStringLiteral("data3"), QString()}} << typed
                                 << true;
    QTest::newRow("a code") << Values{{QStringLiteral("data2"), 0}} << typed << false;
    QTest::newRow("a text") << Values{{QStringLiteral("data3"), "x"}} << typed << false;
}

void TestContactModel::isFieldMapEmpty()
{
    QFETCH(Values, values);
    QFETCH(QStringList, columns);
    QFETCH(bool, empty);
    QCOMPARE(::isFieldMapEmpty(values, columns), empty);
}

void TestContactModel::fieldCode_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("code");
    // Integers, 64-bit integers and numeric text give their number. Empty, absent and non-numeric
    // values give 0, so they read the same as code 0.
    QTest::newRow("integer") << QVariant(3) << 3;
    QTest::newRow("text") << QVariant(QStringLiteral("12")) << 12;
    QTest::newRow("64-bit") << QVariant(qint64(4)) << 4;
    QTest::newRow("empty") << QVariant(QString()) << 0;
    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("Home")) << 0;
}

void TestContactModel::fieldCode()
{
    QFETCH(QVariant, value);
    QFETCH(int, code);
    QCOMPARE(pim::fieldCode(value), code);
}

void TestContactModel::dateFieldValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    // A day-only or midnight input becomes a QDate with any zone dropped, and a time of day
    // becomes a QDateTime. An unreadable or impossible date stays as the QString it came in as.
    // The stored column is what fieldText writes back.
    const QDate leap(1988, 2, 29);
    // São Paulo and others start summer time at midnight: 1999-10-03 00:00 never happened there.
    const QDate noMidnight(1999, 10, 3);
    QTest::newRow("ISO day") << "1999-10-03" << QVariant(noMidnight) << "1999-10-03T00:00:00";
    QTest::newRow("basic form") << "19880229" << QVariant(leap) << "1988-02-29T00:00:00";
    QTest::newRow("midnight without a zone") << "1999-10-03T00:00:00" << QVariant(noMidnight) << "1999-10-03T00:00:00";
    QTest::newRow("midnight UTC") << "1988-02-29T00:00:00Z" << QVariant(leap) << "1988-02-29T00:00:00";
    QTest::newRow("midnight with an offset") << "1988-02-29T00:00:00+02:00" << QVariant(leap) << "1988-02-29T00:00:00";
    // Surrounding blanks, including a trailing CR, are trimmed before parsing.
    QTest::newRow("blanks around") << " 1988-02-29\r" << QVariant(leap) << "1988-02-29T00:00:00";
    // The basic form keeps its zone: Z stays Z, and -0600 becomes an offset of -6 * 3600 = -21600
    // seconds, written back as -06:00.
    QTest::newRow("basic date-time UTC") << "19531015T231000Z"
                                         << QVariant(QDateTime(QDate(1953, 10, 15), QTime(23, 10), Qt::UTC))
                                         << "1953-10-15T23:10:00Z";
    QTest::newRow("basic date-time with an offset")
        << "19870927T083000-0600"
        << QVariant(QDateTime(QDate(1987, 9, 27), QTime(8, 30), Qt::OffsetFromUTC, -6 * 3600))
        << "1987-09-27T08:30:00-06:00";
    // Without seconds, the seconds are written as :00 and no zone is added.
    QTest::newRow("basic date-time without seconds") << "19531015T2310"
                                                     << QVariant(QDateTime(QDate(1953, 10, 15), QTime(23, 10)))
                                                     << "1953-10-15T23:10:00";
    QTest::newRow("basic midnight a day") << "19991003T000000Z" << QVariant(noMidnight) << "1999-10-03T00:00:00";
    // 30 February does not exist, so the input comes back unchanged as text.
    QTest::newRow("basic date-time no such day stays text")
        << "19990230T120000Z" << QVariant(QStringLiteral("19990230T120000Z")) << "19990230T120000Z";
    QTest::newRow("year-less in the phone's year") << "--05-17" << QVariant(QDate(1604, 5, 17)) << "1604-05-17T00:00:00";
    // 29 February is accepted because 1604 is a leap year: divisible by 4 and not by 100.
    QTest::newRow("year-less basic form") << "--0229" << QVariant(QDate(1604, 2, 29)) << "1604-02-29T00:00:00";
    QTest::newRow("year-less no such day stays text") << "--02-30" << QVariant(QStringLiteral("--02-30")) << "--02-30";
    QTest::newRow("no such day stays text") << "1999-02-30" << QVariant(QStringLiteral("1999-02-30")) << "1999-02-30";
    QTest::newRow("words stay text") << "12 April" << QVariant(QStringLiteral("12 April")) << "12 April";
    QTest::newRow("empty stays empty") << "" << QVariant(QString()) << "";
}

void TestContactModel::dateFieldValue()
{
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    const QVariant got = pim::dateFieldValue(text);
    // The type is checked on its own so a result that matches in content but arrives as another
    // type fails.
    QCOMPARE(got.metaType(), value.metaType());
    QCOMPARE(got, value);
    // fieldText gives the exact text that would be stored for this value.
    QCOMPARE(pim::fieldText(got), stored);
}

// Text to value and back must return the exact input. A local time that the zone skips must
// therefore not be shifted, and a Z must not be lost.
void TestContactModel::dateTimesKeepTheirFields()
{
    // In every zone, also where local time skips the hour (São Paulo's 1999-10-03 00:30).
    for (const QString& text : {QStringLiteral("1985-04-12T08:30:00"), QStringLiteral("1999-10-03T00:30:00"),
                                QStringLiteral("1985-04-12T08:30:00Z")})
        QCOMPARE(pim::fieldText(pim::dateFieldValue(text)), text);
}

void TestContactModel::compareColumnsResetsFlag_data()
{
    // Types 0, 14, -1 and the one named "name" (1) have no column lists in either rule.
    QTest::addColumn<int>("type");
    QTest::newRow("type 0") << 0;
    QTest::newRow("type 14") << 14;
    QTest::newRow("type -1") << -1;
    QTest::newRow("name") << 1;
}

void TestContactModel::compareColumnsResetsFlag()
{
    QFETCH(int, type);
    const LocalDbCombineRule local;
    const IOSContactCombineRule device;
    // Both rules are checked through the AbsContactCombineRule interface, one pass each.
    for (const AbsContactCombineRule* rule :
         {static_cast<const AbsContactCombineRule*>(&local), static_cast<const AbsContactCombineRule*>(&device)}) {
        // The flag starts true, so the check shows that compareColumns sets it false even when it
        // returns no columns.
        bool single = true;
        QVERIFY(rule->compareColumns(type, single).isEmpty());
        QVERIFY(!single);
        QVERIFY(rule->matchColumns(type).isEmpty());
        QVERIFY(rule->keyColumns(type).isEmpty());
        QVERIFY(rule->valueColumns(type).isEmpty());
    }
    // The address lists keep their order, the compare list led by the whole text.
    bool single = true;
    // The postal value columns in their fixed order: country, country code, state, city, street,
    // postal code, then data2 and data3.
    const QStringList postal = local.valueColumns(pim::ENTITY_POSTAL);
    QCOMPARE(postal.join(QLatin1Char(',')), QStringLiteral("data10,data11,data8,data7,data4,data9,data2,data3"));
    // The device rule's postal compare list is data1 followed by the local rule's value list, and
    // it also clears the flag.
    QCOMPARE(device.compareColumns(pim::ENTITY_POSTAL, single), QStringList{QStringLiteral("data1")} + postal);
    QVERIFY(!single);
}

QTEST_GUILESS_MAIN(TestContactModel)
#include "tst_contactmodel.moc"
