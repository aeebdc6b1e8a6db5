// The text contact exports: vCard lines by row type, a rich set read back by python3-vobject,
// CSV read back by Python's csv module, the text table's widths, and the failures that must
// leave an older file as it was.

#include "ExportTestUtil.h"

#include <CSVExport.h>
#include <ContactRowText.h>
#include <TestEnvironment.h>
#include <TxtExport.h>
#include <VCardExport.h>
#include <VCardImport.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace exporttest;
using Values = QMap<QString, QVariant>;

namespace {

// The texts every value is tried with: non-ASCII letters, separators, backslashes, line breaks.
const QString kNasty = QString::fromUtf8("Å\xc3\xb8 a,b;c\\d \"q\" <x&y>");
// Adds both an LF and a CR LF break after the separators and escapes of kNasty.
const QString kNastyBreaks = kNasty + QStringLiteral("\nline two\r\nthree");

// The Python checker script in the source tree. It is called with a mode, the exported file, and a
// JSON file of what it should find.
QString checker()
{
    return testenv::sourceDir() + QStringLiteral("/tests/exchange/check_exports.py");
}

// Hex SHA-1 of the photo bytes, which the checker is given as photo_sha1 to match the photo it
// decodes.
QString sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Runs EXPORTER over CONTACTS as the worker does.
void exportAll(AbsFormatExport<const pim::_Contact>& exporter, const QList<pim::_Contact>& contacts)
{
    exporter.begin();
    for (const pim::_Contact& c : contacts)
        exporter.exportItem(c);
    exporter.end();
}

// People as phones and address books hold them: a named person with a year-less birthday and an
// e-mail one longer than its column; one named only by FN (as the vCard standard's samples write
// people) of a company with a name longer than its column; one with an e-mail exactly as long as
// its column and a full birthday.
QList<pim::_Contact> tableContacts()
{
    // data1 is the address and data2 the type code. In textColumnsApart, code 1 lands under
    // Email:Home and code 2 under Email:Work.
    const auto email = [](const char* address, int code) {
        return QPair<int, Values>{pim::ENTITY_EMAIL, {{"data1", address}, {"data2", code}}};
    };
    return {contact(1, "Alice Martin",
                    {{pim::ENTITY_NAME, {{"data1", "Alice Martin"}, {"data2", "Alice"}, {"data3", "Martin"}}},
                     email("alice.martin@gmail.example", 1),
                     email("alice@contoso.example", 2),
                     {pim::ENTITY_EVENT, {{"data1", "1604-03-15T00:00:00"}, {"data2", 3}}},
                     {pim::ENTITY_WEBSITE,
                      {{"data1", "https://blog.contoso.example/2019/03/15/moving-our-office-to-the-harbour"},
                       {"data2", 2}}}}),
            contact(2, "Frank Dawson",
                    {{pim::ENTITY_NAME, {{"data1", "Frank Dawson"}}},
                     {pim::ENTITY_ORGANIZATION, {{"data1", "Lotus Development Corporation"}}},
                     email("fdawson@lotus.example", 2)}),
            contact(3, "Ingrid Berg",
                    {{pim::ENTITY_NAME, {{"data1", "Ingrid Berg"}, {"data2", "Ingrid"}, {"data3", "Berg"}}},
                     email("ingrid.berg@email.example", 2),
                     {pim::ENTITY_EVENT, {{"data1", "1988-02-29T00:00:00"}, {"data2", 3}}}})};
}

// Returns an empty string on success, otherwise the exception's text. end is called in the catch
// block because exportAll does not reach its own end once begin or exportItem throws.
QString runExport(AbsFormatExport<const pim::_Contact>& exporter, const QList<pim::_Contact>& contacts)
{
    try {
        exportAll(exporter, contacts);
    } catch (const std::exception& e) {
        exporter.end();
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Exports CONTACTS to PATH and has python3-vobject read them back against EXPECTED (the cards as
// check_exports.py takes them); the failure, empty when all matches.
QString vcardReadByVobject(const QString& path, const QList<pim::_Contact>& contacts, const QJsonArray& expected)
{
    VCardExport exporter(path);
    const QString failure = runExport(exporter, contacts);
    if (!failure.isEmpty())
        return failure;
    // The expected cards go into a JSON file beside the export, which the checker reads.
    const QString expectedPath = path + QStringLiteral(".json");
    if (!writeAll(expectedPath, QJsonDocument(expected).toJson()))
        return QStringLiteral("cannot write ") + expectedPath;
    QString error;
    // error stays empty when the checker accepts every card.
    run(testenv::python(), {checker(), "vcard", path, expectedPath}, &error);
    return error;
}

} // namespace

class TestContactExports : public QObject
{
    Q_OBJECT
private slots:
    void vcardLines_data();
    void vcardLines();
    void vcardFile();
    void vcardReadByVobject();
    void yearlessBirthdayReadBack();
    void csvReadByPython();
    void csvColumns();
    void csvField_data();
    void csvField();
    void textTable();
    void textColumnsApart();
    void csvNamesAndYearlessDates();
    void textWidths_data();
    void textWidths();
    void failuresKeepOlderFile_data();
    void failuresKeepOlderFile();

private:
    // Shared by every test of the class; each test writes under its own file name.
    QTemporaryDir m_dir;
};

// Each row gives one entity of the contact and the exact lines expected between FN and END:VCARD.
void TestContactExports::vcardLines_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QByteArray>("lines");

    // N writes data3, then data2, then three more parts with data6 last. As the next row shows,
    // each part escapes commas, semicolons, backslashes and line breaks.
    QTest::newRow("name, family first") << int(pim::ENTITY_NAME) << Values{{"data2", "Anna"}, {"data3", "Berg"}}
                                        << QByteArray("N;CHARSET=UTF-8:Berg;Anna;;;\r\n");
    QTest::newRow("name components escaped")
        << int(pim::ENTITY_NAME) << Values{{"data2", "A;n\nn"}, {"data3", "B,\\"}, {"data6", "Jr."}}
        << QByteArray("N;CHARSET=UTF-8:B\\,\\\\;A\\;n\\nn;;;Jr.\r\n");
    // An organization also writes a TITLE line, which is empty here, before ORG.
    QTest::newRow("company with a semicolon") << int(pim::ENTITY_ORGANIZATION) << Values{{"data1", "A;B"}}
                                              << QByteArray("TITLE;CHARSET=UTF-8:\r\nORG;CHARSET=UTF-8:A\\;B;;;\r\n");
    // Type 0 writes TYPE=intl. Address parts are quoted-printable, so spaces become =20. data4
    // fills the third of seven parts and data7 the fourth.
    QTest::newRow("postal of type 0") << int(pim::ENTITY_POSTAL)
                                      << Values{{"data2", 0}, {"data4", "Main St 1"}, {"data7", "Oslo"}}
                                      << QByteArray("ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;TYPE=intl:;;Main=20St="
                                                    "201;Oslo;;;\r\n");
    // The line feed is encoded as =0A, while the comma is escaped as \, and left unencoded.
    QTest::newRow("postal keeps its line break encoded")
        << int(pim::ENTITY_POSTAL) << Values{{"data2", 1}, {"data4", "a\nb,c"}}
        << QByteArray("ADR;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;TYPE=home:;;a=0Ab\\,c;;;;\r\n");
    // Type code 7 writes no TYPE parameter at all.
    QTest::newRow("phone without TYPE") << int(pim::ENTITY_PHONE) << Values{{"data1", "+47 1"}, {"data2", 7}}
                                        << QByteArray("TEL:+47 1\r\n");
    QTest::newRow("mobile phone") << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", 2}}
                                  << QByteArray("TEL;TYPE=cell:1\r\n");
    QTest::newRow("main phone") << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", 12}}
                                << QByteArray("TEL;TYPE=main:1\r\n");
    QTest::newRow("other phone") << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", 0}}
                                 << QByteArray("TEL;TYPE=other:1\r\n");
    // Code 17 writes two types, work and cell.
    QTest::newRow("work mobile") << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", 17}}
                                 << QByteArray("TEL;TYPE=work,cell:1\r\n");
    // A custom label groups TEL with an X-ABLabel line under the prefix item1. The label's comma
    // is escaped, and TYPE still follows code 0.
    QTest::newRow("phone with a custom label")
        << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", 0}, {"data3", "Cabin, big"}}
        << QByteArray("item1.TEL;TYPE=other:1\r\nitem1.X-ABLabel;CHARSET=UTF-8:Cabin\\, big\r\n");
    // A type code given as the string "1" maps the same way as the number would.
    QTest::newRow("home phone") << int(pim::ENTITY_PHONE) << Values{{"data1", "1"}, {"data2", "1"}}
                                << QByteArray("TEL;TYPE=home,voice:1\r\n");
    QTest::newRow("birthday") << int(pim::ENTITY_EVENT) << Values{{"data1", "1980-02-29"}, {"data2", 3}}
                              << QByteArray("BDAY:1980-02-29\r\n");
    // A QDateTime value writes its date and time in ISO form with Z, unlike the plain date text
    // above.
    QTest::newRow("birthday from a date-time")
        << int(pim::ENTITY_EVENT)
        << Values{{"data1", QDateTime(QDate(1980, 2, 29), QTime(12, 0), Qt::UTC)}, {"data2", 3}}
        << QByteArray("BDAY:1980-02-29T12:00:00Z\r\n");
    // The phone keeps a birthday without a year in 1604; vCard writes it without one.
    QTest::newRow("birthday without a year")
        << int(pim::ENTITY_EVENT) << Values{{"data1", "1604-05-17T00:00:00"}, {"data2", 3}}
        << QByteArray("BDAY:--05-17\r\n");
    // The time of day on a 1604 date is dropped, so noon on 29 February still writes --02-29.
    QTest::newRow("29 February without a year, at noon as synced")
        << int(pim::ENTITY_EVENT) << Values{{"data1", "1604-02-29T12:00:00"}, {"data2", 3}}
        << QByteArray("BDAY:--02-29\r\n");
    // A value that is already year-less text is written as it is.
    QTest::newRow("birthday without a year kept")
        << int(pim::ENTITY_EVENT) << Values{{"data1", "--05-17"}, {"data2", 3}} << QByteArray("BDAY:--05-17\r\n");
    // Event codes other than 3 write X-EVENT: code 2 gives TYPE=other and code 1 TYPE=anniversary.
    QTest::newRow("other event") << int(pim::ENTITY_EVENT) << Values{{"data1", "2000-01-01"}, {"data2", 2}}
                                 << QByteArray("X-EVENT;TYPE=other:2000-01-01\r\n");
    QTest::newRow("anniversary") << int(pim::ENTITY_EVENT) << Values{{"data1", "2000-01-01"}, {"data2", 1}}
                                 << QByteArray("X-EVENT;TYPE=anniversary:2000-01-01\r\n");
    // A web page with no data2 is written as TYPE=other.
    QTest::newRow("web page of type 0") << int(pim::ENTITY_WEBSITE) << Values{{"data1", "http://a"}}
                                        << QByteArray("URL;TYPE=other:http://a\r\n");
    // The note is escaped first and then quoted-printable encoded: the comma becomes \, and the CR
    // LF becomes =0D=0A.
    QTest::newRow("note, escaped and encoded")
        << int(pim::ENTITY_NOTE) << Values{{"data1", "a, b\r\nc"}}
        << QByteArray("NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:a\\,=20b=0D=0Ac\r\n");
    // data5 4 gives skype and data2 1 gives home, in that order in TYPE.
    QTest::newRow("skype") << int(pim::ENTITY_IM) << Values{{"data1", "h"}, {"data2", 1}, {"data5", 4}}
                           << QByteArray("X-IM;CHARSET=UTF-8;TYPE=skype,home:h\r\n");
    QTest::newRow("IM of an unknown protocol and no label")
        << int(pim::ENTITY_IM) << Values{{"data1", "h"}, {"data5", 12}}
        << QByteArray("X-IM;CHARSET=UTF-8;TYPE=other:h\r\n");
    QTest::newRow("relation referred by") << int(pim::ENTITY_RELATION) << Values{{"data1", "R"}, {"data2", 11}}
                                          << QByteArray("X-REL;CHARSET=UTF-8;TYPE=ref:R\r\n");
    QTest::newRow("group") << int(pim::ENTITY_GROUP) << Values{{"data2", "Friends, old"}}
                           << QByteArray("CATEGORIES;CHARSET=UTF-8:Friends\\, old\r\n");
    QTest::newRow("e-mail") << int(pim::ENTITY_EMAIL) << Values{{"data1", "a@b"}, {"data2", 2}}
                            << QByteArray("EMAIL;TYPE=internet,work:a@b\r\n");
    // 100 bytes give 136 base64 characters. The fold is placed after the 75th, so 61 characters
    // follow on the continuation line, which starts with a space.
    QTest::newRow("photo of 100 bytes") << int(pim::ENTITY_PHOTO) << Values{{"data15", QByteArray(100, 'x')}}
                                        << "PHOTO;ENCODING=B;TYPE=JPEG:" +
                                               QByteArray(100, 'x').toBase64().insert(75, "\r\n ") + "\r\n";
    // An entity type with no vCard mapping adds no line at all.
    QTest::newRow("unknown type") << 14 << Values{{"data1", "x"}} << QByteArray();
}

void TestContactExports::vcardLines()
{
    QFETCH(int, type);
    QFETCH(Values, values);
    QFETCH(QByteArray, lines);
    const pim::_Contact c = contact(1, QStringLiteral("Anna Berg"), {{type, values}});
    // Every card opens with VERSION:3.0 and an FN line taken from the contact's name.
    QCOMPARE(vcard_write_card(VCardExport::cardProperties(c)),
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:Anna Berg\r\n" + lines + "END:VCARD\r\n");
}

void TestContactExports::vcardFile()
{
    const QString path = m_dir.filePath(QStringLiteral("plain.vcf"));
    VCardExport empty(path);
    // An export with no contacts still creates the file, and leaves it empty.
    QCOMPARE(runExport(empty, {}), QString());
    QVERIFY(QFileInfo(path).exists());
    QCOMPARE(QFileInfo(path).size(), 0);

    // The second export writes to the same path and replaces the empty file with exactly two
    // cards.
    VCardExport two(path);
    QCOMPARE(runExport(two, {contact(1, "A"), contact(2, "B")}), QString());
    QCOMPARE(readAll(path), QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:A\r\nEND:VCARD\r\n"
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:B\r\nEND:VCARD\r\n"));
}

void TestContactExports::vcardReadByVobject()
{
    // A 1 MiB photo filled with a varied byte pattern, so its base64 runs over many folded lines.
    QByteArray bigPhoto(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < bigPhoto.size(); ++i)
        bigPhoto[i] = char((quint32(i) * 7919u) >> 3);
    // A note of over 100000 characters that keeps every kind of line break.
    const QString note = kNastyBreaks + QString(100000, u'n');

    QList<pim::_Contact> contacts;
    QJsonArray expected;
    const QList<QString> texts = {kNasty, kNastyBreaks};
    // One rich contact per text. The first carries the big photo and the long note, the second a
    // small photo and the note text itself.
    for (int i = 0; i < texts.size(); ++i) {
        const QString t = texts.at(i);
        const QByteArray photo = i == 0 ? bigPhoto : QByteArray("\x89PNG\r\n\x1a\n tiny");
        contacts << contact(
            10 + i, t,
            {{pim::ENTITY_NAME,
              {{"data2", "Given " + t}, {"data3", "Family " + t}, {"data4", "Mid"}, {"data5", "Dr"}, {"data6", "Jr"}}},
             {pim::ENTITY_PHOTO, {{"data15", photo}}},
             {pim::ENTITY_PHONE, {{"data1", "+47 " + t}, {"data2", 2}}},
             {pim::ENTITY_PHONE, {{"data1", "22"}, {"data2", 8}}},
             {pim::ENTITY_EMAIL, {{"data1", "a@example.org"}, {"data2", 1}}},
             {pim::ENTITY_EMAIL, {{"data1", "b@example.org"}, {"data2", 2}}},
             {pim::ENTITY_NICKNAME, {{"data1", "Nick " + t}}},
             {pim::ENTITY_EVENT, {{"data1", "1980-02-29"}, {"data2", 3}}},
             {pim::ENTITY_EVENT, {{"data1", "2005-06-07"}, {"data2", 1}}},
             {pim::ENTITY_GROUP, {{"data2", "Group " + t}}},
             {pim::ENTITY_IM, {{"data1", "im " + t}, {"data5", 4}}},
             {pim::ENTITY_NOTE, {{"data1", i == 0 ? note : t}}},
             {pim::ENTITY_ORGANIZATION, {{"data1", "Co " + t}, {"data4", "Title " + t}, {"data5", "Dep " + t}}},
             {pim::ENTITY_RELATION, {{"data1", "Rel " + t}, {"data2", 14}}},
             {pim::ENTITY_POSTAL,
              {{"data2", 1},
               {"data4", "Street " + t},
               {"data7", "City " + t},
               {"data8", "St"},
               {"data9", "0150"},
               {"data10", "Country " + t}}},
             {pim::ENTITY_WEBSITE, {{"data1", "http://example.org/" + t}, {"data2", 2}}}});
        // vCard readers give line breaks back as line feeds.
        const auto lf = [](QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
        // The quoted-printable NOTE keeps its breaks as they were written.
        expected.append(
            QJsonObject{{"fn", lf(t)},
                        {"n", QJsonArray{lf("Family " + t), lf("Given " + t), "Mid", "Dr", "Jr"}},
                        {"tel", QJsonArray{QJsonArray{lf("+47 " + t), "cell"}, QJsonArray{"22", "callback"}}},
                        {"email", QJsonArray{"a@example.org", "b@example.org"}},
                        {"nickname", lf("Nick " + t)},
                        {"bday", "1980-02-29"},
                        {"x-event", "2005-06-07"},
                        {"categories", QJsonArray{lf("Group " + t)}},
                        {"x-im", lf("im " + t)},
                        {"note", i == 0 ? note : t},
                        {"title", lf("Title " + t)},
                        {"org", QJsonArray{lf("Co " + t), lf("Dep " + t)}},
                        {"x-rel", lf("Rel " + t)},
                        {"adr", QJsonArray{"Street " + t, "City " + t, "St", "0150", "Country " + t}},
                        {"url", lf("http://example.org/" + t)},
                        {"photo_sha1", sha1(photo)}});
    }
    // A contact without a name is still written, with an empty FN.
    contacts << contact(12, QString());
    expected.append(QJsonObject{{"fn", ""}});

    const QString path = m_dir.filePath(QStringLiteral("rich.vcf"));
    const QString error = ::vcardReadByVobject(path, contacts, expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Our own reader agrees on the count.
    QCOMPARE(vcard_parse(readAll(path)).size(), contacts.size());
}

// A birthday without a year: python3-vobject reads a month and day, and our own reader gives a
// row that shows the same day, still without a year.
void TestContactExports::yearlessBirthdayReadBack()
{
    QList<pim::_Contact> contacts;
    QJsonArray expected;
    // Each stored form of a year-less birthday, paired with the month and day vobject should read.
    const QList<std::pair<QString, QJsonArray>> birthdays = {{"1604-05-17T00:00:00", {5, 17}},
                                                             {"1604-02-29T12:00:00", {2, 29}}};
    for (const auto& [stored, monthDay] : birthdays) {
        const QString name = QStringLiteral("Born ") + stored;
        // Ids 1 and 2 follow the list's size as each contact is added.
        contacts << contact(int(contacts.size()) + 1, name, {{pim::ENTITY_EVENT, {{"data1", stored}, {"data2", 3}}}});
        expected.append(QJsonObject{{"fn", name}, {"bday_month_day", monthDay}});
    }
    const QString path = m_dir.filePath(QStringLiteral("yearless.vcf"));
    const QString error = ::vcardReadByVobject(path, contacts, expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The file python3-vobject accepted is read back by VCardImport. Each card's first event
    // entity becomes a row text.
    VCardImport reader;
    reader.load(path);
    QStringList shown;
    while (reader.hasNext())
        shown << pim::dateRowText(reader.next().entities.value(pim::ENTITY_EVENT).value(0));
    reader.close();
    // The tests' C locale writes "d MMM yyyy".
    QCOMPARE(shown, (QStringList{"Birthday:17 May", "Birthday:29 Feb"}));
}

void TestContactExports::csvReadByPython()
{
    // The values include a lone CR, a lone quotation mark, padding spaces, and an empty note.
    const QList<QString> values = {
        kNasty,   kNastyBreaks, QStringLiteral("lone\rcarriage"), QStringLiteral("\""), QStringLiteral("  spaced  "),
        QString()};
    QList<pim::_Contact> contacts;
    QJsonArray rows;
    // Contacts named by their full name alone (no company) keep it in a column of its own.
    rows.append(QJsonArray{"Full Name", "Notes"});
    for (int i = 0; i < values.size(); ++i) {
        contacts << contact(i + 1, "x", {{pim::ENTITY_NOTE, {{"data1", values.at(i)}}}});
        QString back = values.at(i);
        // What the csv module reads back: every break becomes CR LF after CR LF is first collapsed
        // to LF, while a lone CR stays.
        back.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
        rows.append(QJsonArray{"x", back});
    }
    const QString path = m_dir.filePath(QStringLiteral("notes.csv"));
    // The exporter is given the whole list as well, since the header it writes first depends on
    // every contact, as csvColumns shows.
    CSVExport exporter(path, &contacts);
    QCOMPARE(runExport(exporter, contacts), QString());
    const QString expectedPath = m_dir.filePath(QStringLiteral("notes.json"));
    QVERIFY(writeAll(expectedPath, QJsonDocument(rows).toJson()));
    QString error;
    run(testenv::python(), {checker(), "csv", path, expectedPath}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QList<pim::_Contact> none;
    CSVExport empty(path, &none);
    QCOMPARE(runExport(empty, none), QString());
    // With no contacts, the output is a single empty line ended by CR LF.
    QCOMPARE(readAll(path), QByteArray("\r\n"));
}

void TestContactExports::csvColumns()
{
    // The first contact has two phones, e-mails and home addresses of one label, a home address
    // with no parts, and a photo. The second has only its name. The third has a job title without
    // a company, and a Skype IM.
    const QList<pim::_Contact> contacts = {
        contact(1, "a",
                {{pim::ENTITY_NOTE, {{"data1", "n"}}},
                 {pim::ENTITY_POSTAL, {{"data2", 2}, {"data4", "ws"}, {"data10", "wc"}}},
                 {pim::ENTITY_POSTAL, {{"data2", 1}, {"data4", "hs"}, {"data9", "hp"}}},
                 {pim::ENTITY_POSTAL, {{"data2", 1}}},
                 {pim::ENTITY_POSTAL, {{"data2", 1}, {"data4", "hs2"}, {"data7", "hc2"}}},
                 {pim::ENTITY_EMAIL, {{"data1", "w1"}, {"data2", 2}}},
                 {pim::ENTITY_EMAIL, {{"data1", "w2"}, {"data2", 2}}},
                 {pim::ENTITY_PHONE, {{"data1", "m1"}, {"data2", 2}}},
                 {pim::ENTITY_PHONE, {{"data1", "m2"}, {"data2", 2}}},
                 {pim::ENTITY_PHONE, {{"data1", "h"}, {"data2", 1}}},
                 {pim::ENTITY_PHONE, {{"data1", "u"}, {"data2", 7}}},
                 {pim::ENTITY_PHOTO, {{"data15", QByteArray("x")}}},
                 {pim::ENTITY_NAME, {{"data3", "Berg"}}}}),
        contact(2, "b"),
        contact(3, "c",
                {{pim::ENTITY_ORGANIZATION, {{"data4", "Boss"}}}, {pim::ENTITY_IM, {{"data1", "s"}, {"data5", 4}}}})};
    const QString path = m_dir.filePath(QStringLiteral("columns.csv"));
    CSVExport exporter(path, &contacts);
    // The photo gets no column, phone code 7 has the bare label "Tel:", and the address columns
    // are grouped by part: country, city, street, then postcode.
    QCOMPARE(runExport(exporter, contacts), QString());
    // A second row of one label in a numbered column right after the first (an address with no
    // part counts for nothing); contacts without a name part and not named by their company keep
    // their full name in a column of its own.
    QCOMPARE(
        QString::fromUtf8(readAll(path)),
        QStringLiteral("Full Name,Last Name,Job Title,Tel:,Tel:Home,Tel:Mobile,Tel:Mobile 2,Email:Work,Email:Work 2,"
                       "Addr:Work:Country,Addr:Home 2:City,Addr:Home:Street,Addr:Home 2:Street,Addr:Work:Street,"
                       "Addr:Home:Postcode,IM:Skype,Notes\r\n"
                       ",Berg,,u,h,m1,m2,w1,w2,wc,hc2,hs,hs2,ws,hp,,n\r\n"
                       "b,,,,,,,,,,,,,,,,\r\n"
                       "c,,Boss,,,,,,,,,,,,,s,\r\n"));
}

void TestContactExports::csvField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    // Only a quotation mark, a comma, or a lone CR makes a field quoted. A quotation mark is
    // doubled inside the quotes, so one mark becomes four characters. Spaces and semicolons stay
    // unquoted.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one quotation mark") << "\""
                                        << "\"\"\"\"";
    QTest::newRow("comma") << "a,b"
                           << "\"a,b\"";
    QTest::newRow("lone CR") << "a\rb"
                             << "\"a\rb\"";
    QTest::newRow("spaces and semicolons") << " a;b "
                                           << " a;b ";
}

void TestContactExports::csvField()
{
    QFETCH(QString, value);
    QFETCH(QString, field);
    QCOMPARE(::csvField(value), field);
}

void TestContactExports::textTable()
{
    // A 30-character company, two notes (the first with CR LF and LF breaks), and a name with only
    // a given part, beside a contact with a short company.
    const QList<pim::_Contact> contacts = {contact(1, "a",
                                                   {{pim::ENTITY_ORGANIZATION, {{"data1", QString(30, u'C')}}},
                                                    {pim::ENTITY_NOTE, {{"data1", "one\r\ntwo\nthree"}}},
                                                    {pim::ENTITY_NOTE, {{"data1", "second"}}},
                                                    {pim::ENTITY_NAME, {{"data2", QString::fromUtf8("Åse")}}}}),
                                           contact(2, "b", {{pim::ENTITY_ORGANIZATION, {{"data1", "Short"}}}})};
    const QString path = m_dir.filePath(QStringLiteral("table.txt"));
    TxtExport exporter(path, &contacts);
    QCOMPARE(runExport(exporter, contacts), QString());
    // An empty cell of a 25-wide column.
    const QString pad25 = QString(25, u' ');
    // leftJustified pads with spaces to the width and never cuts a longer value.
    const auto cell = [](const QString& s, int w) { return s.leftJustified(w); };
    // The second note in a column of its own, as wide as the first; the company column widened to
    // its longest value and a blank; the second contact's name beside its company.
    QCOMPARE(QString::fromUtf8(readAll(path)),
             cell("Full Name", 25) + cell("First Name", 25) + cell("Company", 31) + cell("Notes", 100) +
                 cell("Notes 2", 100) + "\r\n" + pad25 + cell(QString::fromUtf8("Åse"), 25) +
                 cell(QString(30, u'C'), 31) + cell("one  two three", 100) + cell("second", 100) + "\r\n" +
                 cell("b", 25) + pad25 + cell("Short", 31) + QString(200, u' ') + "\r\n");

    const QList<pim::_Contact> none;
    TxtExport empty(path, &none);
    QCOMPARE(runExport(empty, none), QString());
    // With no contacts, the text table is a single empty line.
    QCOMPARE(readAll(path), QByteArray("\r\n"));
}

// Python reads every cell back where its label starts; each column starts after a blank on every
// line, also after a value as long as its column (25) or longer. A year-less birthday reads as the
// card shows it; another date as stored.
void TestContactExports::textColumnsApart()
{
    const QList<pim::_Contact> contacts = tableContacts();
    // The address is exactly 25 characters, the width of Email:Work, so this checks that a blank
    // still follows a value that fills its column.
    QCOMPARE(QStringLiteral("ingrid.berg@email.example").size(), TxtExport::columnWidth(QStringLiteral("Email:Work")));
    const QString path = m_dir.filePath(QStringLiteral("apart.txt"));
    TxtExport exporter(path, &contacts);
    QCOMPARE(runExport(exporter, contacts), QString());
    // The blog URL is longer than its 60-wide column and must still be read back whole. The
    // year-less birthday is shown as "15 Mar", and the full birthday as its stored text.
    const QJsonArray expected{
        QJsonArray{"Full Name", "First Name", "Last Name", "Company", "Email:Home", "Email:Work", "Date:Birthday",
                   "Url:Blog"},
        QJsonArray{"", "Alice", "Martin", "", "alice.martin@gmail.example", "alice@contoso.example", "15 Mar",
                   "https://blog.contoso.example/2019/03/15/moving-our-office-to-the-harbour"},
        QJsonArray{"Frank Dawson", "", "", "Lotus Development Corporation", "", "fdawson@lotus.example", "", ""},
        QJsonArray{"", "Ingrid", "Berg", "", "", "ingrid.berg@email.example", "1988-02-29T00:00:00", ""}};
    const QString expectedPath = path + QStringLiteral(".json");
    QVERIFY(writeAll(expectedPath, QJsonDocument(expected).toJson()));
    QString error;
    run(testenv::python(), {checker(), "text", path, expectedPath}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The CSV file as Python's csv module reads it: the person named only by FN keeps the name in a
// column of its own beside the company; the year-less birthday has no placeholder year.
void TestContactExports::csvNamesAndYearlessDates()
{
    const QList<pim::_Contact> contacts = tableContacts();
    const QString path = m_dir.filePath(QStringLiteral("names.csv"));
    CSVExport exporter(path, &contacts);
    QCOMPARE(runExport(exporter, contacts), QString());
    // The csvpick mode checks only the listed columns. The year-less birthday is written as
    // "--03-15", with no year.
    const QJsonObject expected{{"columns", QJsonArray{"Full Name", "First Name", "Company", "Date:Birthday"}},
                               {"rows", QJsonArray{QJsonArray{"", "Alice", "", "--03-15"},
                                                   QJsonArray{"Frank Dawson", "", "Lotus Development Corporation", ""},
                                                   QJsonArray{"", "Ingrid", "", "1988-02-29T00:00:00"}}}};
    const QString expectedPath = path + QStringLiteral(".json");
    QVERIFY(writeAll(expectedPath, QJsonDocument(expected).toJson()));
    QString error;
    run(testenv::python(), {checker(), "csvpick", path, expectedPath}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestContactExports::textWidths_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("width");
    QTest::newRow("street") << "Addr:Home:Street" << 50;
    QTest::newRow("postcode") << "Addr:Home:Postcode" << 25;
    QTest::newRow("url") << "Url:Blog" << 60;
    QTest::newRow("date") << "Date:Birthday" << 20;
    QTest::newRow("notes") << "Notes" << 100;
    QTest::newRow("second notes") << "Notes 2" << 100;
    QTest::newRow("second street") << "Addr:Home 2:Street" << 50;
    QTest::newRow("second url") << "Url:Blog 2" << 60;
    QTest::newRow("phone") << "Tel:Mobile" << 25;
    QTest::newRow("job title") << "Job Title" << 25;
    QTest::newRow("unlisted") << "Something" << 25;
}

void TestContactExports::textWidths()
{
    QFETCH(QString, label);
    QFETCH(int, width);
    QCOMPARE(TxtExport::columnWidth(label), width);
}

void TestContactExports::failuresKeepOlderFile_data()
{
    // Format 1 is vCard, 2 CSV and 3 the text table, as failuresKeepOlderFile builds them. Each
    // format is tried at three points of failure: a missing folder, a folder at the target path,
    // and a failing device.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("error");
    for (int format : {1, 2, 3}) {
        const QByteArray name = QByteArray::number(format);
        QTest::newRow(name + " missing folder") << format << "missing"
                                                << "create file error. ";
        QTest::newRow(name + " path is a folder") << format << "folder"
                                                  << "create file error. ";
        QTest::newRow(name + " failing device") << format << "device"
                                                << "write file error. No space left on device";
    }
}

void TestContactExports::failuresKeepOlderFile()
{
    QFETCH(int, format);
    QFETCH(QString, where);
    QFETCH(QString, error);

    // The older file is written first. For the missing and folder rows the target then moves
    // elsewhere; for the device row older.out itself is the target, so its content shows that a
    // failed write replaces nothing.
    QString path = m_dir.filePath(QStringLiteral("older.out"));
    QVERIFY(writeAll(path, "older"));
    if (where == QLatin1String("missing"))
        path = m_dir.filePath(QStringLiteral("no/such/folder/x.out"));
    if (where == QLatin1String("folder")) {
        path = m_dir.filePath(QStringLiteral("a-folder"));
        // A folder with content stands at the target path, and it must still be a folder
        // afterwards.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    }
    const QList<pim::_Contact> contacts = {contact(1, "A", {{pim::ENTITY_NOTE, {{"data1", "n"}}}})};
    std::unique_ptr<AbsFormatExport<const pim::_Contact>> exporter;
    FailingDevice failing;
    if (format == 1) {
        auto vcard = std::make_unique<VCardExport>(path);
        if (where == QLatin1String("device"))
            vcard->setDeviceForTest(&failing);
        exporter = std::move(vcard);
    } else {
        std::unique_ptr<AbsTextExport> text;
        if (format == 2)
            text = std::make_unique<CSVExport>(path, &contacts);
        else
            text = std::make_unique<TxtExport>(path, &contacts);
        if (where == QLatin1String("device"))
            text->setDeviceForTest(&failing);
        exporter = std::move(text);
    }
    const QString message = runExport(*exporter, contacts);
    QVERIFY2(message.startsWith(error) && message.size() > error.size() - 1, qPrintable(message));
    exporter->end(); // a second end is harmless
    // The exporter is destroyed before the files are checked, so anything its destruction does has
    // already happened.
    exporter.reset();
    QCOMPARE(readAll(m_dir.filePath(QStringLiteral("older.out"))), QByteArray("older"));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no"))));
    if (where == QLatin1String("folder"))
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // No temporary file of the run is left beside the target.
    QCOMPARE(QDir(m_dir.path())
                 .entryList({QStringLiteral("older.out*"), QStringLiteral("a-folder?*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("older.out")});
}

// Runs the tests on a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestContactExports)
#include "tst_contactexports.moc"
