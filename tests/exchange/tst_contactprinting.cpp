// Contact cards: the layout arithmetic, what a card shows, the painted frame and photo, and the
// PDF export checked with poppler's tools (pages, card pictures, rendered probes), which the
// print path's onPaintRequested must reproduce.

#include "ExportTestUtil.h"

#include <ContactsPrinter.h>
#include <PdfExport.h>
#include <TestEnvironment.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

using namespace exporttest;
using Values = QMap<QString, QVariant>;
using Rows = QList<QPair<int, Values>>;

namespace {

// Encodes a 60 by 60 image filled with one colour as PNG bytes, which the contacts carry as photo
// data in field data15.
QByteArray pngBytes(QColor colour)
{
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Nine contacts make one full page of eight cards plus one card on a second page. Each has a red
// photo and a phone of code 2, which the card shows under "Mobile:".
QList<pim::_Contact> nineContacts()
{
    QList<pim::_Contact> contacts;
    for (int i = 1; i <= 9; ++i)
        contacts << contact(i, QStringLiteral("Person %1").arg(i),
                            {{pim::ENTITY_PHOTO, {{"data15", pngBytes(Qt::red)}}},
                             {pim::ENTITY_PHONE, {{"data1", QStringLiteral("+47 %1").arg(i)}, {"data2", 2}}}});
    return contacts;
}

// Returns an empty string on success, or the text of the exception thrown by begin, exportItem or
// end. The catch calls end so the run is finished before the message is returned.
QString exportPdf(const QString& path, const QList<pim::_Contact>& contacts)
{
    PdfExport exporter(path);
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

// Compares the red, green and blue channels, each within the tolerance, and ignores alpha. For
// example, pixel (200, 10, 10) against red with tolerance 40 fails, since 255 - 200 = 55.
bool near(QRgb pixel, QColor colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

// All outputs go under m_dir, which every slot shares.
class TestContactPrinting : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void cardSizes_data();
    void cardSizes();
    void cardLines_data();
    void cardLines();
    void paintedCard();
    void pdfPagesAndPictures();
    void pdfShowsStoredDays();
    void printPathMatchesPdf();
    void pdfFailures();

private:
    // Holds the PDFs, pdftoppm renders and pdfimages extracts of every slot. Each file name is
    // distinct so that slots do not read one another's files.
    QTemporaryDir m_dir;
};

void TestContactPrinting::layout_data()
{
    QTest::addColumn<int>("contentWidth");
    QTest::addColumn<QList<int>>("expected"); // column gap, row gap, card width, card height
    // Two cards and one column gap fill the content width exactly: 367 * 2 + 18 = 752 and 244 * 2
    // + 12 = 500.
    QTest::newRow("752") << 752 << QList<int>{18, 59, 367, 229};
    QTest::newRow("500") << 500 << QList<int>{12, 39, 244, 152};
}

void TestContactPrinting::layout()
{
    QFETCH(int, contentWidth);
    QFETCH(QList<int>, expected);
    const PageGeometry::Layout l = PageGeometry::layoutFor(contentWidth);
    QCOMPARE((QList<int>{l.columnGap, l.rowGap, l.cardWidth, l.cardHeight}), expected);
}

void TestContactPrinting::cardSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("expected"); // border, inset, spacing, font, photo
    // 367 is the card width the layout gives for a content width of 752, the same size paintedCard
    // draws.
    QTest::newRow("367") << 367 << QList<int>{1, 9, 3, 12, 122};
    QTest::newRow("800") << 800 << QList<int>{4, 20, 7, 28, 266};
}

void TestContactPrinting::cardSizes()
{
    QFETCH(int, width);
    QFETCH(QList<int>, expected);
    const CardSizes s = CardSizes::forWidth(width);
    QCOMPARE((QList<int>{s.border, s.inset, s.spacing, s.fontSize, s.photoSide}), expected);
}

void TestContactPrinting::cardLines_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("lines");

    // A phone row keeps the number in data1 and its type code in data2.
    const auto phone = [](const char* number, int code) {
        return QPair<int, Values>{pim::ENTITY_PHONE, {{"data1", number}, {"data2", code}}};
    };
    // Codes 0 and 14 are dropped. The four kept are shown in the order Mobile, Main, Home, Work,
    // whatever order the rows come in.
    QTest::newRow("six phones show the best four")
        << Rows{phone("o", 0), phone("w", 3), phone("h", 1), phone("m", 2), phone("x", 14), phone("main", 12)}
        << QStringList{"N", "Mobile:|m", "Main:|main", "Home:|h", "Work:|w"};
    // An unknown code still shows the number, with an empty label before the colon.
    QTest::newRow("unknown phone code") << Rows{phone("1", 7)} << QStringList{"N", ":|1"};
    // Event code 3 is the birthday and code 1 the anniversary. The expected date uses the system
    // locale's short format, so the row holds under any locale.
    QTest::newRow("birthday only, not the anniversary")
        << Rows{{pim::ENTITY_EVENT, {{"data1", "2001-05-06T00:00:00Z"}, {"data2", 1}}},
                {pim::ENTITY_EVENT, {{"data1", "1980-02-29T00:00:00Z"}, {"data2", 3}}}}
        << QStringList{"N", "Birthday:|" + QLocale::system().toString(QDate(1980, 2, 29), QLocale::ShortFormat)};
    // The phone keeps a birthday without a year in 1604; the tests' C locale writes "d MMM yyyy".
    QTest::newRow("birthday without a year")
        << Rows{{pim::ENTITY_EVENT, {{"data1", "1604-05-17T00:00:00"}, {"data2", 3}}}}
        << QStringList{"N", "Birthday:|17 May"};
    // A day whose local midnight America/Sao_Paulo skipped is a day like any other.
    QTest::newRow("birthday on a day without a local midnight")
        << Rows{{pim::ENTITY_EVENT, {{"data1", "1999-10-03T00:00:00"}, {"data2", 3}}}}
        << QStringList{"N", "Birthday:|3 Oct 1999"};
    // A CSV birthday in a form no reader knows stays text, and the card shows it as written.
    QTest::newRow("birthday kept as written")
        << Rows{{pim::ENTITY_EVENT, {{"data1", "14/3/1980"}, {"data2", 3}}}} << QStringList{"N", "Birthday:|14/3/1980"};
    // With no birthday and no other data, the card shows only the name line.
    QTest::newRow("anniversary alone shows no date")
        << Rows{{pim::ENTITY_EVENT, {{"data1", "2001-05-06T00:00:00Z"}, {"data2", 1}}}} << QStringList{"N"};
    // Organization rows take the company from data1. Title (data4) and department (data5) are
    // joined with one space.
    QTest::newRow("company alone") << Rows{{pim::ENTITY_ORGANIZATION, {{"data1", "Acme"}}}} << QStringList{"N", "Acme"};
    QTest::newRow("title and department")
        << Rows{{pim::ENTITY_ORGANIZATION, {{"data4", "Boss"}, {"data5", "Sales"}}}} << QStringList{"N", "Boss Sales"};
    // Only the first e-mail and the first address appear. Address fields data4 and data7 are
    // joined by a newline.
    QTest::newRow("first e-mail and first address")
        << Rows{{pim::ENTITY_EMAIL, {{"data1", "a@x"}}},
                {pim::ENTITY_EMAIL, {{"data1", "b@x"}}},
                {pim::ENTITY_POSTAL, {{"data4", "Gate 1"}, {"data7", "Oslo"}}},
                {pim::ENTITY_POSTAL, {{"data4", "Other"}}}}
        << QStringList{"N", "E-Mail:|a@x", "Address:|Gate 1\nOslo"};
}

void TestContactPrinting::cardLines()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, lines);
    QStringList shown;
    // Each line is flattened to its header, or to "header|value" when it has a value, so the
    // comparison checks the order, count and text of the lines.
    for (const CardLine& line : ContactsPrinter::cardLines(contact(1, "N", rows)))
        shown << (line.value.isEmpty() ? line.header : line.header + u'|' + line.value);
    QCOMPARE(shown, lines);
}

void TestContactPrinting::paintedCard()
{
    const int w = 367;
    const int h = 229;
    const CardSizes s = CardSizes::forWidth(w);
    const QImage red =
        ContactsPrinter::paintContact(w, h, contact(1, "Red", {{pim::ENTITY_PHOTO, {{"data15", pngBytes(Qt::red)}}}}));
    QCOMPARE(red.size(), QSize(w, h));
    QCOMPARE(red.format(), QImage::Format_ARGB32);
    // The left edge at mid-height is the frame colour.
    QCOMPARE(QColor(red.pixel(0, h / 2)), QColor(185, 185, 187));
    const QColor frame(185, 185, 187);
    // The bottom frame may land on the last row or the one above it, so either row is accepted.
    QVERIFY(QColor(red.pixel(w / 2, h - 1)) == frame || QColor(red.pixel(w / 2, h - 2)) == frame);
    // Thirty pixels inside the inset lies within the photo area, which the 60-pixel red PNG fills,
    // so the photo is scaled to the box.
    QCOMPARE(QColor(red.pixel(s.inset + 30, s.inset + 30)), QColor(Qt::red));
    // Five pixels in from the right edge is inside the frame and shows the white card background.
    QCOMPARE(QColor(red.pixel(w - 5, h / 2)), QColor(Qt::white));

    // Photo bytes that are neither JPEG nor PNG show the placeholder, as no photo does.
    const QImage none = ContactsPrinter::paintContact(w, h, contact(1, "X"));
    const QImage bad = ContactsPrinter::paintContact(
        w, h, contact(1, "X", {{pim::ENTITY_PHOTO, {{"data15", QByteArray("GIF89a not really")}}}}));
    // Undecodable photo bytes give an image identical to the card without a photo.
    QCOMPARE(bad, none);
    QVERIFY(none.copy(s.inset, s.inset, s.photoSide, s.photoSide) !=
            QImage(s.photoSide, s.photoSide, QImage::Format_ARGB32));
    // The middle of the placeholder box is not white, so the placeholder is drawn rather than left
    // as background.
    QVERIFY(!QColor(none.pixel(s.inset + s.photoSide / 2, s.inset + s.photoSide / 2)).operator==(QColor(Qt::white)));
}

void TestContactPrinting::pdfPagesAndPictures()
{
    const QString path = m_dir.filePath(QStringLiteral("nine.pdf"));
    QCOMPARE(exportPdf(path, nineContacts()), QString());
    // No file with ".part" in its name is left behind. QDir::Hidden makes dot-files count too.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());

    QString error;
    const QString info = run(QStringLiteral("pdfinfo"), {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Nine cards at eight per page give two pages.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))), qPrintable(info));

    // The probe printer is set up through the same setUpPrinter call, and reads its layout from a
    // PageGeometry. The geometry is closed inside its own scope, and its end must report success.
    QPrinter printer(QPrinter::ScreenResolution);
    PdfExport::setUpPrinter(printer, m_dir.filePath(QStringLiteral("probe.pdf")));
    int cardWidth = 0, cardHeight = 0, left = 0, top = 0, columnGap = 0, rowGap = 0;
    {
        PageGeometry page(&printer);
        cardWidth = page.cardWidth;
        cardHeight = page.cardHeight;
        left = page.left;
        top = page.top;
        columnGap = page.columnGap;
        rowGap = page.rowGap;
        QVERIFY(page.end());
    }

    // Each card is one picture of card size: 8 on page 1, 1 on page 2.
    const QStringList list = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}, &error).split(u'\n');
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QList<int> perPage(3, 0);
    // pdfimages -list starts with two header lines. The fields after them are page, number, type,
    // width and height. Rows whose type is not "image" are skipped.
    for (const QString& line : list.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 5 || f.at(2) != QLatin1String("image"))
            continue;
        QCOMPARE(f.at(3).toInt(), cardWidth);
        QCOMPARE(f.at(4).toInt(), cardHeight);
        // perPage is indexed by page number, so slot 0 stays 0.
        ++perPage[f.at(0).toInt()];
    }
    QCOMPARE(perPage, (QList<int>{0, 8, 1}));

    // Cards are pictures: no card text is in the PDF as text.
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(!text.contains(QStringLiteral("Person")), qPrintable(text));

    // Rendered at the printer's resolution: the frame and the photo where the layout puts them.
    const int dpi = printer.resolution();
    const QString prefix = m_dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), path, prefix},
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage page1(prefix + QStringLiteral("-1.png"));
    QVERIFY(!page1.isNull());
    // The layout's left and top are offsets from the page rectangle's corner in device pixels.
    const QPointF origin = printer.pageRect(QPrinter::DevicePixel).topLeft();
    const CardSizes s = CardSizes::forWidth(cardWidth);
    // Cards fill two columns: card n sits in column n % 2 and row n / 2. Cards 0, 1, 6 and 7 are
    // the four corners of page 1. Card 7 has x0 = origin + left + (cardWidth + columnGap) and y0 =
    // origin + top + 3 * (cardHeight + rowGap).
    for (int card : {0, 1, 6, 7}) {
        const int x0 = int(origin.x()) + left + (card % 2) * (cardWidth + columnGap);
        const int y0 = int(origin.y()) + top + (card / 2) * (cardHeight + rowGap);
        // The frame: the first non-white pixel left of the card's middle row, within 2 pixels.
        int frameX = -1;
        // The search runs from 5 pixels left of the expected edge to 9 pixels right of it. If no
        // pixel there is non-white, frameX stays -1 and the check below fails.
        for (int x = x0 - 5; x < x0 + 10; ++x) {
            if (!near(page1.pixel(x, y0 + cardHeight / 2), Qt::white, 8)) {
                frameX = x;
                break;
            }
        }
        QVERIFY2(qAbs(frameX - x0) <= 2,
                 qPrintable(QStringLiteral("card %1 frame at %2, wanted %3").arg(card).arg(frameX).arg(x0)));
        // The frame colour is checked with a looser tolerance than the white background.
        QVERIFY(near(page1.pixel(frameX, y0 + cardHeight / 2), QColor(185, 185, 187), 24));
        // The photo centre is read at inset plus half the photo side from the card corner, as on
        // the painted card.
        const QRgb photo = page1.pixel(x0 + s.inset + s.photoSide / 2, y0 + s.inset + s.photoSide / 2);
        QVERIFY2(near(photo, Qt::red, 40), qPrintable(QColor(photo).name()));
    }
}

// The PDF holds each card as a picture (read back with pdfimages), so pdftotext finds no card
// text: a birthday stored at the midnight of a day that had none in local time draws as that day,
// as one stored at noon does; a birthday kept as text draws its text, not the label alone.
void TestContactPrinting::pdfShowsStoredDays()
{
    // Exports one contact with the given birthday and extracts its card picture. Colons are
    // removed and slashes become dashes in the file name, so "14/3/1980" writes
    // "birthday-14-3-1980.pdf". Any error comes back as its text, so the PNG-signature checks
    // catch failures.
    const auto cardOf = [&](const QString& birthday) {
        const QString name =
            m_dir.filePath(QStringLiteral("birthday-") + QString(birthday).remove(u':').replace(u'/', u'-'));
        const QList<pim::_Contact> one{contact(1, "Dora", {{pim::ENTITY_EVENT, {{"data1", birthday}, {"data2", 3}}}})};
        QString error = exportPdf(name + QStringLiteral(".pdf"), one);
        if (error.isEmpty())
            run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), name + QStringLiteral(".pdf"), name}, &error);
        return error.isEmpty() ? readAll(name + QStringLiteral("-000.png")) : error.toUtf8();
    };
    const QByteArray midnight = cardOf(QStringLiteral("1999-10-03T00:00:00"));
    QVERIFY(midnight.startsWith("\x89PNG"));
    // A midnight and a noon on the same day give byte-identical card pictures. The next day gives
    // different ones.
    QCOMPARE(midnight, cardOf(QStringLiteral("1999-10-03T12:00:00")));
    QVERIFY(midnight != cardOf(QStringLiteral("1999-10-04T12:00:00")));

    // An empty birthday gives the card with the label alone.
    const QByteArray labelAlone = cardOf(QString());
    QVERIFY(labelAlone.startsWith("\x89PNG"));
    const QByteArray asWritten = cardOf(QStringLiteral("14/3/1980"));
    QVERIFY(asWritten.startsWith("\x89PNG"));
    QVERIFY(asWritten != labelAlone);
    // A change of year alone changes the picture, so the text is drawn as written.
    QVERIFY(asWritten != cardOf(QStringLiteral("14/3/1981")));
}

void TestContactPrinting::printPathMatchesPdf()
{
    const QList<pim::_Contact> contacts = nineContacts();
    const QString exported = m_dir.filePath(QStringLiteral("exported.pdf"));
    QCOMPARE(exportPdf(exported, contacts), QString());

    const QString printed = m_dir.filePath(QStringLiteral("printed.pdf"));
    // The print path writes through a printer set up by setUpPrinter to its own file.
    // onPaintRequested then draws every contact given by setContacts.
    QPrinter printer(QPrinter::ScreenResolution);
    PdfExport::setUpPrinter(printer, printed);
    ContactsPrinter painter;
    painter.setContacts(contacts);
    painter.onPaintRequested(&printer);

    QString error;
    QStringList renders;
    for (const QString& pdf : {exported, printed}) {
        const QString prefix = pdf + QStringLiteral("-r");
        // Both PDFs are rendered at 40 dpi, with file prefixes derived from each PDF's path so the
        // renders do not collide.
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"), pdf, prefix}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        renders << prefix;
    }
    for (const char* page : {"-1.png", "-2.png"})
        QCOMPARE(QImage(renders.at(1) + QLatin1String(page)), QImage(renders.at(0) + QLatin1String(page)));
    // No third page exists, so the comparison above covers the whole export.
    QVERIFY(!QFileInfo::exists(renders.at(0) + QStringLiteral("-3.png")));
}

void TestContactPrinting::pdfFailures()
{
    const QString older = m_dir.filePath(QStringLiteral("older.pdf"));
    // A file with known contents stands in for an earlier export at the same path.
    QVERIFY(writeAll(older, "older"));

    // A target in a directory that does not exist fails with the "create file error. " message,
    // and no directories are created for it.
    const QString missing = exportPdf(m_dir.filePath(QStringLiteral("no/such/x.pdf")), nineContacts());
    QVERIFY2(missing.startsWith(QStringLiteral("create file error. ")), qPrintable(missing));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no"))));

    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder.pdf/inside"))));
    // A target path that is an existing directory also fails, and the directory and its contents
    // stay as they were.
    const QString folder = exportPdf(m_dir.filePath(QStringLiteral("folder.pdf")), nineContacts());
    QVERIFY2(folder.startsWith(QStringLiteral("create file error. ")), qPrintable(folder));
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("folder.pdf/inside"))).isDir());

    // A run that stops before end (a cancel) leaves the older file and no temporary file.
    {
        // The exporter goes out of scope after begin and one item, without end.
        PdfExport exporter(older);
        exporter.begin();
        exporter.exportItem(nineContacts().first());
    }
    // The earlier file keeps its contents, and no ".part" file remains.
    QCOMPARE(readAll(older), QByteArray("older"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".part")), QStringList());
}

QTEST_MAIN(TestContactPrinting)
#include "tst_contactprinting.moc"
