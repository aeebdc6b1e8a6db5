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

// A chat bubble drawn whole, then cut into nine slices at the margins the message painter uses:
// received (bb1) T 28, R 29, B 24, L 40 with the tail at the bottom left; sent (bb2) T 27, R 41,
// B 25, L 29 with the tail at the bottom right. Corners and tail lie inside the corner slices,
// so the edge and middle slices stretch without distortion.
struct BubbleShape
{
    int top, right, bottom, left;
    QColor fill, border;
};

BubbleShape bubbleShape(bool sent)
{
    if (sent)
        return {27, 41, 25, 29, QColor(0xDC, 0xF4, 0xC8), QColor(0x9A, 0xC0, 0x84)};
    return {28, 29, 24, 40, QColor(0xFF, 0xFF, 0xFF), QColor(185, 185, 187)};
}

QImage wholeBubble(bool sent)
{
    const BubbleShape s = bubbleShape(sent);
    const int w = s.left + s.right + 10;
    const int h = s.top + s.bottom + 10;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = sent ? QRectF(1.5, 1.5, w - 13, h - 3) : QRectF(11.5, 1.5, w - 13, h - 3);
    QPainterPath path;
    path.addRoundedRect(body, 13, 13);
    QPainterPath tail;
    if (sent) {
        tail.moveTo(w - 24, h - 16);
        tail.quadTo(w - 10, h - 4, w - 1.5, h - 1.5);
        tail.quadTo(w - 18, h - 2, w - 30, h - 6);
    } else {
        tail.moveTo(24, h - 16);
        tail.quadTo(10, h - 4, 1.5, h - 1.5);
        tail.quadTo(18, h - 2, 30, h - 6);
    }
    tail.closeSubpath();
    path = path.united(tail);
    painter.setPen(QPen(s.border, 1.2));
    painter.setBrush(s.fill);
    painter.drawPath(path);
    return image;
}

QImage bubbleSlice(bool sent, int index)
{
    const BubbleShape s = bubbleShape(sent);
    const QImage whole = wholeBubble(sent);
    const int xs[] = {0, s.left, whole.width() - s.right, whole.width()};
    const int ys[] = {0, s.top, whole.height() - s.bottom, whole.height()};
    const int col = index % 3;
    const int row = index / 3;
    return whole.copy(QRect(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1)));
}

// The picture of an image attachment that has no thumbnail: a framed landscape on grey.
QImage bubbleEmptyPhoto()
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor(0xE4, 0xE7, 0xEC));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xA8, 0xAE, 0xB8), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(30, 20, 60, 50));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC0, 0xC6, 0xCF));
    painter.drawEllipse(QPointF(74, 34), 6, 6);
    QPolygonF hills;
    hills << QPointF(32, 68) << QPointF(52, 42) << QPointF(64, 56) << QPointF(72, 48) << QPointF(88, 68);
    painter.drawPolygon(hills);
    return image;
}


// A phone on its settings screen with four sync switches; the switch of row OFFROW is turned off.
QImage settingsSwitches(int offRow)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0xF1, 0xF5, 0xFB));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x33, 0x36, 0x3D));
    painter.drawRoundedRect(QRectF(110, 8, 100, 184), 14, 14);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(118, 30, 84, 140));
    for (int i = 0; i < 4; ++i) {
        const qreal y = 40 + i * 32;
        painter.setBrush(QColor(0xB8, 0xC0, 0xCC));
        painter.drawRect(QRectF(124, y + 6, 40, 6));
        // The switch to turn off is grey; the others are on (green).
        painter.setBrush(i == offRow ? QColor(0xC8, 0xCC, 0xD2) : QColor(0x4C, 0xBB, 0x5A));
        painter.drawRoundedRect(QRectF(172, y, 24, 16), 8, 8);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(i == offRow ? 180 : 188, y + 8), 6, 6);
    }
    return image;
}

// The picture in the notes before a device's contacts load: a phone whose settings list shows
// the contacts sync switched off.
QImage beforeRestoreContacts()
{
    return settingsSwitches(1);
}

// The tips of the calendar, bookmarks (Safari) and notes pages: their own switch off.
QImage beforeRestoreCalendars()
{
    return settingsSwitches(2);
}

QImage beforeRestoreBookmarks()
{
    return settingsSwitches(3);
}

QImage beforeRestoreNotes()
{
    return settingsSwitches(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: hc_art <manifest> <output folder>\n");
        return 2;
    }
    QHash<QString, std::function<QImage()>> recipes{
        {QStringLiteral("main_bg.jpg"), mainBackground},
        {QStringLiteral("sub_bg.jpg"), subBackground},
        {QStringLiteral("res/empty_photo.jpg"), emptyPhoto},
        {QStringLiteral("res/empty_contact.png"), emptyContact},
        {QStringLiteral("empty_photo.jpg"), bubbleEmptyPhoto},
        {QStringLiteral("res/before-restore-contacts-1.jpg"), beforeRestoreContacts},
        {QStringLiteral("res/before-restore-bookmarks.jpg"), beforeRestoreBookmarks},
        {QStringLiteral("res/before-restore-calendars.jpg"), beforeRestoreCalendars},
        {QStringLiteral("res/before-restore-notes.jpg"), beforeRestoreNotes},
    };
    for (int kind = 1; kind <= 2; ++kind) {
        for (int i = 0; i < 9; ++i)
            recipes.insert(QStringLiteral("bb%1_0%2.png").arg(kind).arg(i + 1),
                           [kind, i] { return bubbleSlice(kind == 2, i); });
    }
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
