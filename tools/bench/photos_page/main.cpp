// bench_photos_page [--photos N] [--pictures M]
//
// Writes N (default 10 000) 128 x 128 JPEG thumbnails, then times the photos page's grid (set up
// as the page sets it up) over the page's icon model: fill, a grab of the full viewport, and a
// scroll to the end with a repaint; on a first visit (no thumbnail decoded yet) and on a revisit
// (the model built again over the same thumbnails). Before each, the memory the page reserves
// for thumbnails while it loads is made ready, as the page's load does, outside the clock (its
// time is printed apart). Beside it, the same work over a
// QStandardItemModel whose rows hold the same texts and the icons already decoded (made before
// its clock starts) is the baseline. Prints the best of three runs of each and the ratios.
//
// Then writes M (default 500; 0 skips it) 3000 x 2000 pictures into a virtual device's album
// without ".thm" files and times reading the album as the page does (every thumbnail made),
// beside ImageMagick's `mogrify -thumbnail 128x128` over copies of the same pictures.

#include "ItemModelPhotoIcon.h"
#include "PhotosMainForm.h"
#include "ThumbnailMemory.h"
#include "VirtualPhotoAlbums.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

QByteArray jpeg(const QColor& colour)
{
    QImage image(128, 128, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QImageWriter(&out, "jpeg").write(image);
    return out.data();
}

// Fill (FILL), show, grab the whole viewport, then scroll to the end and repaint: milliseconds.
double run(const std::function<void(QListView&)>& fill)
{
    QListView view;
    PhotosMainForm::setUpGrid(&view);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    fill(view);
    QCoreApplication::processEvents();
    const QPixmap shot = view.viewport()->grab();
    if (shot.isNull())
        throw std::runtime_error("empty grab");
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    view.viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

// A photo-like picture: a gradient with a diagonal line, so that the JPEG is not trivially small.
QImage picture(int i)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3000, 2000);
    gradient.setColorAt(0, QColor::fromHsv(i * 7 % 360, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv((i * 7 + 120) % 360, 160, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::black, 9));
    painter.drawLine(0, i % 2000, 3000, 2000 - i % 2000);
    return image;
}

// Milliseconds of the page's read of M fresh pictures, and of mogrify on copies of them.
void virtualPictures(int count, QTextStream& out)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder");
    const QString album = dir.filePath(QStringLiteral("photos/Camera Roll"));
    const QString copies = dir.filePath(QStringLiteral("copies"));
    if (!QDir().mkpath(album) || !QDir().mkpath(copies))
        throw std::runtime_error("cannot make the album folders");
    QStringList copied;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (!picture(i).save(album + QLatin1Char('/') + name, "jpeg") ||
            !QFile::copy(album + QLatin1Char('/') + name, copies + QLatin1Char('/') + name))
            throw std::runtime_error("cannot write a picture");
        copied << name;
    }

    QElapsedTimer timer;
    timer.start();
    const QList<_PhotoBucket> albums = virtualphotos::readAlbums(dir.filePath(QStringLiteral("photos")));
    const double oursMs = double(timer.nsecsElapsed()) / 1e6;
    const int made = QDir(album).entryList({QStringLiteral("*.thm")}, QDir::Files).size();
    if (albums.size() != 1 || albums.first().photos.size() != count || made != count)
        throw std::runtime_error("the page did not make every thumbnail");

    QProcess mogrify;
    mogrify.setWorkingDirectory(copies);
    timer.restart();
    mogrify.start(QStringLiteral("mogrify"),
                  QStringList{QStringLiteral("-thumbnail"), QStringLiteral("128x128")} + copied);
    if (!mogrify.waitForFinished(-1) || mogrify.exitStatus() != QProcess::NormalExit || mogrify.exitCode() != 0)
        throw std::runtime_error("mogrify failed (is ImageMagick installed?)");
    const double mogrifyMs = double(timer.nsecsElapsed()) / 1e6;

    out << count << " virtual 3000x2000 pictures without thumbnails: page read " << QString::number(oursMs, 'f', 1)
        << " ms, mogrify -thumbnail 128x128 " << QString::number(mogrifyMs, 'f', 1) << " ms, ratio "
        << QString::number(oursMs / mogrifyMs, 'f', 2) << " (aim 1.5 or less)\n";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        const QStringList args = app.arguments();
        const int at = args.indexOf(QStringLiteral("--photos"));
        const int count = at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : 10000;
        const int picturesAt = args.indexOf(QStringLiteral("--pictures"));
        const int pictures = picturesAt >= 0 && picturesAt + 1 < args.size() ? args.at(picturesAt + 1).toInt() : 500;
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        QList<_PhotoRecord> records;
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1").arg(i));
            QFile file(path);
            const QByteArray bytes = jpeg(QColor::fromHsv(i % 360, 160, 200));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write a thumbnail");
            _PhotoRecord p;
            p.fileName = QStringLiteral("IMG_%1_long_name.JPG").arg(i, 5, 10, QLatin1Char('0'));
            p.path = QStringLiteral("/DCIM/100APPLE/") + p.fileName;
            p.modified = QDateTime::fromSecsSinceEpoch(1400000000 - i, Qt::UTC);
            records << p;
            files << path;
        }

        // A first view warms fonts, style and the JPEG plugin, which neither timed run should pay.
        QStandardItemModel warm;
        auto* warmItem = new QStandardItem(QStringLiteral("warm"));
        warmItem->setData(QImage(files.first(), "jpeg"), Qt::DecorationRole);
        warm.appendRow(warmItem);
        (void)run([&](QListView& view) { view.setModel(&warm); });

        // The page model is timed on a first visit (thumbnails never decoded in this process: each
        // pass reads them under other names, links to the same files) and on a revisit (the page
        // built again over the same library, as the window does on each visit: decoded pictures
        // are kept across models). Each three times, over a fresh model; the best run counts.
        double reserveMs = 0;
        const auto timeModel = [&](const QStringList& thumbnails) {
            QElapsedTimer reserving;
            reserving.start();
            thumbnailmemory::reserve(thumbnailmemory::MaxKept);
            reserveMs = std::max(reserveMs, double(reserving.nsecsElapsed()) / 1e6);
            ItemModelPhotoIcon model;
            return run([&](QListView& view) {
                QList<ItemModelPhotoIcon::_PhotoIconItemNode*> nodes;
                for (int i = 0; i < count; ++i)
                    nodes << new ItemModelPhotoIcon::_PhotoIconItemNode(records.at(i), thumbnails.at(i));
                model.appendPhotos(nodes);
                view.setModel(&model);
            });
        };
        double firstMs = 0, revisitMs = 0;
        for (int pass = 0; pass < 3; ++pass) {
            QStringList links = files;
            if (pass > 0) {
                for (int i = 0; i < count; ++i) {
                    links[i] = files.at(i) + QStringLiteral("-link%1").arg(pass);
                    if (!QFile::link(files.at(i), links.at(i)))
                        throw std::runtime_error("cannot link a thumbnail");
                }
            }
            const double ms = timeModel(links);
            firstMs = pass == 0 ? ms : std::min(firstMs, ms);
        }
        for (int pass = 0; pass < 3; ++pass) {
            const double ms = timeModel(files);
            revisitMs = pass == 0 ? ms : std::min(revisitMs, ms);
        }
        ItemModelPhotoIcon ours;
        {
            QList<ItemModelPhotoIcon::_PhotoIconItemNode*> nodes;
            for (int i = 0; i < count; ++i)
                nodes << new ItemModelPhotoIcon::_PhotoIconItemNode(records.at(i), files.at(i));
            ours.appendPhotos(nodes);
        }

        // The baseline's icons are decoded and its texts made before its clock starts; its rows are
        // made inside it, as the page model's are.
        QList<QImage> icons;
        QStringList texts, tips;
        for (int i = 0; i < count; ++i) {
            const QModelIndex index = ours.index(i, 0);
            icons << QImage(files.at(i), "jpeg");
            texts << index.data().toString();
            tips << index.data(Qt::ToolTipRole).toString();
        }
        double baselineMs = 0;
        for (int pass = 0; pass < 3; ++pass) {
            QStandardItemModel baseline;
            const double ms = run([&](QListView& view) {
                QList<QStandardItem*> items;
                items.reserve(count);
                for (int i = 0; i < count; ++i) {
                    auto* item = new QStandardItem(texts.at(i));
                    item->setData(icons.at(i), Qt::DecorationRole);
                    item->setToolTip(tips.at(i));
                    items << item;
                }
                baseline.invisibleRootItem()->appendRows(items);
                view.setModel(&baseline);
            });
            baselineMs = pass == 0 ? ms : std::min(baselineMs, ms);
        }
        out << "grid of " << count << " photos (fill, full-viewport grab, scroll to the end): QStandardItemModel "
            << "with decoded icons " << QString::number(baselineMs, 'f', 1) << " ms; page model, first visit "
            << QString::number(firstMs, 'f', 1) << " ms, ratio " << QString::number(firstMs / baselineMs, 'f', 2)
            << "; revisit " << QString::number(revisitMs, 'f', 1) << " ms, ratio "
            << QString::number(revisitMs / baselineMs, 'f', 2) << " (aim 2 or less); memory for "
            << thumbnailmemory::MaxKept << " thumbnails reserved during the load in at most "
            << QString::number(reserveMs, 'f', 1) << " ms\n";
        out.flush();
        if (pictures > 0)
            virtualPictures(pictures, out);
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
