// hc_art <manifest> <output folder>: draws each image the manifest names into the folder.
// The program's own artwork is made here from code, so no binary image is committed.
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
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
        if (!recipe.value()().save(path, nullptr, 90)) {
            std::fprintf(stderr, "hc_art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
