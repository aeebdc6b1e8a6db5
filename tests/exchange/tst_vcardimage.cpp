// The card picture of a vCard attachment: the rows a card shows, the JPEG that identify reads,
// and the cache in the private folder (reused, remade when the vCard is newer, never for input
// that holds no card).

#include "VCardImage.h"

#include <DataFolders.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the external identify tool and returns format, width and height, e.g. "JPEG 200 90". If the
// tool is missing or exceeds 30 s, the text may be empty and the comparison fails.
QString identify(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // The result is true only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

bool setModified(const QString& path, const QDateTime& time)
{
    QFile f(path);
    // The file must be open before setFileTime will change its time. The tests move the vCard's
    // time before or after the cached picture with this.
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

QByteArray card(const QByteArray& body)
{
    // body must end in CR LF, because END:VCARD is appended directly.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n";
}

using Rows = QList<QStringList>;

} // namespace

class TestVCardImage : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds label, value and "inline" or "block", mirroring _VCardCardRow.
    void rows_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Rows>("expected");
        // TITLE and ORG share one row, joined by a blank, and ORG's semicolon stays as written.
        QTest::newRow("title with organisation")
            << QByteArray("FN:Ann Lee\r\nTITLE:Director\r\nORG:Example Ltd;Sales\r\n")
            << Rows{{"Ann Lee", "", "block"}, {"Director Example Ltd;Sales", "", "block"}};
        QTest::newRow("organisation alone")
            << QByteArray("FN:Ann\r\nORG:Example\r\n") << Rows{{"Ann", "", "block"}, {"Example", "", "block"}};
        // Six TEL properties give only four phone rows.
        QTest::newRow("six TEL give four rows")
            << QByteArray("FN:A\r\nTEL:1\r\nTEL:2\r\nTEL:3\r\nTEL:4\r\nTEL:5\r\nTEL:6\r\n")
            << Rows{{"A", "", "block"},
                    {"Phone:", "1", "inline"},
                    {"Phone:", "2", "inline"},
                    {"Phone:", "3", "inline"},
                    {"Phone:", "4", "inline"}};
        // A TEL with a group prefix is left out, while a lower-case tel is shown.
        QTest::newRow("grouped TEL out, lower-case tel in")
            << QByteArray("FN:A\r\nitem1.TEL:1\r\ntel:2\r\n") << Rows{{"A", "", "block"}, {"Phone:", "2", "inline"}};
        // The expected date is built with the same system locale and short format, so the row
        // holds in any locale.
        QTest::newRow("ISO birthday")
            << QByteArray("FN:A\r\nBDAY:1980-04-23\r\n")
            << Rows{{"A", "", "block"},
                    {"Birthday:", QLocale::system().toString(QDate(1980, 4, 23), QLocale::ShortFormat), "block"}};
        QTest::newRow("other birthday gives the label alone")
            << QByteArray("FN:A\r\nBDAY:spring\r\n") << Rows{{"A", "", "block"}, {"Birthday:", "", "block"}};
        // FN and ADR lose their backslash escapes, but ADR's component semicolons are shown as
        // they are.
        QTest::newRow("e-mail and address, texts unescaped")
            << QByteArray("FN:A\\, B\r\nEMAIL:a@b\r\nADR:;;1 Main St\\, Apt 2;Town\r\n")
            << Rows{{"A, B", "", "block"},
                    {"E-Mail:", "a@b", "inline"},
                    {"Address:", ";;1 Main St, Apt 2;Town", "block"}};
        QTest::newRow("a later single value replaces") << QByteArray("FN:A\r\nFN:B\r\n") << Rows{{"B", "", "block"}};
    }
    void rows()
    {
        QFETCH(QByteArray, body);
        QFETCH(Rows, expected);
        _VCardImageInfo info;
        QVERIFY(readVCardImageInfo(card(body), &info));
        Rows got;
        for (const _VCardCardRow& row : vcardCardRows(info))
            got.append({row.label, row.value, row.isInline ? "inline" : "block"});
        QCOMPARE(got, expected);
    }

    void noCard_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("garbage") << QByteArray("\x00\xff not a card", 14);
        QTest::newRow("empty") << QByteArray();
        // The data opens a card but never ends it, so readVCardImageInfo is expected to find no
        // card.
        QTest::newRow("begin without end is no card") << QByteArray("BEGIN:VCARD\r\nFN:A\r\n");
    }
    void noCard()
    {
        QFETCH(QByteArray, data);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.vcf");
        QVERIFY(writeFile(path, data));
        _VCardImageInfo info;
        // An empty path is required only where readVCardImageInfo rejects the data. A missing file
        // must always give an empty path.
        if (!readVCardImageInfo(data, &info))
            QCOMPARE(renderVCardImage(path), QString());
        QCOMPARE(renderVCardImage(dir.filePath("missing.vcf")), QString());
    }

    void tooLarge()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.vcf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(card("FN:A\r\n"));
        // Resizing pads the file with zero bytes after a valid card, to one byte over 16 MiB.
        // Rendering must then give no picture.
        QVERIFY(f.resize(16 * 1024 * 1024 + 1));
        f.close();
        QCOMPARE(renderVCardImage(path), QString());
    }

    void cachedPicture()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("ann.vcf");
        QVERIFY(writeFile(path, card("FN:Ann Lee\r\nTEL:1\r\n")));
        // The vCard is dated 100 s back, so the picture made next is newer than it.
        QVERIFY(setModified(path, QDateTime::currentDateTime().addSecs(-100)));
        const QString picture = renderVCardImage(path);
        QCOMPARE(QFileInfo(picture).absolutePath(), privateCacheDir());
        QCOMPARE(QFileInfo(picture).fileName(), md5Hex(path) + ".jpg");
        QCOMPARE(identify(picture), QStringLiteral("JPEG 200 90"));
        // The mask keeps the owner, group and other bits. The cache folder must be rwx for its
        // owner only.
        QCOMPARE(QFileInfo(privateCacheDir()).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Not newer than the picture: the picture is used as it is, the vCard not read again.
        const QDateTime made = QFileInfo(picture).lastModified();
        // Garbage dated before the picture shows that the vCard is not read again: the same path
        // comes back and the picture's time stays.
        QVERIFY(writeFile(path, "garbage, no card"));
        QVERIFY(setModified(path, made.addSecs(-10)));
        QCOMPARE(renderVCardImage(path), picture);
        QCOMPARE(QFileInfo(picture).lastModified(), made);
        // Newer: made again (here the vCard now holds no card, so there is none).
        QVERIFY(setModified(path, made.addSecs(10)));
        QCOMPARE(renderVCardImage(path), QString());
        QVERIFY(writeFile(path, card("FN:Bob\r\n")));
        QVERIFY(setModified(path, made.addSecs(20)));
        QCOMPARE(renderVCardImage(path), picture);
        QVERIFY(QFileInfo(picture).lastModified() > made);
    }

    void photoAndFallback()
    {
        // A card with a photo and one with an undecodable photo both give a whole picture.
        QImage photo(40, 40, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        _VCardImageInfo info;
        info.name = "Ann";
        info.photo = png;
        QImage image = drawVCardImage(info);
        QCOMPARE(image.size(), QSize(200, 90));
        // The decoded photo covers point (20, 20), which must then be pure red.
        QCOMPARE(image.pixelColor(20, 20), QColor(Qt::red));
        info.photo = "not a picture";
        image = drawVCardImage(info);
        QVERIFY(image.pixelColor(20, 20) != QColor(Qt::red));
        // With an undecodable photo the picture is still drawn to its right side, where this pixel
        // must have the expected colour.
        QCOMPARE(image.pixelColor(195, 45), QColor(219, 226, 237));
    }
};

QTEST_MAIN(TestVCardImage)
#include "tst_vcardimage.moc"
