// hc_art <manifest> <output folder>: draws each image the manifest names into the folder.
// The program's own artwork is made here from code, so no binary image is committed.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

// The main window: a very light cool wash, brighter towards the tree at the left.
QImage mainBackground()
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wash(0, 0, 0, image.height());
    wash.setColorAt(0.0, QColor(0xF4, 0xF8, 0xFC));
    wash.setColorAt(0.35, QColor(0xFF, 0xFF, 0xFF));
    wash.setColorAt(1.0, QColor(0xF7, 0xF9, 0xFB));
    painter.fillRect(image.rect(), wash);
    QRadialGradient glow(QPointF(180, 90), 420);
    glow.setColorAt(0.0, QColor(0xE6, 0xF1, 0xFA, 150));
    glow.setColorAt(1.0, QColor(0xFF, 0xFF, 0xFF, 0));
    painter.fillRect(image.rect(), glow);
    return image;
}

// Dialogs and boxes: white with a pale warm band at the top, under the title.
QImage subBackground()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    QLinearGradient band(0, 0, 0, 60);
    band.setColorAt(0.0, QColor(0xFD, 0xF6, 0xDD));
    band.setColorAt(1.0, QColor(0xFF, 0xFF, 0xFF));
    painter.fillRect(QRect(0, 0, image.width(), 60), band);
    return image;
}

// A photo whose thumbnail is not there yet: a grey frame around a faint landscape, 128 pixels
// square like the thumbnails.
QImage emptyPhoto()
{
    QImage image(128, 128, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(14.5, 24.5, 99, 79);
    painter.setPen(QPen(QColor(0xB8, 0xC0, 0xC8), 3));
    painter.setBrush(QColor(0xF0, 0xF3, 0xF6));
    painter.drawRoundedRect(frame, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD0, 0xD6, 0xDC));
    painter.drawEllipse(QPointF(44, 50), 9, 9);
    QPainterPath hills;
    hills.moveTo(18, 100);
    hills.lineTo(52, 66);
    hills.lineTo(72, 84);
    hills.lineTo(86, 72);
    hills.lineTo(110, 100);
    hills.closeSubpath();
    painter.drawPath(hills);
    return image;
}

// A contact without a photo: a grey head and shoulders on a pale disc, transparent around it.
QImage emptyContact()
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE4, 0xE9, 0xEE));
    painter.drawEllipse(QRectF(1, 1, 62, 62));
    painter.setBrush(QColor(0x9A, 0xA5, 0xB1));
    painter.drawEllipse(QPointF(32, 25), 11, 11);
    QPainterPath shoulders;
    shoulders.moveTo(12, 56);
    shoulders.cubicTo(14, 40, 50, 40, 52, 56);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: hc_art <manifest> <output folder>\n");
        return 2;
    }
    const QHash<QString, std::function<QImage()>> recipes{
        {QStringLiteral("main_bg.jpg"), mainBackground},
        {QStringLiteral("sub_bg.jpg"), subBackground},
        {QStringLiteral("res/empty_photo.jpg"), emptyPhoto},
        {QStringLiteral("res/empty_contact.png"), emptyContact},
    };
    QFile manifest(QString::fromLocal8Bit(argv[1]));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "hc_art: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString name = in.readLine().trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
            continue;
        const auto recipe = recipes.constFind(name);
        if (recipe == recipes.constEnd()) {
            std::fprintf(stderr, "hc_art: no recipe for %s\n", qPrintable(name));
            return 1;
        }
        const QString path = outDir + QLatin1Char('/') + name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            std::fprintf(stderr, "hc_art: cannot make the folder of %s\n", qPrintable(path));
            return 1;
        }
        if (!recipe.value()().save(path, nullptr, 90)) {
            std::fprintf(stderr, "hc_art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
