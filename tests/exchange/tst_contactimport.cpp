// The vCard and CSV contact readers: the generated import set against the contacts its generator
// expects, the readers' rules and edge cases as tables, and contacts written by the vCard and
// CSV exports read back.

#include "ExportTestUtil.h"
#include "ImportTestUtil.h"

#include <CSVExport.h>
#include <ContactLabels.h>
#include <ContactOps.h>
#include <EntityType.h>
#include <FieldMaps.h>
#include <VCardExport.h>

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace exporttest;
using namespace importtest;

namespace {

// Joins each contact's description with " / ", so one expected string covers every contact in file
// order. Two contacts give "A… / B…", and an empty contact adds "" between the separators, as the
// blank-line CSV row expects.
QString describeAll(const QList<pim::_Contact>& contacts)
{
    QStringList out;
    for (const pim::_Contact& c : contacts)
        out << describe(c);
    return out.join(QStringLiteral(" / "));
}

} // namespace

// Data-driven QtTest case: each test slot has a _data companion that builds its table. QtTest runs
// initTestCase before any data function, so m_set is ready when generatedFiles_data lists it.
// Every file the tests write lands in m_dir.
class TestContactImport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void generatedFiles_data();
    void generatedFiles();
    void csvRows_data();
    void csvRows();
    void vcardTypes_data();
    void vcardTypes();
    void vcardLabelsReadBack_data();
    void vcardLabelsReadBack();
    void vcardCards_data();
    void vcardCards();
    void roundTrip_data();
    void roundTrip();

private:
    // Returns the file's path inside the temporary directory, or an empty string when writeAll
    // reports failure. Rows of one test pass the same name, so each data row writes to the same
    // path as the row before it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return writeAll(path, bytes) ? path : QString();
    }

    // Removed with its contents when the test object is destroyed, which is QTemporaryDir's
    // default, so the generated set and per-row files leave nothing behind.
    QTemporaryDir m_dir;
    // Directory of the generated import set, filled by initTestCase and read by
    // generatedFiles_data and generatedFiles.
    QString m_set;
};

// Runs the sample-data generator once for the whole case, so every generatedFiles row reads the
// same set.
void TestContactImport::initTestCase()
{
    // The script creates this subdirectory itself; only the path is chosen here.
    m_set = m_dir.filePath(QStringLiteral("set"));
    QString error;
    // HC_PYTHON and HC_SOURCE_DIR are macros that the build supplies; the string concatenation
    // puts the script path together at compile time.
    run(QStringLiteral(HC_PYTHON),
        {QStringLiteral(HC_SOURCE_DIR "/tools/sampledata/contactfiles.py"), QStringLiteral("--import-set"), m_set},
        &error);
    // A failed QVERIFY2 in initTestCase makes QtTest skip every other test in the case, so a
    // broken generator shows as one clear message instead of many empty-set failures.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// One row per CSV or vCard file, sorted by name; the filter leaves out the .json files that hold
// the expected contacts.
void TestContactImport::generatedFiles_data()
{
    QTest::addColumn<QString>("name");
    const QStringList files = QDir(m_set).entryList({"*.csv", "*.vcf"}, QDir::Files, QDir::Name);
    // A lower bound, so a generator that writes fewer files fails here instead of passing with
    // fewer rows.
    QVERIFY(files.size() >= 11);
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << file;
}

void TestContactImport::generatedFiles()
{
    QFETCH(QString, name);
    // The expected contacts sit beside each input under its full name plus ".json", e.g.
    // "people.vcf" is checked against "people.vcf.json".
    const QJsonArray expected = QJsonDocument::fromJson(readAll(m_set + u'/' + name + ".json")).array();
    // An unreadable or missing JSON file gives an empty array, which would otherwise make the size
    // check below pass for an empty import.
    QVERIFY(!expected.isEmpty());
    const QList<pim::_Contact> contacts = importFile(m_set + u'/' + name);
    // Checked first so that contacts.at(i) and expected.at(i) stay within both lists in the loop.
    QCOMPARE(contacts.size(), expected.size());
    for (int i = 0; i < contacts.size(); ++i) {
        // Row by row, so that a difference shows where it is.
        const QJsonObject got = toJson(contacts.at(i));
        const QJsonObject want = expected.at(i).toObject();
        // The full name is compared before the rows, so a naming difference is reported even when
        // the rows also differ.
        QCOMPARE(got.value("fullName").toString(), want.value("fullName").toString());
        const QJsonArray gotRows = got.value("rows").toArray();
        const QJsonArray wantRows = want.value("rows").toArray();
        // Only the rows both sides have are compared here; the count check after the loop then
        // reports extra or missing rows once the shared ones agree.
        for (int r = 0; r < qMin(gotRows.size(), wantRows.size()); ++r)
            QCOMPARE(text(gotRows.at(r).toObject()), text(wantRows.at(r).toObject()));
        QCOMPARE(gotRows.size(), wantRows.size());
    }
}

// Each row is a raw CSV file and the describeAll text of every contact it should give. In that
// text a contact is its quoted full name followed by rows written as kind number and braces of
// column=value pairs.
void TestContactImport::csvRows_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("contacts");
    // A numbered "2" title adds a second row of the same kind instead of joining the first.
    QTest::newRow("Home Phone and Home Phone 2 two numbers")
        << QByteArray("First Name,Home Phone,Home Phone 2\r\nAda,A,B\r\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="A" data2=1} 3{data1="B" data2=1})";
    QTest::newRow("numbered own titles, rows of their own")
        << QByteArray("First Name,Tel:Work,Tel:Work 2,Email:Home,Email:Home 2,Addr:Home:City,Addr:Home 2:City,"
                      "Addr:Home 2:Street,Notes,Notes 2\nAda,W1,W2,a@x,b@x,Oslo,Bergen,Gate 2,n1,n2\n")
        << "\"Ada\" 1{data1=\"Ada\" data2=\"Ada\"} 3{data1=\"W1\" data2=3} 3{data1=\"W2\" data2=3} "
           "4{data1=\"a@x\" data2=1} 4{data1=\"b@x\" data2=1} 9{data1=\"n1\"} 9{data1=\"n2\"} "
           "12{data1=\"Oslo\" data2=1 data7=\"Oslo\"} "
           "12{data1=\"Gate 2\nBergen\" data2=1 data4=\"Gate 2\" data7=\"Bergen\"}";
    QTest::newRow("numbered titles in any column order")
        << QByteArray("Tel:Mobile 3,First Name,Tel:Mobile,Tel:Mobile 2\nM3,Ada,M1,M2\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="M1" data2=2} 3{data1="M2" data2=2} 3{data1="M3" data2=2})";
    // Only a single space followed by a number from 2 up counts as a row number: "1", "02", two
    // spaces, no space and an unknown kind word all leave the column unread, so only the name row
    // remains.
    QTest::newRow("numbers that are no row numbers")
        << QByteArray("First Name,Tel:Work 1,Tel:Work 02,Tel:Work  2,Tel:Work2,Tel:Nothing 2\nAda,A,B,C,D,E\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"})";
    // With no name columns the company names the contact and is still kept as its own row.
    QTest::newRow("company card named by its company, which it keeps")
        << QByteArray("Company,Mobile Phone\nAcme AS,+47 1\n")
        << R"("Acme AS" 1{data1="Acme AS"} 3{data1="+47 1" data2=2} 10{data1="Acme AS"})";
    QTest::newRow("company card keeps its department")
        << QByteArray("Company,Department\nAcme,Sales\n") << R"("Acme" 1{data1="Acme"} 10{data1="Acme" data5="Sales"})";
    QTest::newRow("a person's company stays a company")
        << QByteArray("Last Name,Company\nBerg,Acme\n") << R"("Berg" 1{data1="Berg" data3="Berg"} 10{data1="Acme"})";
    // A birthday without a year, "--03-15", is read as a day in 1604, the year the expected row
    // uses for year-less dates.
    QTest::newRow("full name alone beside a company, birthday without a year")
        << QByteArray("Full Name,Company,Date:Birthday\r\nFrank Dawson,Lotus Development Corporation,--03-15\r\n")
        << R"("Frank Dawson" 1{data1="Frank Dawson"} 6{data1=day(1604-03-15) data2=3} )"
           R"(10{data1="Lotus Development Corporation"})";
    // The full name is rebuilt from the parts, so "Dr Ada King" gives way to "Ada King".
    QTest::newRow("name parts before a full name")
        << QByteArray("Full Name,First Name,Last Name\nDr Ada King,Ada,King\n")
        << R"("Ada King" 1{data1="Ada King" data2="Ada" data3="King"})";
    // Two columns with the same title do not make two rows; their values are joined with a space
    // into one.
    QTest::newRow("one title twice joined") << QByteArray("First Name,Tel:Mobile,Tel:Mobile\nAda,A,B\n")
                                            << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="A B" data2=2})";
    QTest::newRow("Business Phone 2 a row of its own")
        << QByteArray("First Name,Business Phone,Business Phone 2\nAda,A,B\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="B" data2=17} 3{data1="A" data2=3})";
    QTest::newRow("Other Phone labelled Other")
        << QByteArray("First Name,Other Phone\nAda,X\n") << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="X" data2=0})";
    QTest::newRow("IM:Other gives no service")
        << QByteArray("First Name,IM:Other\nAda,x\n") << R"("Ada" 1{data1="Ada" data2="Ada"} 8{data1="x" data2=1})";
    // Rows of one kind are listed by the text of kind and code, so "3-10" sorts before "3-2": H
    // with code 1, then C with 10, then M with 2. The Business Phone row below shows the same, 17
    // before 3.
    QTest::newRow("3-10 before 3-2")
        << QByteArray("First Name,Mobile Phone,Home Phone,Company Main Phone\nAda,M,H,C\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 3{data1="H" data2=1} 3{data1="C" data2=10} 3{data1="M" data2=2})";
    QTest::newRow("Birthday as text") << QByteArray("First Name,Birthday\nAda,12 April\n")
                                      << R"("Ada" 1{data1="Ada" data2="Ada"} 6{data1="12 April" data2=3})";
    QTest::newRow("Birthday written day first kept as text")
        << QByteArray("First Name,Birthday\nAna,14/3/1980\n")
        << R"("Ana" 1{data1="Ana" data2="Ana"} 6{data1="14/3/1980" data2=3})";
    QTest::newRow("Birthday of an ISO date a day")
        << QByteArray("First Name,Birthday\nAda,1999-10-03\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 6{data1=day(1999-10-03) data2=3})";
    // The export's date-time at midnight becomes a plain day, and the anniversary row (code 1) is
    // listed before the birthday (code 3).
    QTest::newRow("the own export's date-time a day")
        << QByteArray("First Name,Date:Birthday,Date:Anniversary\nAda,1988-02-29T00:00:00,--05-17\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 6{data1=day(1604-05-17) data2=1} 6{data1=day(1988-02-29) data2=3})";
    // The empty line still yields a contact with no rows, shown as "" between the separators.
    QTest::newRow("blank line counted and dropped")
        << QByteArray("First Name\nAda\n\nBo\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} / "" / "Bo" 1{data1="Bo" data2="Bo"})";
    QTest::newRow("last record without line break kept")
        << QByteArray("First Name\r\nAda\r\nBo")
        << R"("Ada" 1{data1="Ada" data2="Ada"} / "Bo" 1{data1="Bo" data2="Bo"})";
    QTest::newRow("one space is a value")
        << QByteArray("First Name,Notes\nAda, \n") << R"("Ada" 1{data1="Ada" data2="Ada"} 9{data1=" "})";
    QTest::newRow("IM:Skype") << QByteArray("First Name,IM:Skype\nAda,ada.s\n")
                              << R"("Ada" 1{data1="Ada" data2="Ada"} 8{data1="ada.s" data2=1 data5=4})";
    QTest::newRow("values only under phones: no name") << QByteArray("Mobile Phone,E-mail Address\n+47 1,a@b.c\n")
                                                       << R"("" 3{data1="+47 1" data2=2} 4{data1="a@b.c" data2=1})";
    // Titles match exactly: lower case, a leading blank or a trailing blank leaves the column
    // unread, so only Last Name is used.
    QTest::newRow("letter case and blanks of titles count")
        << QByteArray("first name, First Name,Mobile Phone ,Last Name\nAda,Bo,+47 1,Berg\n")
        << R"("Berg" 1{data1="Berg" data3="Berg"})";
    // A short row leaves the missing columns empty, and fields past the last title are dropped.
    QTest::newRow("short row and surplus fields")
        << QByteArray("First Name,Last Name,Notes\nAda\nBo,Berg,n,extra,more\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} / "Bo Berg" 1{data1="Bo Berg" data2="Bo" data3="Berg"} 9{data1="n"})";
    // Street lines are joined with a space, and the postal code stays text, so its leading zero
    // survives. The composed address puts the city and code on the second line.
    QTest::newRow("street lines joined, postal text")
        << QByteArray("First Name,Home Street,Home Street 2,Home City,Home Postal Code\nAda,Gate 1,Back,Oslo,0150\n")
        << R"("Ada" 1{data1="Ada" data2="Ada"} 12{data1="Gate 1 Back)"
           "\n"
           R"(Oslo, 0150" data2=1 data4="Gate 1 Back" data7="Oslo" data9="0150"})";
    QTest::newRow("Title is the prefix, Job Title the job")
        << QByteArray("Title,First Name,Company,Job Title\nDr.,Ada,Acme,Chief\n")
        << R"("Dr. Ada" 1{data1="Dr. Ada" data2="Ada" data5="Dr."} 10{data1="Acme" data4="Chief"})";
    // The doubled quote inside the quoted field becomes one quote; markup, entities and %1 pass
    // through unchanged.
    QTest::newRow("quotes, percent and markup literal")
        << QByteArray("First Name,Last Name\n\"<b>A\"\"%1</b>\",&amp;\n")
        << R"("<b>A"%1</b> &amp;" 1{data1="<b>A"%1</b> &amp;" data2="<b>A"%1</b>" data3="&amp;"})";
    // A CR LF inside a quoted field is read as a plain line break, while a lone CR is kept.
    QTest::newRow("exported note reads back as stored")
        << QByteArray("First Name,Notes\r\nAda,\"one\r\ntwo\rthree\"\r\n")
        << "\"Ada\" 1{data1=\"Ada\" data2=\"Ada\"} 9{data1=\"one\ntwo\rthree\"}";
    // The byte 0xE1 is not valid UTF-8 here and is read as Windows-1252 "á".
    QTest::newRow("Windows-1252 letters") << QByteArray("First Name,Last Name\nSe\xe1n,O'Brien\n")
                                          << R"("Seán O'Brien" 1{data1="Seán O'Brien" data2="Seán" data3="O'Brien"})";
    // The explicit length of 14 keeps the NUL byte and ends the data before the final line break.
    // The underscore in the expected text is swapped for a NUL character, so the value must keep
    // it.
    QTest::newRow("NUL byte kept") << QByteArray("First Name\na\0b\n", 14)
                                   << QString(R"("a_b" 1{data1="a_b" data2="a_b"})").replace(u'_', QChar(0));
}

void TestContactImport::csvRows()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, contacts);
    // Each row is written under a .csv name and read through the same importFile entry point that
    // the generated set uses.
    QCOMPARE(describeAll(importFile(write(QStringLiteral("rows.csv"), csv))), contacts);
}

void TestContactImport::vcardTypes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("row");
    // Every TYPE word counts: 3.0 lists, repeated TYPE parameters and 2.1's bare parameters, in any
    // letter case; "voice", "pref" and "internet" give no label of their own.
    const std::pair<const char*, const char*> rows[] = {
        {"TEL;TYPE=home,voice:1", R"(3{data1="1" data2=1})"},
        {"TEL;TYPE=HOME,VOICE:1", R"(3{data1="1" data2=1})"},
        {"TEL;type=Home,Voice:1", R"(3{data1="1" data2=1})"},
        {"TEL;TYPE=home:1", R"(3{data1="1" data2=1})"},
        {"TEL;TYPE=voice,home:1", R"(3{data1="1" data2=1})"},
        {"TEL;TYPE=HOME;TYPE=VOICE:1", R"(3{data1="1" data2=1})"},
        {"TEL;HOME;VOICE:1", R"(3{data1="1" data2=1})"},
        {"TEL;HOME:1", R"(3{data1="1" data2=1})"},
        {"TEL:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=voice:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=pref,voice:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=x-unknown:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=cell:1", R"(3{data1="1" data2=2})"},
        {"TEL;CELL:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=CELL,pref:1", R"(3{data1="1" data2=2})"},
        {"TEL;TYPE=work,voice:1", R"(3{data1="1" data2=3})"},
        {"TEL;TYPE=WORK,VOICE:1", R"(3{data1="1" data2=3})"},
        {"TEL;WORK;VOICE:1", R"(3{data1="1" data2=3})"},
        {"TEL;TYPE=work,fax:1", R"(3{data1="1" data2=4})"},
        {"TEL;TYPE=fax,work:1", R"(3{data1="1" data2=4})"},
        {"TEL;WORK;FAX:1", R"(3{data1="1" data2=4})"},
        {"TEL;type=WORK;type=FAX:1", R"(3{data1="1" data2=4})"},
        {"TEL;TYPE=home,fax:1", R"(3{data1="1" data2=5})"},
        {"TEL;HOME;FAX:1", R"(3{data1="1" data2=5})"},
        {"TEL;TYPE=pager:1", R"(3{data1="1" data2=6})"},
        {"TEL;TYPE=callback:1", R"(3{data1="1" data2=8})"},
        {"TEL;TYPE=car:1", R"(3{data1="1" data2=9})"},
        {"TEL;TYPE=company-main:1", R"(3{data1="1" data2=10})"},
        {"TEL;TYPE=isdn:1", R"(3{data1="1" data2=11})"},
        {"TEL;TYPE=MAIN:1", R"(3{data1="1" data2=12})"},
        {"TEL;TYPE=fax:1", R"(3{data1="1" data2=13})"},
        {"TEL;FAX:1", R"(3{data1="1" data2=13})"},
        {"TEL;TYPE=OTHER;TYPE=FAX:1", R"(3{data1="1" data2=13})"},
        {"TEL;TYPE=radio:1", R"(3{data1="1" data2=14})"},
        {"TEL;TYPE=telex:1", R"(3{data1="1" data2=15})"},
        {"TEL;TYPE=tty-tdd:1", R"(3{data1="1" data2=16})"},
        {"TEL;TYPE=cell,work:1", R"(3{data1="1" data2=17})"},
        {"TEL;WORK;PAGER:1", R"(3{data1="1" data2=18})"},
        {"TEL;TYPE=assistant:1", R"(3{data1="1" data2=19})"},
        {"TEL;TYPE=mms:1", R"(3{data1="1" data2=20})"},
        {"TEL;TYPE=other:1", R"(3{data1="1" data2=0})"},
        {"EMAIL:a@b.c", R"(4{data1="a@b.c" data2=1})"},
        {"EMAIL;TYPE=internet:a@b.c", R"(4{data1="a@b.c" data2=1})"},
        {"EMAIL;TYPE=work:a@b.c", R"(4{data1="a@b.c" data2=2})"},
        {"EMAIL;TYPE=INTERNET,WORK:a@b.c", R"(4{data1="a@b.c" data2=2})"},
        {"EMAIL;INTERNET;WORK:a@b.c", R"(4{data1="a@b.c" data2=2})"},
        {"EMAIL;TYPE=internet;TYPE=home;TYPE=pref:a@b.c", R"(4{data1="a@b.c" data2=1})"},
        {"EMAIL;TYPE=internet,cell:a@b.c", R"(4{data1="a@b.c" data2=4})"},
        {"EMAIL;TYPE=internet,other:a@b.c", R"(4{data1="a@b.c" data2=0})"},
        {"X-IM;TYPE=aim:h", R"(8{data1="h" data2=1 data5=1})"},
        {"X-IM;TYPE=msn:h", R"(8{data1="h" data2=1 data5=2})"},
        {"X-IM;TYPE=yahoo:h", R"(8{data1="h" data2=1 data5=3})"},
        {"X-IM;TYPE=Skype:h", R"(8{data1="h" data2=1 data5=4})"},
        {"X-IM;TYPE=qq:h", R"(8{data1="h" data2=1 data5=5})"},
        {"X-IM;TYPE=googletalk:h", R"(8{data1="h" data2=1 data5=6})"},
        {"X-IM;TYPE=icq:h", R"(8{data1="h" data2=1 data5=7})"},
        {"X-IM;TYPE=jabber:h", R"(8{data1="h" data2=1 data5=8})"},
        {"X-IM;TYPE=netmetting:h", R"(8{data1="h" data2=1 data5=9})"},
        {"X-IM;TYPE=gadugadu:h", R"(8{data1="h" data2=1 data5=10})"},
        {"X-IM;TYPE=facebook:h", R"(8{data1="h" data2=1 data5=11})"},
        {"X-IM;TYPE=signal:h", R"(8{data1="h" data2=1})"},
        {"X-IM;TYPE=skype,work:h", R"(8{data1="h" data2=2 data5=4})"},
        {"X-IM;TYPE=other:h", R"(8{data1="h" data2=0})"},
        {"X-REL;TYPE=assistant:r", R"(11{data1="r" data2=1})"},
        {"X-REL;TYPE=dompartner:r", R"(11{data1="r" data2=4})"},
        {"X-REL;TYPE=ref:r", R"(11{data1="r" data2=11})"},
        {"X-REL;TYPE=spouse:r", R"(11{data1="r" data2=14})"},
        {"X-REL;TYPE=cousin:r", R"(11{data1="r" data2=0})"},
        {"URL;TYPE=homepage:u", R"(13{data1="u" data2=1})"},
        {"URL;TYPE=blog:u", R"(13{data1="u" data2=2})"},
        {"URL;TYPE=profile:u", R"(13{data1="u" data2=3})"},
        {"URL;TYPE=home:u", R"(13{data1="u" data2=4})"},
        {"URL;TYPE=WORK:u", R"(13{data1="u" data2=5})"},
        {"URL;WORK:u", R"(13{data1="u" data2=5})"},
        {"URL;TYPE=ftp:u", R"(13{data1="u" data2=6})"},
        {"URL;TYPE=pref,blog:u", R"(13{data1="u" data2=2})"},
        {"URL:u", R"(13{data1="u" data2=0})"},
        {"ADR;TYPE=HOME:;;s;c;;;", R"(12{data1="s)"
                                   "\n"
                                   R"(c" data2=1 data4="s" data7="c"})"},
        {"ADR;TYPE=work:;;s;;;;", R"(12{data1="s" data2=2 data4="s"})"},
        {"ADR;WORK:;;s;;;;", R"(12{data1="s" data2=2 data4="s"})"},
        {"ADR;TYPE=postal;TYPE=Work:;;s;;;;", R"(12{data1="s" data2=2 data4="s"})"},
        {"ADR;TYPE=intl:;;s;;;;", R"(12{data1="s" data2=0 data4="s"})"},
        {"ADR:;;s;;;;", R"(12{data1="s" data2=0 data4="s"})"},
        {"X-EVENT;TYPE=anniversary:2010-06-01", R"(6{data1=day(2010-06-01) data2=1})"},
        {"X-EVENT;ANNIVERSARY:2010-06-01", R"(6{data1=day(2010-06-01) data2=1})"},
        {"X-EVENT;TYPE=other:2010-06-01", R"(6{data1=day(2010-06-01) data2=0})"},
    };
    // The property line doubles as the row name, so a failure names the exact line.
    for (const auto& [line, row] : rows)
        QTest::newRow(line) << QByteArray(line) << QString::fromUtf8(row);
}

void TestContactImport::vcardTypes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, row);
    // A minimal 3.0 card with N:Smith, so every row also carries that fixed name row ahead of the
    // row under test.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith\r\n" + line + "\r\nEND:VCARD\r\n";
    const QList<pim::_Contact> contacts = importFile(write(QStringLiteral("type.vcf"), card));
    QCOMPARE(contacts.size(), 1);
    // E.g. "TEL;TYPE=pager:1" must describe as the Smith name row, a space, then 3{data1="1"
    // data2=6}.
    QCOMPARE(describe(contacts.first()), R"("Smith" 1{data1="Smith" data3="Smith"} )" + row);
}

void TestContactImport::vcardLabelsReadBack_data()
{
    // Every label the store can hold, and a custom one, as the vCard export writes it.
    QTest::addColumn<int>("type");
    // Name of the column that holds the code: data2 for most kinds, data5 for the messaging
    // service.
    QTest::addColumn<QString>("codeColumn");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("custom");
    // Each tuple is an entity type, a word for the row name, the code column and the map from each
    // stored code to its label. IM appears twice, once for its label and once for its service.
    const std::tuple<int, const char*, const char*, QMap<int, QString>> kinds[] = {
        {pim::ENTITY_PHONE, "phone", "data2", pim::phoneTypeLabels()},
        {pim::ENTITY_EMAIL, "e-mail", "data2", pim::emailTypeLabels()},
        {pim::ENTITY_EVENT, "date", "data2", pim::eventTypeLabels()},
        {pim::ENTITY_IM, "messaging label", "data2", pim::imTypeLabels()},
        {pim::ENTITY_IM, "messaging service", "data5", pim::imProtocolLabels()},
        {pim::ENTITY_RELATION, "relation", "data2", pim::relationTypeLabels()},
        {pim::ENTITY_POSTAL, "address", "data2", pim::postalTypeLabels()},
        {pim::ENTITY_WEBSITE, "web page", "data2", pim::websiteTypeLabels()},
    };
    for (const auto& [type, kind, column, labels] : kinds) {
        // One row per code in the label map, named by the label text, with no custom label.
        for (auto label = labels.cbegin(); label != labels.cend(); ++label)
            QTest::addRow("%s %s", kind, qPrintable(label.value()))
                << type << QString::fromLatin1(column) << label.key() << QString();
        // Custom labels exist only for the data2 label column: code 0 with a text holding a
        // semicolon, quotes, a comma and a non-ASCII letter, all characters a vCard value has to
        // carry through its own syntax.
        if (QLatin1String(column) == QLatin1String("data2"))
            QTest::addRow("%s custom", kind)
                << type << QString::fromLatin1(column) << 0 << QString::fromUtf8("Hytta; på \"fjellet\", 2");
    }
}

// Builds a contact, writes it with the vCard export's property list and card writer, parses the
// text again and converts it with VCardImport, all in memory without a file.
void TestContactImport::vcardLabelsReadBack()
{
    QFETCH(int, type);
    QFETCH(QString, codeColumn);
    QFETCH(int, code);
    QFETCH(QString, custom);
    pim::_Contact original(0, QString(), QStringLiteral("Ingrid Berg"));
    original.entities[pim::ENTITY_NAME] << row({{"data2", "Ingrid"}, {"data3", "Berg"}});
    // data1 and data4 give every kind a value to write, including a street for addresses; the code
    // goes in the column under test and the custom text in data3.
    pim::_Entity labelled = row({{"data1", "x"}, {"data4", "Gate 1"}, {codeColumn, code}, {"data3", custom}});
    // Two identical rows, so the check below also catches one being merged into the other or
    // dropped.
    original.entities[type] << labelled << labelled;

    const QList<VCardPropertyList> cards = vcard_parse(vcard_write_card(VCardExport::cardProperties(original)));
    QCOMPARE(cards.size(), 1);
    const QList<pim::_Entity> back = VCardImport::convert(cards.first()).entities.value(type);
    QCOMPARE(back.size(), 2);
    for (const pim::_Entity& r : back) {
        // fieldCode reads the code from the stored value, so the check compares codes, not their
        // storage form.
        QCOMPARE(pim::fieldCode(r.values.value(codeColumn)), code);
        // For built-in labels custom is empty, so data3 must also come back empty.
        QCOMPARE(pim::columnText(r, "data3"), custom);
    }
}

// Each row is the body of one card between VERSION:3.0 and END:VCARD, and the describe text of the
// single contact it must give.
void TestContactImport::vcardCards_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("contact");
    QTest::newRow("FN without N names the contact")
        << QByteArray("FN:Acme AS\r\n") << R"("Acme AS" 1{data1="Acme AS"})";
    QTest::newRow("empty N with FN") << QByteArray("N:;;;;\r\nFN:Acme AS\r\n") << R"("Acme AS" 1{data1="Acme AS"})";
    // Neither N nor FN names the card, so it has no name row at all.
    QTest::newRow("empty N without FN") << QByteArray("N:;;;;\r\n") << R"("")";
    QTest::newRow("N and FN: N wins") << QByteArray("FN:Whatever\r\nN:Berg;Ingrid\r\n")
                                      << R"("Ingrid Berg" 1{data1="Ingrid Berg" data2="Ingrid" data3="Berg"})";
    QTest::newRow("N alone is the family name")
        << QByteArray("N:Smith\r\n") << R"("Smith" 1{data1="Smith" data3="Smith"})";
    // A sixth N component is ignored; the full name is put together as prefix, given, middle,
    // family, suffix.
    QTest::newRow("N family first, all five")
        << QByteArray("N:Berg;Ingrid;Q;Dr.;Jr.;extra\r\n")
        << R"("Dr. Ingrid Q Berg Jr." 1{data1="Dr. Ingrid Q Berg Jr." data2="Ingrid" data3="Berg" data4="Q" data5="Dr." data6="Jr."})";
    QTest::newRow("escaped components")
        << QByteArray("N:Smith\\, Jr;John\\;Paul\r\n")
        << R"("John;Paul Smith, Jr" 1{data1="John;Paul Smith, Jr" data2="John;Paul" data3="Smith, Jr"})";
    QTest::newRow("text values unescaped") << QByteArray("N:A\r\nNOTE:Smith\\, John\\nnext\\\\end\r\n")
                                           << "\"A\" 1{data1=\"A\" data3=\"A\"} 9{data1=\"Smith, John\nnext\\end\"}";
    // Phones write an empty property for each unused slot; a filled one of the same kind stays.
    QTest::newRow("blank values store nothing")
        << QByteArray("N:A\r\nTEL;CELL:\r\nTEL;CELL:+47 1\r\nTEL;VALUE=uri:tel:\r\nEMAIL;INTERNET;CHARSET=UTF-8:\r\n"
                      "URL:\r\nORG:Acme\r\nORG:\r\nORG:;\r\nNICKNAME:Al\r\nNICKNAME:\r\nTITLE:\r\nNOTE:\r\n"
                      "ADR;HOME:;;;;;;\r\nBDAY:\r\nX-EVENT:\r\nCATEGORIES:\r\nX-IM;TYPE=skype:\r\nX-REL:\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:=\r\n\r\nN:;;;;\r\nitem1.URL:\r\nitem1.X-ABLabel:Blog\r\n")
        << R"("A" 1{data1="A" data3="A"} 3{data1="+47 1" data2=2} 5{data1="Al"} 10{data1="Acme"})";
    // Plain NOTE lines are joined into one note with a line break between them, and the empty
    // third adds nothing.
    QTest::newRow("two NOTEs one note, the second on its own line")
        << QByteArray("N:A\r\nNOTE:one\r\nNOTE:two\r\nNOTE:\r\n")
        << "\"A\" 1{data1=\"A\" data3=\"A\"} 9{data1=\"one\ntwo\"}";
    // A NOTE with a group prefix becomes its own note row, while the ungrouped ones before and
    // after it still join.
    QTest::newRow("a grouped NOTE a note of its own")
        << QByteArray("N:A\r\nNOTE:one\r\nnote2.NOTE:two\r\nNOTE:three\r\n")
        << "\"A\" 1{data1=\"A\" data3=\"A\"} 9{data1=\"one\nthree\"} 9{data1=\"two\"}";
    QTest::newRow("TITLE then ORG, one row")
        << QByteArray("N:A\r\nTITLE:Chief\r\nORG:Acme;Sales;Floor 3\r\n")
        << R"("A" 1{data1="A" data3="A"} 10{data1="Acme" data4="Chief" data5="Sales"})";
    QTest::newRow("ORG then TITLE, one row") << QByteArray("N:A\r\nORG:Acme\r\nTITLE:Chief\r\n")
                                             << R"("A" 1{data1="A" data3="A"} 10{data1="Acme" data4="Chief"})";
    QTest::newRow("two TEL in file order") << QByteArray("N:A\r\nTEL:2\r\nTEL;TYPE=pager:1\r\n")
                                           << R"("A" 1{data1="A" data3="A"} 3{data1="2" data2=2} 3{data1="1" data2=6})";
    QTest::newRow("lower-case names") << QByteArray("n:A\r\ntel;type=cell:1\r\nnote:x\r\n")
                                      << R"("A" 1{data1="A" data3="A"} 3{data1="1" data2=2} 9{data1="x"})";
    QTest::newRow("grouped properties")
        << QByteArray("N:A\r\nitem1.TEL:1\r\nitem2.EMAIL:a@b.c\r\nitem2.X-ABLabel:x\r\n")
        << R"("A" 1{data1="A" data3="A"} 3{data1="1" data2=2} 4{data1="a@b.c" data2=1 data3="x"})";
    // A group's X-ABLabel applies whether it comes before or after the property, and the group
    // name is matched in any letter case. The _$!<HomePage>!$_ label yields no custom text, and a
    // label whose group has no property is dropped.
    QTest::newRow("custom labels of groups")
        << QByteArray("N:A\r\nitem1.X-ABLabel:Before\r\nitem1.TEL;TYPE=other:1\r\nITEM2.URL:u\r\n"
                      "item2.X-ABLABEL:_$!<HomePage>!$_\r\nitem3.X-ABLabel:orphan\r\n"
                      "item4.X-REL:r\r\nitem4.X-ABLabel;CHARSET=UTF-8:Tante Åse\\, eldste\r\n")
        << R"("A" 1{data1="A" data3="A"} 3{data1="1" data2=0 data3="Before"} 11{data1="r" data2=0 )"
           R"(data3="Tante Åse, eldste"} 13{data1="u" data2=0})";
    // The post office box and the extended address are lines of the street before it.
    QTest::newRow("ADR of seven components")
        << QByteArray("N:A\r\nADR;TYPE=work:Box 1;Ext;Gate 1;Oslo;Viken;0150;Norway\r\n")
        << "\"A\" 1{data1=\"A\" data3=\"A\"} 12{data1=\"Box 1\nExt\nGate 1\nOslo, Viken 0150\nNorway\" data10=\"Norway\" "
           "data2=2 data4=\"Box 1\nExt\nGate 1\" data7=\"Oslo\" data8=\"Viken\" data9=\"0150\"}";
    // The two components are the post office box and the extended address, which become street
    // lines.
    QTest::newRow("ADR of two components")
        << QByteArray("N:A\r\nADR:Box 1;Ext\r\n")
        << "\"A\" 1{data1=\"A\" data3=\"A\"} 12{data1=\"Box 1\nExt\" data2=0 data4=\"Box 1\nExt\"}";
    QTest::newRow("ADR of a street alone") << QByteArray("N:A\r\nADR:;;Gate 1;;;;\r\n")
                                           << "\"A\" 1{data1=\"A\" data3=\"A\"} 12{data1=\"Gate 1\" data2=0 data4=\"Gate 1\"}";
    // The categories value is kept whole in data2, commas included, rather than split into several
    // groups.
    QTest::newRow("CATEGORIES whole") << QByteArray("N:A\r\nCATEGORIES:Friends,Work\r\n")
                                      << R"("A" 1{data1="A" data3="A"} 7{data2="Friends,Work"})";
    QTest::newRow("NICKNAME") << QByteArray("N:A\r\nNICKNAME:Al\r\n") << R"("A" 1{data1="A" data3="A"} 5{data1="Al"})";
    // A birthday with a time of day other than midnight stays a date-time instead of a day.
    QTest::newRow("BDAY extended with time")
        << QByteArray("N:A\r\nBDAY:1985-04-12T08:30:00\r\n")
        << R"("A" 1{data1="A" data3="A"} 6{data1=date(1985-04-12T08:30:00) data2=3})";
    QTest::newRow("BDAY basic form") << QByteArray("N:A\r\nBDAY:19850412\r\n")
                                     << R"("A" 1{data1="A" data3="A"} 6{data1=day(1985-04-12) data2=3})";
    // São Paulo skipped the midnight of 1999-10-03: a day is never read as a local instant.
    QTest::newRow("BDAY without a local midnight")
        << QByteArray("N:A\r\nBDAY:1999-10-03\r\n") << R"("A" 1{data1="A" data3="A"} 6{data1=day(1999-10-03) data2=3})";
    QTest::newRow("BDAY as the own export writes it")
        << QByteArray("N:A\r\nBDAY:1999-10-03T00:00:00\r\n")
        << R"("A" 1{data1="A" data3="A"} 6{data1=day(1999-10-03) data2=3})";
    QTest::newRow("BDAY at midnight UTC") << QByteArray("N:A\r\nBDAY:1988-02-29T00:00:00Z\r\n")
                                          << R"("A" 1{data1="A" data3="A"} 6{data1=day(1988-02-29) data2=3})";
    // The basic year-less form "--0412" gives a day in 1604, the same year the CSV reader uses.
    QTest::newRow("BDAY without a year in the phone's year")
        << QByteArray("N:A\r\nBDAY:--0412\r\n") << R"("A" 1{data1="A" data3="A"} 6{data1=day(1604-04-12) data2=3})";
    QTest::newRow("BDAY other text kept")
        << QByteArray("N:A\r\nBDAY:12 April\r\n") << R"("A" 1{data1="A" data3="A"} 6{data1="12 April" data2=3})";
    // A basic-form date-time with a zone stays a date-time; only midnight UTC, as in the next row,
    // turns into a plain day.
    QTest::newRow("BDAY basic form with a time and a zone")
        << QByteArray("N:A\r\nBDAY:19531015T231000Z\r\n")
        << R"("A" 1{data1="A" data3="A"} 6{data1=date(1953-10-15T23:10:00Z) data2=3})";
    QTest::newRow("BDAY basic form at midnight UTC")
        << QByteArray("N:A\r\nBDAY:19880229T000000Z\r\n") << R"("A" 1{data1="A" data3="A"} 6{data1=day(1988-02-29) data2=3})";
    // With VALUE=uri, the "tel:" scheme is removed and the number is stored.
    QTest::newRow("TEL as a tel link") << QByteArray("N:A\r\nTEL;VALUE=uri;TYPE=cell:tel:+1-555-555-0100\r\n")
                                       << R"("A" 1{data1="A" data3="A"} 3{data1="+1-555-555-0100" data2=2})";
    // Four base64 characters give three bytes; the two empty PHOTO lines after it do not remove
    // that picture.
    QTest::newRow("empty PHOTO keeps the picture before it")
        << QByteArray("N:A\r\nPHOTO;ENCODING=b:QUJD\r\nPHOTO:\r\nPHOTO;ENCODING=b:\r\n")
        << R"("A" 1{data1="A" data3="A"} 2{data15=bytes(3)})";
    QTest::newRow("PHOTO links are no picture")
        << QByteArray("N:A\r\nPHOTO;VALUE=uri:https://www.example.org/a.jpg\r\nPHOTO:http://example.org/b.png\r\n"
                      "PHOTO;VALUE=uri:data:image/png;base64,not base64!\r\n")
        << R"("A" 1{data1="A" data3="A"})";
    // The second photo replaces the first: its percent-encoded data after the escaped comma gives
    // 7 bytes, while the first alone gives 12, as the next row shows.
    QTest::newRow("PHOTO data links decoded")
        << QByteArray("N:A\r\nPHOTO:data:image/png;base64,iVBORw0K\r\n GgoAAAAN\r\nitem1.PHOTO;VALUE=URI:DATA:image/gif\\,GIF89a%01\r\n")
        << R"("A" 1{data1="A" data3="A"} 2{data15=bytes(7)})";
    // The folded base64 is unfolded before decoding: 16 characters give 12 bytes.
    QTest::newRow("PHOTO base64 data link")
        << QByteArray("N:A\r\nPHOTO:data:image/png;base64,iVBORw0K\r\n GgoAAAAN\r\n")
        << R"("A" 1{data1="A" data3="A"} 2{data15=bytes(12)})";
    QTest::newRow("company named by ORG without N or FN")
        << QByteArray("ORG:Nordlys Bakeri AS;Bakeriet\r\nTEL;TYPE=WORK:+47 22 55 50 10\r\n")
        << R"("Nordlys Bakeri AS" 1{data1="Nordlys Bakeri AS"} 3{data1="+47 22 55 50 10" data2=3} )"
           R"(10{data1="Nordlys Bakeri AS" data5="Bakeriet"})";
    QTest::newRow("empty N, no FN: named by ORG")
        << QByteArray("N:;;;;\r\nORG:Acme AS\r\n") << R"("Acme AS" 1{data1="Acme AS"} 10{data1="Acme AS"})";
    QTest::newRow("nothing to name it by") << QByteArray("ORG:;Sales\r\nTEL:+47 1\r\n")
                                           << R"("" 3{data1="+47 1" data2=2} 10{data5="Sales"})";
    // Eight base64 characters give six bytes, so the later photo is the one kept.
    QTest::newRow("two PHOTO: the second wins")
        << QByteArray("N:A\r\nPHOTO;ENCODING=B:QUJD\r\nPHOTO;ENCODING=b:QUJDREVG\r\n")
        << R"("A" 1{data1="A" data3="A"} 2{data15=bytes(6)})";
    QTest::newRow("UTF-8 without CHARSET")
        << QByteArray("N:Ruiz;Tomás\r\n") << R"("Tomás Ruiz" 1{data1="Tomás Ruiz" data2="Tomás" data3="Ruiz"})";
    QTest::newRow("CHARSET=ISO-8859-1") << QByteArray("N;CHARSET=ISO-8859-1:Ruiz;Tom\xe1s\r\n")
                                        << R"("Tomás Ruiz" 1{data1="Tomás Ruiz" data2="Tomás" data3="Ruiz"})";
    QTest::newRow("quoted-printable soft break")
        << QByteArray("N:A\r\nNOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 one=\r\n two\r\n")
        << R"("A" 1{data1="A" data3="A"} 9{data1="Café one two"})";
    // Unfolding drops exactly one leading blank: two spaces leave one, a tab leaves none. Folding
    // inside a parameter also works, so "TYPE=ho" and "me" make "home".
    QTest::newRow("folded line: one blank dropped")
        << QByteArray("N:A\r\nNOTE:abc\r\n  def\r\n\tghi\r\nTEL;TYPE=ho\r\n me:1\r\n")
        << R"("A" 1{data1="A" data3="A"} 3{data1="1" data2=1} 9{data1="abc defghi"})";
    QTest::newRow("markup and percent literal")
        << QByteArray("N:<b>%1</b>;\"Q\"\r\n")
        << R"(""Q" <b>%1</b>" 1{data1=""Q" <b>%1</b>" data2=""Q"" data3="<b>%1</b>"})";
    QTest::newRow("unknown properties skipped")
        << QByteArray("N:A\r\nUID:1\r\nREV:2\r\nLABEL:x\r\nX-FOO:y\r\n") << R"("A" 1{data1="A" data3="A"})";
}

void TestContactImport::vcardCards()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, contact);
    // The body is placed between a 3.0 header and END, so each row only lists properties; every
    // body line must end in CR LF itself.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
    const QList<pim::_Contact> contacts = importFile(write(QStringLiteral("card.vcf"), card));
    QCOMPARE(contacts.size(), 1);
    QCOMPARE(describe(contacts.first()), contact);
}

void TestContactImport::roundTrip_data()
{
    // One row of each kind written by the export and read back; where the format does not carry
    // a value, the row read back differs as shown (an empty text: the export writes no such row).
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("vcard");
    QTest::addColumn<QString>("csv");
    // Builds a QVariantMap from a braced list of column and value pairs, so each row states its
    // values inline.
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> list) {
        QVariantMap m;
        for (const auto& [k, v] : list)
            m.insert(k, v);
        return m;
    };
    const QDate birthday(1985, 4, 12);
    // The word "same" means the row read back must describe exactly like the row that was written.
    QTest::newRow("phone mobile") << 3 << map({{"data1", "+47 1"}, {"data2", 2}}) << "same"
                                  << "same";
    QTest::newRow("phone work fax") << 3 << map({{"data1", "+47 1"}, {"data2", 4}}) << "same"
                                    << "same";
    QTest::newRow("phone main") << 3 << map({{"data1", "+47 1"}, {"data2", 12}}) << "same"
                                << "same";
    QTest::newRow("phone other") << 3 << map({{"data1", "+47 1"}, {"data2", 0}}) << "same"
                                 << "same";
    QTest::newRow("phone custom label: not in CSV")
        << 3 << map({{"data1", "+47 1"}, {"data2", 0}, {"data3", "Cabin"}}) << "same"
        << R"(3{data1="+47 1" data2=0})";
    QTest::newRow("email work") << 4 << map({{"data1", "a@b.c"}, {"data2", 2}}) << "same"
                                << "same";
    QTest::newRow("email home") << 4 << map({{"data1", "a@b.c"}, {"data2", 1}}) << "same"
                                << "same";
    QTest::newRow("nickname") << 5 << map({{"data1", "Al"}}) << "same"
                              << "same";
    QTest::newRow("birthday") << 6 << map({{"data1", birthday}, {"data2", 3}}) << "same"
                              << "same";
    QTest::newRow("anniversary") << 6 << map({{"data1", birthday}, {"data2", 1}}) << "same"
                                 << "same";
    // A year-less day, as it is stored in 1604, has to come back as that same day through both
    // formats.
    QTest::newRow("year-less birthday as the phone keeps it")
        << 6 << map({{"data1", QDate(1604, 5, 17)}, {"data2", 3}}) << "same"
        << "same";
    QTest::newRow("group") << 7 << map({{"data2", "Friends, Work"}}) << "same"
                           << "same";
    QTest::newRow("IM skype") << 8 << map({{"data1", "h"}, {"data2", 1}, {"data5", 4}}) << "same"
                              << "same";
    // The work label of an IM row does not survive CSV and comes back as Home.
    QTest::newRow("IM work: Home in CSV") << 8 << map({{"data1", "h"}, {"data2", 2}, {"data5", 4}}) << "same"
                                          << R"(8{data1="h" data2=1 data5=4})";
    QTest::newRow("note with breaks and separators") << 9 << map({{"data1", "a, b; c\\d\nline \"two\""}}) << "same"
                                                     << "same";
    QTest::newRow("organization") << 10 << map({{"data1", "Acme, AS"}, {"data4", "Chief"}, {"data5", "Sales"}})
                                  << "same"
                                  << "same";
    QTest::newRow("relation spouse") << 11 << map({{"data1", "Kari"}, {"data2", 14}}) << "same"
                                     << "same";
    QTest::newRow("address work") << 12
                                  << map({{"data4", "Gate 1; 2"},
                                          {"data7", "Oslo"},
                                          {"data8", "Viken"},
                                          {"data9", "0150"},
                                          {"data10", "Norway"},
                                          {"data2", 2}})
                                  << "same"
                                  << "same";
    QTest::newRow("website blog") << 13 << map({{"data1", "https://x.example"}, {"data2", 2}}) << "same"
                                  << "same";
    QTest::newRow("photo: not in CSV") << 2 << map({{"data15", QByteArray("\x89PNG\0\1\2", 7)}}) << "same"
                                       << "";
}

// Writes one contact through both exports into the temporary directory and imports each file. Each
// file must give that one contact, with its full name, its name row and the row under test as the
// row's table expects.
void TestContactImport::roundTrip()
{
    QFETCH(int, type);
    QFETCH(QVariantMap, values);
    QFETCH(QString, vcard);
    QFETCH(QString, csv);

    pim::_Contact original(0, QString(), QStringLiteral("Ingrid Berg"));
    original.entities[pim::ENTITY_NAME] << row({{"data2", "Ingrid"}, {"data3", "Berg"}, {"data1", "Ingrid Berg"}});
    pim::_Entity extra = row(values);
    // The formatted address text is composed here, so the original row already holds the data1
    // that the importers compose from the parts.
    if (type == pim::ENTITY_POSTAL)
        extra.values.insert(QStringLiteral("data1"), pim::postalAddressText(extra));
    original.entities[type] << extra;
    // CSVExport keeps a pointer to this list, which stays alive until after end() below.
    const QList<pim::_Contact> list{original};
    // The description of the written row, used wherever the table says "same".
    const QString same = describeRows(type, {extra});

    const QString vcfPath = m_dir.filePath(QStringLiteral("round.vcf"));
    VCardExport vcardExport(vcfPath);
    // begin, exportItem and end are called in this order on each export, and the file is read only
    // after end().
    vcardExport.begin();
    vcardExport.exportItem(original);
    vcardExport.end();
    const QString csvPath = m_dir.filePath(QStringLiteral("round.csv"));
    CSVExport csvExport(csvPath, &list);
    csvExport.begin();
    csvExport.exportItem(original);
    csvExport.end();

    // The same checks run on the vCard file and the CSV file, each against its own expected text.
    for (const auto& [path, expected] : {std::pair{vcfPath, vcard}, std::pair{csvPath, csv}}) {
        const QList<pim::_Contact> back = importFile(path);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().fullName, original.fullName);
        // The name row has to come back unchanged in both formats, whatever kind is under test.
        QCOMPARE(describeRows(1, back.first().entities.value(1)),
                 describeRows(1, original.entities.value(pim::ENTITY_NAME)));
        QCOMPARE(describeRows(type, back.first().entities.value(type)),
                 expected == QLatin1String("same") ? same : expected);
    }
}

// Gives the test a main function with a QCoreApplication and no GUI; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestContactImport)
#include "tst_contactimport.moc"
