// How data rows read on a contact card: custom label first, else the code's label; the date in
// the locale's short form; the IM protocol; the organization parts; the address label and lines.

#include <ContactRowText.h>

#include <QDate>
#include <QLocale>
#include <QtTest>

#include <functional>

using Values = QMap<QString, QVariant>;
using Renderer = std::function<QString(const pim::_Entity&)>;
// Registers std::function so each data row carries its renderer; a function name in a row converts
// to it on construction.
Q_DECLARE_METATYPE(Renderer)

namespace {

// Builds an entity with only its column values set.
pim::_Entity row(const Values& values)
{
    pim::_Entity entity;
    entity.values = values;
    return entity;
}

} // namespace

class TestContactRowText : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void address();
};

void TestContactRowText::rows_data()
{
    QTest::addColumn<Renderer>("render");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("text");

    // The output is "label:value"; code 2 takes its label from the phone table.
    QTest::newRow("phone by code") << Renderer(pim::phoneRowText) << Values{{"data1", "1"}, {"data2", 2}} << "Mobile:1";
    // A custom label in data3 replaces the code's label.
    QTest::newRow("phone custom label") << Renderer(pim::phoneRowText)
                                        << Values{{"data1", "1"}, {"data2", 2}, {"data3", "Boat"}} << "Boat:1";
    // Code 7 has no phone label, so the label is empty but the colon stays.
    QTest::newRow("phone code without label")
        << Renderer(pim::phoneRowText) << Values{{"data1", "1"}, {"data2", 7}} << ":1";
    // An e-mail code given as text ("2") resolves like an integer.
    QTest::newRow("e-mail") << Renderer(pim::emailRowText) << Values{{"data1", "a@b"}, {"data2", "2"}} << "Work:a@b";
    // A UTC midnight is shown as that calendar day. The expected text comes from the same locale
    // call, so the row holds under any system locale.
    QTest::newRow("birthday") << Renderer(pim::dateRowText)
                              << Values{{"data1", QDateTime(QDate(1980, 2, 29), QTime(0, 0), Qt::UTC)}, {"data2", 3}}
                              << "Birthday:" + QLocale::system().toString(QDate(1980, 2, 29), QLocale::ShortFormat);
    // A date no reader understood is kept as text: shown as written, never as the label alone.
    QTest::newRow("unreadable date") << Renderer(pim::dateRowText) << Values{{"data1", "soon"}, {"data2", 1}}
                                     << "Anniversary:soon";
    // A day-first date is not reread; it is shown exactly as written.
    QTest::newRow("day first, as a CSV birthday")
        << Renderer(pim::dateRowText) << Values{{"data1", "14/3/1980"}, {"data2", 3}} << "Birthday:14/3/1980";
    // The phone keeps a date without a year in 1604; the tests' C locale writes "d MMM yyyy".
    QTest::newRow("birthday without a year")
        << Renderer(pim::dateRowText) << Values{{"data1", "1604-05-17T00:00:00"}, {"data2", 3}} << "Birthday:17 May";
    // The noon time of day does not change the day shown.
    QTest::newRow("29 February without a year, at noon as synced")
        << Renderer(pim::dateRowText) << Values{{"data1", "1604-02-29T12:00:00"}, {"data2", 3}} << "Birthday:29 Feb";
    QTest::newRow("date without a year as a vCard writes it")
        << Renderer(pim::dateRowText) << Values{{"data1", "--05-17"}, {"data2", 1}} << "Anniversary:17 May";
    QTest::newRow("1605 has its year") << Renderer(pim::dateRowText)
                                       << Values{{"data1", "1605-05-17T00:00:00"}, {"data2", 3}}
                                       << "Birthday:17 May 1605";
    // Days whose local midnight America/Sao_Paulo skipped (summer time began at 00:00): a stored
    // date names its day in every zone, whatever form it is stored in.
    QTest::newRow("stored birthday on a day without a local midnight")
        << Renderer(pim::dateRowText) << Values{{"data1", "1999-10-03T00:00:00"}, {"data2", 3}}
        << "Birthday:3 Oct 1999";
    QTest::newRow("stored date alone on such a day")
        << Renderer(pim::dateRowText) << Values{{"data1", "2018-11-04"}, {"data2", 1}} << "Anniversary:4 Nov 2018";
    QTest::newRow("date value on such a day")
        << Renderer(pim::dateRowText) << Values{{"data1", QDate(2018, 11, 4)}, {"data2", 1}}
        << "Anniversary:4 Nov 2018";
    QTest::newRow("zoned text keeps its fields")
        << Renderer(pim::dateRowText) << Values{{"data1", "2018-11-04T00:00:00-02:00"}, {"data2", 1}}
        << "Anniversary:4 Nov 2018";
    // An impossible year-less day is shown as raw text after the label.
    QTest::newRow("no 30 February without a year")
        << Renderer(pim::dateRowText) << Values{{"data1", "--02-30"}, {"data2", 3}} << "Birthday:--02-30";
    // The protocol code in data5 is shown in parentheses after the handle, and data2 gives the
    // label.
    QTest::newRow("IM by protocol code") << Renderer(pim::imRowText)
                                         << Values{{"data1", "h"}, {"data2", 1}, {"data5", 4}} << "Home:h(Skype)";
    // A custom protocol in data6 replaces the code's name. With no data2 the label is "Other".
    QTest::newRow("IM custom protocol") << Renderer(pim::imRowText)
                                        << Values{{"data1", "h"}, {"data5", 4}, {"data6", "Signal"}}
                                        << "Other:h(Signal)";
    // The title from data4 comes before the company from data1, joined by a space.
    QTest::newRow("organization parts") << Renderer(pim::organizationRowText)
                                        << Values{{"data1", "Acme"}, {"data4", "Boss"}, {"data2", 1}}
                                        << "Work:Boss Acme";
    QTest::newRow("relation") << Renderer(pim::relationRowText) << Values{{"data1", "Kari"}, {"data2", 11}}
                              << "Referred by:Kari";
    QTest::newRow("web page") << Renderer(pim::websiteRowText) << Values{{"data1", "http://x"}, {"data2", 2}}
                              << "Blog:http://x";
    // Note text is returned unchanged, line breaks and angle brackets included.
    QTest::newRow("note unchanged") << Renderer(pim::noteRowText) << Values{{"data1", "a\nb <c>"}} << "a\nb <c>";
}

void TestContactRowText::rows()
{
    QFETCH(Renderer, render);
    QFETCH(Values, values);
    QFETCH(QString, text);
    QCOMPARE(render(row(values)), text);
}

void TestContactRowText::address()
{
    // The label and the address lines come back separately: street, city and country, each on its
    // own line.
    const pim::_AddressText home =
        pim::addressRowText(row({{"data2", 1}, {"data4", "Gate 1"}, {"data7", "Oslo"}, {"data10", "Norway"}}));
    QCOMPARE(home.label, QStringLiteral("Home"));
    QCOMPARE(home.lines, (QStringList{"Gate 1", "Oslo", "Norway"}));
    // A custom label with no address columns gives that label and no lines.
    const pim::_AddressText empty = pim::addressRowText(row({{"data3", "Cabin"}}));
    QCOMPARE(empty.label, QStringLiteral("Cabin"));
    QCOMPARE(empty.lines, QStringList());
}

QTEST_GUILESS_MAIN(TestContactRowText)
#include "tst_contactrowtext.moc"
