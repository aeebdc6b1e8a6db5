// bench_photos_page [--photos N]
//
// Writes N (default 10 000) 128 x 128 JPEG thumbnails, then times the photos page's grid (set up
// as the page sets it up) over the page's icon model: fill, a grab of the full viewport, and a
// scroll to the end with a repaint. Beside it, the same work over a QStandardItemModel whose rows
// hold the same texts and the icons already decoded (made before its clock starts) is the
// baseline. Prints both and the ratio.

#include "ItemModelPhotoIcon.h"
#include "PhotosMainForm.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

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

        ItemModelPhotoIcon ours;
        const double oursMs = run([&](QListView& view) {
            QList<ItemModelPhotoIcon::_PhotoIconItemNode*> nodes;
            for (int i = 0; i < count; ++i)
                nodes << new ItemModelPhotoIcon::_PhotoIconItemNode(records.at(i), files.at(i));
            ours.appendPhotos(nodes);
            view.setModel(&ours);
        });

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
        QStandardItemModel baseline;
        const double baselineMs = run([&](QListView& view) {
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
        out << "grid of " << count << " photos (fill, full-viewport grab, scroll to the end): page model "
            << QString::number(oursMs, 'f', 1) << " ms, QStandardItemModel with decoded icons "
            << QString::number(baselineMs, 'f', 1) << " ms, ratio " << QString::number(oursMs / baselineMs, 'f', 2)
            << " (aim 2 or less)\n";
    } catch (const std::exception& e) {
        out << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
