// The HTML contact export: a well-formed page (xmllint) with every text escaped, every picture it
// names present (html.parser), photos re-encoded as JPEG (identify), the placeholder, repeated
// ids, the organization rows, and failures that keep an older page.

#include "ExportTestUtil.h"

#include <HtmlExport.h>
#include <TestEnvironment.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace exporttest;
using Values = QMap<QString, QVariant>;

namespace {

// Packs the characters the page must escape or drop into one string: markup, an ampersand, both
// quote marks, separators, a CR LF pair and the control character \x01. The address check below
// expects the label to end at "next", so the control character does not appear on the page.
const QString kNasty = QString::fromUtf8("<b>Å</b> & \"q\" 'a' ;,\\ \r\nnext\x01");

// Encodes one 40×30 picture of a single colour in the named Qt image format. The photos test
// stores these bytes as a contact's picture, so each contact's source format and colour are known.
QByteArray imageBytes(const char* format, QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Runs a whole export and returns the exception's text, or an empty string when no step throws.
// The catch path still calls end() before returning, so a failed run also goes through end().
QString exportHtml(const QString& path, const QList<pim::_Contact>& contacts)
{
    HtmlExport exporter(path);
    try {
        exporter.begin();
        for (const pim::_Contact& c : contacts)
            exporter.exportItem(c);
        exporter.end();
    } catch (const std::exception& e) {
        exporter.end();
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The markup of one contact's block.
QString block(const QString& page, int index)
{
    // Piece 0 of the split is the page head, so contact N is piece N + 1. For example, block(page,
    // 0) is the text after the first contact's opening div. An index past the last contact gives
    // an empty string, so the startsWith checks fail instead of reading out of range.
    const QStringList blocks = page.split(QStringLiteral("<div style=\"margin-bottom:50px;\">\r\n"));
    return index + 1 < blocks.size() ? blocks.at(index + 1) : QString();
}

} // namespace

class TestHtmlExport : public QObject
{
    Q_OBJECT
private slots:
    void wellFormedWithNastyTexts();
    void photos();
    void organizationRows_data();
    void organizationRows();
    void datesAsTheirDays();
    void failureKeepsOlderPage();

private:
    // One temporary folder serves every test in this object. Each test writes under its own name,
    // except organizationRows, which overwrites org.html for each data row.
    QTemporaryDir m_dir;
};

void TestHtmlExport::wellFormedWithNastyTexts()
{
    // The same values feed several entity kinds: data1 carries the hostile text, data2 is the
    // number 1, and data3 is an empty string.
    const Values nasty{{"data1", kNasty}, {"data2", 1}, {"data3", QString()}};
    // The note adds 100000 characters to the hostile text. The two organization rows make the
    // Organization group appear; organizationRows shows that a single row goes only into the name
    // block.
    const QList<pim::_Contact> contacts = {
        contact(1, kNasty,
                {{pim::ENTITY_NICKNAME, nasty},
                 {pim::ENTITY_PHONE, nasty},
                 {pim::ENTITY_EMAIL, nasty},
                 {pim::ENTITY_EVENT, {{"data1", "1980-02-29T00:00:00Z"}, {"data2", 3}}},
                 {pim::ENTITY_IM, {{"data1", kNasty}, {"data6", kNasty}}},
                 {pim::ENTITY_ORGANIZATION, {{"data1", kNasty}, {"data4", kNasty}, {"data5", kNasty}}},
                 {pim::ENTITY_ORGANIZATION, {{"data1", kNasty}}},
                 {pim::ENTITY_RELATION, nasty},
                 {pim::ENTITY_POSTAL, {{"data2", 1}, {"data3", kNasty}, {"data4", kNasty}, {"data7", "<City>"}}},
                 {pim::ENTITY_WEBSITE, nasty},
                 {pim::ENTITY_NOTE, {{"data1", kNasty + QString(100000, u'x')}}}}),
        contact(2, QStringLiteral("<script>alert(1)</script>"))};
    const QString path = m_dir.filePath(QStringLiteral("nasty/page.html"));
    // The export is given a page path inside a folder that this line creates first.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("nasty"))));
    // An empty result means that no step of the export threw.
    QCOMPARE(exportHtml(path, contacts), QString());

    QString error;
    // xmllint with --noout prints nothing for a well-formed file, so any error text fails the
    // check on the next line.
    run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString page = QString::fromUtf8(readAll(path));
    QVERIFY(!page.contains(QStringLiteral("<script>")));
    QVERIFY(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    QVERIFY(page.endsWith(QStringLiteral("</body></html>")));
    // The counts are equal only when every LF follows a CR. This includes the CR LF inside the
    // hostile text, which passes through unchanged.
    QCOMPARE(page.count(u'\n'), page.count(QStringLiteral("\r\n")));
    // The address: the escaped label in bold, then its escaped lines.
    QVERIFY(
        page.contains(QStringLiteral("<li><b>&lt;b&gt;Å&lt;/b&gt; &amp; &quot;q&quot; 'a' ;,\\ \r\nnext</b><br/>")));
    // The city (data7) is the last line of the address and closes the list item.
    QVERIFY(page.contains(QStringLiteral("<br/>&lt;City&gt;</li>")));
    QVERIFY(page.contains(QStringLiteral("<h2 class=\"ent_group\">Organization:</h2>")));

    const QString sources =
        run(testenv::python(),
            {testenv::sourceDir() + QStringLiteral("/tests/exchange/check_exports.py"), QStringLiteral("html"), path},
            &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Neither contact has a photo row, so the checking script lists the placeholder once per
    // contact, in page order.
    QCOMPARE(QJsonDocument::fromJson(sources.toUtf8()).array(),
             (QJsonArray{"photos/contact.png", "photos/contact.png"}));
}

void TestHtmlExport::photos()
{
    const QString folder = m_dir.filePath(QStringLiteral("photos-run"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/photos")));
    // An existing placeholder is kept as it is.
    QVERIFY(writeAll(folder + QStringLiteral("/photos/contact.png"), "kept"));
    // Contact 7 appears twice, so the second photo needs a file name of its own. The third
    // contact's photo bytes are BMP; the checks below expect that contact to show the placeholder
    // and to leave no file in the photos folder.
    const QList<pim::_Contact> contacts = {
        contact(7, "png", {{pim::ENTITY_PHOTO, {{"data15", imageBytes("PNG", Qt::red)}}}}),
        contact(7, "same id", {{pim::ENTITY_PHOTO, {{"data15", imageBytes("JPEG", Qt::blue)}}}}),
        contact(8, "gif", {{pim::ENTITY_PHOTO, {{"data15", imageBytes("BMP", Qt::green)}}}}), contact(9, "none")};
    const QString path = folder + QStringLiteral("/contacts.html");
    QCOMPARE(exportHtml(path, contacts), QString());
    const QString page = QString::fromUtf8(readAll(path));
    // The first photo keeps the plain id as its name. The PNG source is saved as .jpg, and the
    // image tag ends the line with CR LF.
    QVERIFY(
        block(page, 0).startsWith(QStringLiteral("<img class=\"photo\" src=\"photos/7.jpg\" width=\"128\" />\r\n")));
    // The repeated id 7 gets the suffix "-2".
    QVERIFY(block(page, 1).startsWith(QStringLiteral("<img class=\"photo\" src=\"photos/7-2.jpg\" width=\"128\" />")));
    QVERIFY(
        block(page, 2).startsWith(QStringLiteral("<img class=\"photo\" src=\"photos/contact.png\" width=\"128\" />")));
    QVERIFY(block(page, 3).startsWith(QStringLiteral("<img class=\"photo\" src=\"photos/contact.png\"")));
    // A contact with no entities has only its name div and no group heading.
    QVERIFY(block(page, 3).contains(QStringLiteral("<div class=\"ct_name\">\r\nnone\r\n</div>")));
    QVERIFY(!block(page, 3).contains(QStringLiteral("<h2")));
    QCOMPARE(readAll(folder + QStringLiteral("/photos/contact.png")), QByteArray("kept"));
    // QDir lists by name by default, and '-' sorts before '.', so "7-2.jpg" comes before "7.jpg".
    // Only these three files exist: no BMP copy and no second placeholder.
    QCOMPARE(QDir(folder + QStringLiteral("/photos")).entryList(QDir::Files),
             (QStringList{"7-2.jpg", "7.jpg", "contact.png"}));

    QString error;
    // Prints the format and the pixel at (20,15), near the centre of the 40×30 picture, for both
    // saved photos. The output has one line per file.
    const QString formats = run(QStringLiteral("identify"),
                                {QStringLiteral("-format"), QStringLiteral("%m %[pixel:p{20,15}]\n"),
                                 folder + QStringLiteral("/photos/7.jpg"), folder + QStringLiteral("/photos/7-2.jpg")},
                                &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList lines = formats.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    // JPEG shifts channel values slightly, so only a prefix is compared. Red must read 25x in the
    // first channel, and blue must read 0,0,25x.
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("JPEG srgb(25")), qPrintable(lines.at(0)));     // red
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("JPEG srgb(0,0,25")), qPrintable(lines.at(1))); // blue

    // A fresh folder gets the placeholder from the resources.
    const QString fresh = m_dir.filePath(QStringLiteral("fresh/page.html"));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("fresh"))));
    // An export with no contacts still writes the placeholder into a photos folder that it
    // creates.
    QCOMPARE(exportHtml(fresh, {}), QString());
    // A non-null image shows that the resource picture was copied, not the "kept" bytes of the
    // other folder.
    QVERIFY(!QImage(m_dir.filePath(QStringLiteral("fresh/photos/contact.png"))).isNull());
}

// Each row gives the organization rows of one contact, the expected inner text of its name div,
// and the items expected under the Organization heading. An empty list means that no heading is
// expected.
void TestHtmlExport::organizationRows_data()
{
    QTest::addColumn<QList<Values>>("rows");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("group");

    QTest::newRow("one row: name block only")
        << QList<Values>{{{"data1", "Acme"}, {"data4", "Boss"}}} << "N<br/>Boss<br/>Acme" << QStringList();
    QTest::newRow("department alone") << QList<Values>{{{"data5", "Sales"}}} << "N - Sales" << QStringList();
    // The first row always goes to the name block. Each later row becomes a list item that shows
    // its label, then the title, then the company.
    QTest::newRow("two rows") << QList<Values>{{{"data1", "A"}}, {{"data1", "B"}, {"data4", "T"}}} << "N<br/>A"
                              << QStringList{"Other:T B"};
    // A row without data2 is labelled "Other", and data2 = 1 is labelled "Work".
    QTest::newRow("three rows") << QList<Values>{{{"data1", "A"}}, {{"data1", "B"}}, {{"data1", "C"}, {"data2", 1}}}
                                << "N<br/>A" << QStringList{"Other:B", "Work:C"};
}

void TestHtmlExport::organizationRows()
{
    QFETCH(QList<Values>, rows);
    QFETCH(QString, name);
    QFETCH(QStringList, group);
    pim::_Contact c = contact(1, "N");
    for (const Values& values : rows)
        c.entities[pim::ENTITY_ORGANIZATION].append(row(values));
    // Every data row writes the same file, so each run replaces the page of the previous row.
    const QString path = m_dir.filePath(QStringLiteral("org.html"));
    QCOMPARE(exportHtml(path, {c}), QString());
    const QString markup = block(QString::fromUtf8(readAll(path)), 0);
    QVERIFY2(markup.contains(QStringLiteral("<div class=\"ct_name\">\r\n") + name + QStringLiteral("\r\n</div>")),
             qPrintable(markup));
    QString expectedGroup;
    if (!group.isEmpty())
        expectedGroup =
            QStringLiteral("<h2 class=\"ent_group\">Organization:</h2>\r\n<ul class=\"ent_list\">\r\n<li>") +
            group.join(QStringLiteral("</li>\r\n<li>")) + QStringLiteral("</li>\r\n</ul>");
    // The heading must appear exactly when later rows exist; a single row never makes a group.
    QCOMPARE(markup.contains(QStringLiteral("Organization:")), !group.isEmpty());
    if (!group.isEmpty())
        QVERIFY2(markup.contains(expectedGroup), qPrintable(markup));
}

// Stored dates on days whose local midnight America/Sao_Paulo skipped show as those days.
void TestHtmlExport::datesAsTheirDays()
{
    // The stored values carry no zone. Their days must print as written, "3 Oct 1999" and "4 Nov
    // 2018". A data2 of 3 labels the event "Birthday", and 1 labels it "Anniversary".
    const pim::_Contact c = contact(1, "N",
                                    {{pim::ENTITY_EVENT, {{"data1", "1999-10-03T00:00:00"}, {"data2", 3}}},
                                     {pim::ENTITY_EVENT, {{"data1", "2018-11-04T00:00:00"}, {"data2", 1}}}});
    // A birthday an address book's CSV file wrote in its own form, kept as text by the import.
    const pim::_Contact unread = contact(2, "Ana Souza", {{pim::ENTITY_EVENT, {{"data1", "14/3/1980"}, {"data2", 3}}}});
    const QString path = m_dir.filePath(QStringLiteral("dates.html"));
    QCOMPARE(exportHtml(path, {c, unread}), QString());
    const QString page = QString::fromUtf8(readAll(path));
    const QString markup = block(page, 0);
    QVERIFY2(
        markup.contains(QStringLiteral("<h2 class=\"ent_group\">Date:</h2>\r\n<ul class=\"ent_list\">\r\n"
                                       "<li>Birthday:3 Oct 1999</li>\r\n<li>Anniversary:4 Nov 2018</li>\r\n</ul>")),
        qPrintable(markup));
    // Text that does not read as a date is printed unchanged after its label.
    QVERIFY2(block(page, 1).contains(QStringLiteral("<h2 class=\"ent_group\">Date:</h2>\r\n<ul class=\"ent_list\">"
                                                    "\r\n<li>Birthday:14/3/1980</li>\r\n</ul>")),
             qPrintable(block(page, 1)));
}

void TestHtmlExport::failureKeepsOlderPage()
{
    const QString folder = m_dir.filePath(QStringLiteral("failing"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/page.html");
    QVERIFY(writeAll(path, "older page"));
    FailingDevice failing;
    HtmlExport exporter(path);
    // The exporter writes through this device instead of the file at path.
    exporter.setDeviceForTest(&failing);
    QString message;
    // The bytes are gathered in a buffer: the device says it is full when end() writes them.
    try {
        exporter.begin();
        exporter.end();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    // A second end() after the failed one must not throw, because an uncaught exception would fail
    // the test.
    exporter.end();
    QCOMPARE(message, QStringLiteral("write file error. No space left on device"));
    // The failed run leaves the older page byte for byte.
    QCOMPARE(readAll(path), QByteArray("older page"));
    // Hidden entries are listed too, so no leftover file of the failed run may remain beside the
    // page.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"page.html"});

    // A photo that cannot be saved fails the run rather than naming a missing file.
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    // A folder sits where the photo 5.jpg would be written, so saving that photo fails.
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/photos/5.jpg")));
    QCOMPARE(exportHtml(blocked + QStringLiteral("/page.html"),
                        {contact(5, "x", {{pim::ENTITY_PHOTO, {{"data15", imageBytes("PNG", Qt::red)}}}})})
                 .left(18),
             QStringLiteral("write file error. "));
    // The page is not created when a photo fails.
    QVERIFY(!QFileInfo::exists(blocked + QStringLiteral("/page.html")));
}

QTEST_MAIN(TestHtmlExport)
#include "tst_htmlexport.moc"
