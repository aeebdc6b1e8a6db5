/*
 * Checks the images the data-page models hand out in their decoration role: the art they name from
 * resources, the small contact pictures, and the photo thumbnails with their cache and kept decode
 * memory. Helpers build single-colour encoded images in memory or in files under the shared
 * temporary directory, and each slot builds a model, reads column 0 through `decoration`, then
 * compares with resource art, an exact decode, or the centre colour within a tolerance. Equal
 * `QImage::cacheKey` values show that a picture was reused rather than decoded again. The last
 * slots also paint through a real view and count the buffers `thumbnailmemory` keeps.
 */
#include "EntityType.h"
#include "ItemModelContacts.h"
#include "ItemModelPhotoIcon.h"
#include "ThumbnailMemory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The art the data-page models name, the contact pictures kept per node, and the photo model's
// thumbnail cache and the kept memory it decodes into.
class TestModelDecorations : public QObject
{
    Q_OBJECT

private slots:
    void resourcesLoad_data();
    void resourcesLoad();
    void contactPicture_data();
    void contactPicture();
    void contactPictureIsMadeOnce();
    void photosLeftInStoreAreReadByScreenful();
    void thumbnailIsCachedUntilUpdated();
    void thumbnailIsSharedByLaterModels_data();
    void thumbnailIsSharedByLaterModels();
    void undecodableThumbnailIsTriedAgain_data();
    void undecodableThumbnailIsTriedAgain();
    void updateThumbnailOutsideTheRowsDoesNothing();
    void decodedThumbnailEqualsItsFile_data();
    void decodedThumbnailEqualsItsFile();
    void paintedThumbnailsKeepTheirOwnPictures();
    void keptMemoryIsTakenAndGivenBack();

private:
    // One directory serves every slot, so each slot builds its file names from its data tag or its
    // own prefix, and no two cases share a path.
    QTemporaryDir m_dir;
};

namespace {
// Fills a whole image with one colour and encodes it at quality 95. Because the colour is uniform,
// the centre pixel survives JPEG loss and scaling within the tolerance of `near`.
QByteArray encoded(const QColor& colour, const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Returns false on a failed open or a short write. Truncate keeps a shorter rewrite from
    // leaving the tail of the older file behind.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A PNG whose header declares 60000 by 60000 pixels: past Qt's allocation limit.
QByteArray hugePngHeader()
{
    // The IHDR chunk is its type, then width and height as big-endian 32-bit values.
    QByteArray ihdr("IHDR");
    const quint32 side = 60000;
    for (int i = 0; i < 2; ++i)
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(char((side >> shift) & 0xFF));
    // Bit depth 8 and colour type 2 (truecolour), then compression, filter and interlace, all 0.
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    quint32 crc = 0xFFFFFFFFu; // CRC-32 of the chunk type and data (ISO 3309, as PNG asks)
    for (const char c : ihdr) {
        crc ^= quint8(c);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // reflected polynomial is XORed in only for odd values, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    // The signature comes first, then the 13-byte data length, which the CRC does not cover. No
    // image data follows, so the header's size alone must make the decode fail.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append("\x00\x00\x00\x0d", 4);
    png.append(ihdr);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(char((crc >> shift) & 0xFF));
    return png;
}

// Contact id 1 with one photo entity whose bytes sit under "data15", which is the key the contacts
// model reads them from.
pim::_Contact withPhoto(const QByteArray& bytes)
{
    pim::_Contact c(1, {}, "Pat");
    pim::_Entity photo;
    photo.values.insert("data15", bytes);
    c.entities[pim::ENTITY_PHOTO] = {photo};
    return c;
}

QColor centre(const QImage& image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& a, const QColor& b)
{
    // A gap below 24 per channel absorbs JPEG loss and downscaling.
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

QImage decoration(const QAbstractItemModel& model, int row)
{
    // Yields a null image if the role holds anything other than a QImage.
    return model.index(row, 0).data(Qt::DecorationRole).value<QImage>();
}
} // namespace

void TestModelDecorations::resourcesLoad_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"folder.png", "file.png", "bucket.png", "calendar.png", "cal_item.png", "call_in.png", "call_out.png",
          "call_err.png", "mu.png", "ring.png", "group.png", "sms_handle.png", "imsg-send.png", "imsg-rec.png",
          "icon_sms-sent.png", "icon_sms-receive.png", "empty_contact.png", "empty_photo.jpg"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestModelDecorations::resourcesLoad()
{
    QFETCH(QString, name);
    // Both the ":res/" and ":/res/" spellings must load the same image.
    const QImage shortForm(QStringLiteral(":res/") + name);
    const QImage longForm(QStringLiteral(":/res/") + name);
    QVERIFY(!shortForm.isNull());
    QCOMPARE(shortForm, longForm);
    // The photo placeholder must be 128 by 128, the same size as the thumbnails the photo model
    // decodes.
    if (name == QLatin1String("empty_photo.jpg"))
        QCOMPARE(shortForm.size(), QSize(128, 128));
}

void TestModelDecorations::contactPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ownPicture");
    // A 90 by 120 picture scaled to width 18 gives height 24 (120 × 18 / 90), which
    // `contactPicture` checks.
    QTest::newRow("jpeg") << encoded(Qt::red, QSize(90, 120), "JPG") << true;
    QTest::newRow("png") << encoded(Qt::blue, QSize(40, 40), "PNG") << true;
    QTest::newRow("neither") << QByteArray("GIF89a not really") << false;
    QTest::newRow("truncated jpeg") << encoded(Qt::red, QSize(90, 120), "JPG").left(20) << false;
    // Passes the format check, but the declared size is too large to allocate, so decoding fails
    // and the placeholder is expected.
    QTest::newRow("past allocation limit") << hugePngHeader() << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestModelDecorations::contactPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ownPicture);
    ItemModelContacts model;
    model.setContacts({withPhoto(bytes)});
    const QImage picture = decoration(model, 0);
    // Every case, whether its own picture or the placeholder, comes out 18 pixels wide.
    QCOMPARE(picture.width(), 18);
    const QImage empty = QImage(QStringLiteral(":res/empty_contact.png")).scaledToWidth(18, Qt::FastTransformation);
    // The placeholder is the contact art scaled to width 18 with fast scaling. Matching it exactly
    // means the contact's own bytes were not used.
    QCOMPARE(picture == empty, !ownPicture);
    if (QTest::currentDataTag() == QByteArray("jpeg")) {
        QCOMPARE(picture.height(), 24);
        QVERIFY(near(centre(picture), Qt::red));
    }
    // Only column 0 carries a picture.
    QVERIFY(!model.index(0, 1).data(Qt::DecorationRole).isValid());
}

void TestModelDecorations::contactPictureIsMadeOnce()
{
    ItemModelContacts model;
    // The second contact has no photo entity, so row 1 checks that the placeholder is reused too.
    model.setContacts({withPhoto(encoded(Qt::green, QSize(64, 64), "JPG")), pim::_Contact(2, {}, "Quinn")});
    for (int row = 0; row < 2; ++row) {
        // Three reads with one cacheKey show that the same image data is returned each time, not a
        // fresh decode.
        const qint64 key = decoration(model, row).cacheKey();
        QCOMPARE(decoration(model, row).cacheKey(), key);
        QCOMPARE(decoration(model, row).cacheKey(), key);
    }
}

// A view asks for icons from the top of its viewport down: the first row still without its
// picture reads the photos of the rows below it too, in one call; equal bytes share one picture;
// a reader that cannot read now leaves the rows to ask again.
void TestModelDecorations::photosLeftInStoreAreReadByScreenful()
{
    const QList<QByteArray> portraits{encoded(Qt::red, QSize(64, 64), "JPG"), encoded(Qt::green, QSize(64, 64), "JPG"),
                                      encoded(Qt::blue, QSize(64, 64), "JPG")};
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
    const int rows = 100;
    const int inMemory = 5;   // its bytes come with the contact
    const int notStored = 99; // its row is gone from the store
    QList<pim::_Contact> contacts;
    QHash<qint64, QByteArray> stored;
    for (int i = 0; i < rows; ++i) {
        // Colours cycle red, green, blue by row, so row r shows `colours.at(r % 3)`.
        pim::_Contact contact = withPhoto(portraits.at(i % 3));
        contact.id = i + 1;
        contact.fullName = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
        pim::_Entity& photo = contact.entities[pim::ENTITY_PHOTO].first();
        photo.id = 1000 + i;
        // Every other row loses its bytes and must get them from the reader.
        if (i != inMemory)
            photo.values.remove(QStringLiteral("data15"));
        // Row 99 is left out of the store, so the reader never returns its id.
        if (i != inMemory && i != notStored)
            stored.insert(photo.id, portraits.at(i % 3));
        contacts << contact;
    }
    // Lists photo ids 1000 + i over first..last, leaving out the skipped rows.
    const auto ids = [](int first, int last, QList<int> skipped = {}) {
        QList<qint64> list;
        for (int i = first; i <= last; ++i)
            if (!skipped.contains(i))
                list << 1000 + i;
        return list;
    };

    ItemModelContacts model;
    model.setContacts(contacts);
    // While true, the reader returns nullopt, as a store that cannot be read now.
    bool lent = true;
    QList<QList<qint64>> calls;
    model.setPhotoReader([&](const QList<qint64>& rowIds) -> std::optional<QHash<qint64, QByteArray>> {
        calls << rowIds;
        if (lent)
            return std::nullopt;
        QHash<qint64, QByteArray> found;
        for (qint64 id : rowIds)
            if (stored.contains(id))
                found.insert(id, stored.value(id));
        return found;
    });
    const QImage empty = QImage(QStringLiteral(":res/empty_contact.png")).scaledToWidth(18, Qt::FastTransformation);

    QCOMPARE(decoration(model, 0), empty); // the store is busy: asked again next time
    // Asking for row 0 sends rows 0 to 63, which is 64 rows, without row 5, whose bytes came with
    // the contact.
    QCOMPARE(calls, QList<QList<qint64>>{ids(0, 63, {inMemory})});
    lent = false;
    QVERIFY(near(centre(decoration(model, 0)), Qt::red));
    QCOMPARE(calls.size(), 2);
    // The failed read left the rows to ask again, so the same batch is sent once more.
    QCOMPARE(calls.last(), ids(0, 63, {inMemory}));
    for (int row = 1; row < 64; ++row)
        QVERIFY2(near(centre(decoration(model, row)), colours.at(row % 3)), qPrintable(QString::number(row)));
    // Rows 1 to 63 were filled by the second call, so no further call is made.
    QCOMPARE(calls.size(), 2);
    // Rows 0 and 3 hold the same red bytes, so they share one picture, while green row 1 does not.
    QCOMPARE(decoration(model, 3).cacheKey(), decoration(model, 0).cacheKey());
    QVERIFY(decoration(model, 1).cacheKey() != decoration(model, 0).cacheKey());

    QVERIFY(near(centre(decoration(model, 70)), colours.at(70 % 3)));
    // The batch starts at row 70, the first row not yet read, and runs to the last row, which is
    // 30 rows and under the 64-row limit.
    QCOMPARE(calls.last(), ids(70, 99));
    // Row 99 was asked for but not found, so it shows the placeholder without another call.
    QCOMPARE(decoration(model, notStored), empty);
    QVERIFY(near(centre(decoration(model, 64)), colours.at(64 % 3)));
    // From row 64 the batch stops at row 69, before row 70, which was already read.
    QCOMPARE(calls.last(), ids(64, 69));
    for (int row = 64; row < rows; ++row)
        decoration(model, row);
    // The four calls are the busy one, 0–63, 70–99 and 64–69. Rows read and not found, such as row
    // 99, are not asked for again.
    QCOMPARE(calls.size(), 4);

    // New rows read again.
    model.setContacts(contacts);
    QVERIFY(near(centre(decoration(model, 98)), colours.at(98 % 3)));
    // The batch begins at the asked row, so from row 98 only rows 98 and 99 remain.
    QCOMPARE(calls.last(), ids(98, 99));
}

void TestModelDecorations::thumbnailIsCachedUntilUpdated()
{
    const QString thumb = m_dir.filePath(QStringLiteral("t0.jpg"));
    QVERIFY(writeFile(thumb, encoded(Qt::red, QSize(128, 128), "JPG")));
    ItemModelPhotoIcon model;
    _PhotoRecord photo;
    photo.fileName = "IMG_0001.JPG";
    // The second node's file t1.jpg is never written.
    model.appendPhotos({new ItemModelPhotoIcon::_PhotoIconItemNode(photo, thumb),
                        new ItemModelPhotoIcon::_PhotoIconItemNode(photo, m_dir.filePath("t1.jpg"))});
    QVERIFY(near(centre(decoration(model, 0)), Qt::red));
    const qint64 key = decoration(model, 0).cacheKey();
    QCOMPARE(decoration(model, 0).cacheKey(), key); // decoded once

    QVERIFY(writeFile(thumb, encoded(Qt::blue, QSize(128, 128), "JPG")));
    // Rewriting the file alone does not reach the model.
    QVERIFY(near(centre(decoration(model, 0)), Qt::red)); // still the cached picture

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateThumbnail(0);
    // `updateThumbnail(0)` emits exactly one dataChanged whose first and last index are both row
    // 0, and the next read decodes the file afresh.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).value<QModelIndex>(), model.index(0, 0));
    QVERIFY(near(centre(decoration(model, 0)), Qt::blue));
}

void TestModelDecorations::thumbnailIsSharedByLaterModels_data()
{
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QColor>("shown");
    QTest::newRow("file unchanged") << false << QColor(Qt::red);
    QTest::newRow("file rewritten") << true << QColor(Qt::blue);
}

void TestModelDecorations::thumbnailIsSharedByLaterModels()
{
    QFETCH(bool, rewritten);
    QFETCH(QColor, shown);
    // Each data row gets its own file, so the unchanged case cannot see the rewritten one's
    // picture.
    const QString thumb = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".jpg");
    QVERIFY(writeFile(thumb, encoded(Qt::red, QSize(128, 128), "JPG")));
    qint64 key = 0;
    {
        // A page's model, gone when the page goes.
        ItemModelPhotoIcon model;
        model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
        QVERIFY(near(centre(decoration(model, 0)), Qt::red));
        // Kept after the model is gone, to compare with what the next model returns.
        key = decoration(model, 0).cacheKey();
    }
    if (rewritten) {
        const QDateTime written = QFileInfo(thumb).lastModified();
        QVERIFY(writeFile(thumb, encoded(Qt::blue, QSize(128, 128), "JPG")));
        QFile file(thumb);
        // Pushes the modification time 2 seconds past the first write, so the rewrite shows as a
        // change even where timestamps are coarse.
        QVERIFY(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(written.addSecs(2), QFileDevice::FileModificationTime));
    }
    // The next page's model paints the picture decoded before, unless the file changed.
    ItemModelPhotoIcon model;
    model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
    QVERIFY(near(centre(decoration(model, 0)), shown));
    // An unchanged file gives the very picture the destroyed model decoded. A rewritten one gives
    // a new decode.
    QCOMPARE(decoration(model, 0).cacheKey() == key, !rewritten);
}

void TestModelDecorations::undecodableThumbnailIsTriedAgain_data()
{
    QTest::addColumn<QByteArray>("first");
    const QByteArray jpeg = encoded(Qt::yellow, QSize(128, 128), "JPG");
    // A null array means no file is written at all (see the isNull check below).
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("still being written") << jpeg.left(jpeg.size() / 2);
    QTest::newRow("not a jpeg") << encoded(Qt::yellow, QSize(128, 128), "PNG");
    // Unlike the null case above, this array is non-null, so a zero-length file is written.
    QTest::newRow("empty file") << QByteArray("");
}

void TestModelDecorations::undecodableThumbnailIsTriedAgain()
{
    QFETCH(QByteArray, first);
    const QString thumb = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".jpg");
    if (!first.isNull())
        QVERIFY(writeFile(thumb, first));
    ItemModelPhotoIcon model;
    model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
    // Any file that cannot be decoded shows the photo placeholder.
    QCOMPARE(decoration(model, 0), QImage(QStringLiteral(":res/empty_photo.jpg")));
    QVERIFY(writeFile(thumb, encoded(Qt::yellow, QSize(128, 128), "JPG")));
    QVERIFY(near(centre(decoration(model, 0)), Qt::yellow)); // no update needed: nothing was kept
}

void TestModelDecorations::updateThumbnailOutsideTheRowsDoesNothing()
{
    ItemModelPhotoIcon model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Runs on an empty model, then at -1 and at 1 past the single row, and none of these emit
    // dataChanged.
    model.updateThumbnail(0);
    // An empty path shows the placeholder.
    model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), QString()));
    model.updateThumbnail(-1);
    model.updateThumbnail(1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(decoration(model, 0), QImage(QStringLiteral(":res/empty_photo.jpg")));
}

void TestModelDecorations::decodedThumbnailEqualsItsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A single-channel JPEG, whose decoded format may differ from the colour cases.
    QImage grey(128, 128, QImage::Format_Grayscale8);
    grey.fill(90);
    QByteArray greyJpeg;
    QBuffer out(&greyJpeg);
    out.open(QIODevice::WriteOnly);
    QVERIFY(grey.save(&out, "JPG"));
    QImage gradient(128, 128, QImage::Format_RGB32);
    // Every pixel differs, so a shifted row or pixels left from earlier memory would break the
    // exact compare. The channels stay within 0 to 255 (x × 2 is at most 254).
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            gradient.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
    QByteArray gradientJpeg;
    QBuffer gradientOut(&gradientJpeg);
    gradientOut.open(QIODevice::WriteOnly);
    QVERIFY(gradient.save(&gradientOut, "JPG"));
    QTest::newRow("usual size and format") << gradientJpeg;
    // A size other than the 128 by 128 the other thumbnails use.
    QTest::newRow("other size") << encoded(Qt::darkGreen, QSize(120, 90), "JPG");
    QTest::newRow("grey") << greyJpeg;
}

void TestModelDecorations::decodedThumbnailEqualsItsFile()
{
    QFETCH(QByteArray, bytes);
    const QString thumb = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".jpg");
    QVERIFY(writeFile(thumb, bytes));
    // Kept memory holding another picture's pixels must not show through.
    QImage used = thumbnailmemory::image();
    used.fill(Qt::magenta);
    used = QImage();
    ItemModelPhotoIcon model;
    model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
    const QImage shown = decoration(model, 0);
    // A direct Qt decode of the same file is the reference, and format and pixels must match
    // exactly, not just nearly.
    const QImage expected(thumb, "jpeg");
    QVERIFY(!expected.isNull());
    QCOMPARE(shown.format(), expected.format());
    QCOMPARE(shown, expected);
}

void TestModelDecorations::paintedThumbnailsKeepTheirOwnPictures()
{
    // Pictures painted, dropped and decoded again recycle kept memory while the view's pixmaps
    // may still share the old pictures: each cell must show its own file all along.
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    QStringList thumbs;
    for (int i = 0; i < colours.size(); ++i) {
        thumbs << m_dir.filePath(QStringLiteral("painted%1.jpg").arg(i));
        QVERIFY(writeFile(thumbs.last(), encoded(colours.at(i), QSize(128, 128), "JPG")));
    }
    // One kept buffer per colour, so redecoding in the second round reuses memory the first
    // round's pictures had.
    thumbnailmemory::reserve(colours.size());
    ItemModelPhotoIcon model;
    for (const QString& thumb : thumbs)
        model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setIconSize(QSize(128, 128));
    // Uniform sizes keep every cell the same size, so each cell's rectangle is predictable.
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(1200, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Grabs what was actually painted and samples the cell's horizontal centre 64 pixels below its
    // top, inside the 128-pixel icon.
    const auto paintedCentre = [&](int row) {
        const QImage shot = view.viewport()->grab().toImage();
        const QRect cell = view.visualRect(model.index(row, 0));
        return shot.pixelColor(cell.center().x(), cell.top() + 64);
    };
    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < colours.size(); ++row) {
            // Round 0 shows each row's own colour. After the rewrite, row r shows colour (r + 1) %
            // 6, so in round 1 row 5 shows red.
            const QColor wanted = colours.at((row + round) % colours.size());
            QVERIFY2(near(paintedCentre(row), wanted),
                     qPrintable(QStringLiteral("round %1 row %2").arg(round).arg(row)));
            // The model's picture must also equal a fresh decode of the file.
            QCOMPARE(decoration(model, row), QImage(thumbs.at(row), "jpeg"));
        }
        // Every file now holds the next row's colour; each row's picture is dropped and read again.
        for (int row = 0; row < colours.size(); ++row) {
            QVERIFY(writeFile(thumbs.at(row),
                              encoded(colours.at((row + round + 1) % colours.size()), QSize(128, 128), "JPG")));
            // Drops the row's picture so the next paint decodes the new file.
            model.updateThumbnail(row);
        }
    }
}

void TestModelDecorations::keptMemoryIsTakenAndGivenBack()
{
    QStringList thumbs;
    for (int i = 0; i < 3; ++i) {
        thumbs << m_dir.filePath(QStringLiteral("kept%1.jpg").arg(i));
        QVERIFY(writeFile(thumbs.last(), encoded(Qt::darkCyan, QSize(128, 128), "JPG")));
    }
    // Clears pixmaps left by earlier slots that could still hold kept buffers.
    QPixmapCache::clear();
    // Asking for more than MaxKept must leave exactly MaxKept.
    thumbnailmemory::reserve(thumbnailmemory::MaxKept + 10);
    QCOMPARE(thumbnailmemory::kept(), thumbnailmemory::MaxKept);
    {
        ItemModelPhotoIcon model;
        for (const QString& thumb : thumbs)
            model.appendPhoto(new ItemModelPhotoIcon::_PhotoIconItemNode(_PhotoRecord(), thumb));
        for (int row = 0; row < thumbs.size(); ++row)
            QVERIFY(near(centre(decoration(model, row)), Qt::darkCyan));
        QCOMPARE(thumbnailmemory::kept(), thumbnailmemory::MaxKept - 3); // one buffer per decoded picture
        // This copy keeps row 0's buffer in use after its row is updated.
        const QImage held = decoration(model, 0);
        for (int row = 0; row < thumbs.size(); ++row)
            model.updateThumbnail(row);
        QCOMPARE(thumbnailmemory::kept(), thumbnailmemory::MaxKept - 1); // a copy still holds one
    }
    // Destroying the model and `held` hands every buffer back.
    QCOMPARE(thumbnailmemory::kept(), thumbnailmemory::MaxKept);
}

QTEST_MAIN(TestModelDecorations)
#include "test_model_decorations.moc"
