// The style sheet and its cache, the window backgrounds, thumbnails and frameless-window dragging.
#include "IdsTextWalker.h"
#include "MessageBoxes.h"
#include "ModalDriver.h"
#include "QtWarningCatcher.h"
#include "StyleSheet.h"
#include "TestEnvironment.h"
#include "Thumbnail.h"
#include "WinMovable.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// One expected pixel of a thumbnail: the point to read and the colour it must have there.
// thumbnail() compares both as ARGB hex names, so a difference in alpha also fails.
struct Probe
{
    QPoint at;
    QRgb colour;
};

// A window that counts the mouse events it still receives behind the filter.
class ProbeWindow : public QWidget
{
public:
    // Each overridden handler below adds one to its counter. dragging() expects exactly one of
    // each, which shows that the frameless filter passes every event on to the window instead of
    // consuming it.
    int presses = 0, moves = 0, releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// Builds the event with both the local point and its global position from mapToGlobal, then
// delivers it synchronously with sendEvent. Any event filter on the widget has therefore run
// before this returns. `button` is the button that changed; `held` is the set still down after the
// event.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Registers the list type so that QTest can store it in a data column; thumbnail_data() declares a
// QList<Probe> column.
Q_DECLARE_METATYPE(QList<Probe>)

class TestShellLook : public QObject
{
    Q_OBJECT
private slots:
    void styleSheetApplies();
    void styleSheetCacheRetries();
    void backgroundsAreJpeg_data();
    void backgroundsAreJpeg();
    void thumbnail_data();
    void thumbnail();
    void dragging_data();
    void dragging();
};

void TestShellLook::styleSheetApplies()
{
    const QString sheet = loadStyleSheet();
    // The loaded sheet must begin with a universal rule and mention #wdMain; an empty or
    // unreadable sheet fails here.
    QVERIFY(sheet.startsWith(QLatin1String("* {")));
    QVERIFY(sheet.contains(QLatin1String("#wdMain")));

    {
        // The catcher does see a parse error.
        QtWarningCatcher probe;
        QWidget broken;
        // The rule has no closing brace. ensurePolished forces the sheet to be parsed now, so the
        // catcher must record a warning. That shows an empty parse-warning list at the end of this
        // test means something.
        broken.setStyleSheet(QStringLiteral("QLabel { color: red; "));
        broken.ensurePolished();
        QVERIFY(!probe.warnings().isEmpty());
    }

    QtWarningCatcher catcher;
    QWidget window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.setStyleSheet(sheet);
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(QStringLiteral("Title"), &window);
    title->setObjectName(QStringLiteral("lbTitle"));
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    layout->addWidget(title);
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // These size and font checks pass only if the sheet applied to the window also reached its
    // children: the button's minimum height and width and the lbTitle label's bold 16-pixel font.
    QVERIFY2(button->minimumSizeHint().height() >= 20, qPrintable(QString::number(button->minimumSizeHint().height())));
    QVERIFY(button->sizeHint().width() >= 65);
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pixelSize(), 16);

    ModalDriver driver;
    // The Ok answer is queued before the box opens, so showInfoMessage can return. The single box
    // the driver saw must carry exactly the loaded sheet.
    driver.answer(QMessageBox::Ok);
    showInfoMessage(QStringLiteral("Styled"));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).styleSheet, sheet);
    QVERIFY(findIdsTexts(&window).isEmpty());

    QStringList parseWarnings;
    // Only warnings that mention "parse" or "stylesheet", in any case, fail the test; unrelated Qt
    // warnings caught while the window was shown are ignored.
    for (const QString& warning : catcher.warnings()) {
        if (warning.contains(QLatin1String("parse"), Qt::CaseInsensitive)
            || warning.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
            parseWarnings << warning;
    }
    QVERIFY2(parseWarnings.isEmpty(), qPrintable(parseWarnings.join(QLatin1Char('\n'))));
}

void TestShellLook::styleSheetCacheRetries()
{
    const QString path = testenv::home() + QStringLiteral("/late.css");
    // The file is removed first, so the first load finds nothing and must return an empty string.
    // The next load then shows that a missing file is tried again instead of being remembered as
    // empty.
    QFile::remove(path);
    StyleSheetCache cache(path);
    QCOMPARE(cache.load(), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The explicit length keeps the embedded zero byte: 22 characters of rule, the zero at index
    // 22, then 8 more bytes, 31 in all. Only the text before the zero is expected back.
    QVERIFY(file.write(QByteArray("QLabel { color: red; }\0trailing", 31)) == 31);
    file.close();
    QCOMPARE(cache.load(), QStringLiteral("QLabel { color: red; }")); // up to the zero byte

    QVERIFY(QFile::remove(path));
    QCOMPARE(cache.load(), QStringLiteral("QLabel { color: red; }")); // kept once read
}

void TestShellLook::backgroundsAreJpeg_data()
{
    QTest::addColumn<QString>("resource");
    QTest::newRow("main window") << ":main_bg.jpg";
    QTest::newRow("dialogs") << ":sub_bg.jpg";
}

void TestShellLook::backgroundsAreJpeg()
{
    QFETCH(QString, resource);
    QImageReader reader(resource);
    // The reader must identify the resource as JPEG before decoding. A failed read puts the
    // reader's error string in the message.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // Each background must be at least 400 by 300 pixels.
    QVERIFY(image.width() >= 400 && image.height() >= 300);
    // Light backgrounds: the corner is near white.
    QVERIFY(qGray(image.pixel(image.width() - 1, image.height() - 1)) > 230);
}

void TestShellLook::thumbnail_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("wantSize");
    QTest::addColumn<QList<Probe>>("probes");

    // The canvas is expected to be white wherever the scaled image does not cover it. In the first
    // row, 300x200 fits 128 wide at 128x85; (128-85)/2 gives a top margin of 21, so rows 21 to 105
    // are red and rows 20 and 106 are white.
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    auto filled = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    QTest::newRow("300x200 centred at (0,21)")
        << filled(300, 200) << QSize(128, 128) << QSize(128, 128)
        << QList<Probe>{{{0, 21}, red}, {{127, 105}, red}, {{64, 20}, white}, {{64, 106}, white}, {{0, 0}, white}};
    // A 50x50 source is enlarged to fill the whole 128x128 canvas, so both opposite corners are
    // red.
    QTest::newRow("50x50 scaled up") << filled(50, 50) << QSize(128, 128) << QSize(128, 128)
                                     << QList<Probe>{{{0, 0}, red}, {{127, 127}, red}};
    // 100x100 fits a 200x128 canvas at 128x128. The left margin is (200-128)/2 = 36, so columns 36
    // to 163 are red and columns 35 and 164 are white.
    QTest::newRow("wide canvas centres across") << filled(100, 100) << QSize(200, 128) << QSize(200, 128)
                                                << QList<Probe>{{{35, 64}, white}, {{36, 64}, red}, {{163, 64}, red}, {{164, 64}, white}};
    // Scaled to fit 128 high, a 1-pixel-wide image would be about 0.01 pixels wide. This row only
    // requires the normal canvas size and format, with no pixel probes.
    QTest::newRow("1x10000 does not crash") << filled(1, 10000) << QSize(128, 128) << QSize(128, 128) << QList<Probe>{};
    // An invalid wantSize marks the case where the image must come back still null and nothing
    // else is checked.
    QTest::newRow("null stays null") << QImage() << QSize(128, 128) << QSize() << QList<Probe>{};
}

void TestShellLook::thumbnail()
{
    QFETCH(QImage, image);
    QFETCH(QSize, canvas);
    QFETCH(QSize, wantSize);
    QFETCH(QList<Probe>, probes);

    // The image is changed in place; every check below reads the same variable after the call.
    makeThumbnail(image, canvas);
    if (!wantSize.isValid()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), wantSize);
    // The result is ARGB32 even though every source here is RGB32.
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    for (const Probe& probe : probes)
        QCOMPARE(QColor(image.pixel(probe.at)).name(QColor::HexArgb), QColor(probe.colour).name(QColor::HexArgb));
}

void TestShellLook::dragging_data()
{
    // The button is stored as an int so that the column needs no extra metatype registration;
    // dragging() casts it back.
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("releaseFirst");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<QPoint>("travel");

    // Expected travel is the move point minus the press point: (30,25) minus (10,10) gives
    // (20,15). In the next row, (15,30) minus (40,40) gives (-25,-10).
    QTest::newRow("left press and move") << int(Qt::LeftButton) << QPoint(10, 10) << false << QPoint(30, 25) << QPoint(20, 15);
    QTest::newRow("move back up-left") << int(Qt::LeftButton) << QPoint(40, 40) << false << QPoint(15, 30) << QPoint(-25, -10);
    // These three rows expect no movement: a right-button press, a press at the window's origin,
    // and a move that comes only after the button was released.
    QTest::newRow("right press does not move") << int(Qt::RightButton) << QPoint(10, 10) << false << QPoint(30, 25) << QPoint(0, 0);
    QTest::newRow("press at (0,0) does not move") << int(Qt::LeftButton) << QPoint(0, 0) << false << QPoint(30, 25) << QPoint(0, 0);
    QTest::newRow("release ends the drag") << int(Qt::LeftButton) << QPoint(10, 10) << true << QPoint(30, 25) << QPoint(0, 0);
}

void TestShellLook::dragging()
{
    QFETCH(int, button);
    QFETCH(QPoint, press);
    QFETCH(bool, releaseFirst);
    QFETCH(QPoint, move);
    QFETCH(QPoint, travel);

    ProbeWindow window;
    window.resize(200, 120);
    window.setMouseTracking(true); // so that a move without a button reaches the filter too
    // The returned object is kept for the whole test, so the dragging behaviour it provides stays
    // active while the events are sent.
    const std::unique_ptr<WinMovable> movable = makeFrameless(&window);
    QCOMPARE(int(window.windowFlags()), 0x803);
    // Making the window frameless must also give it the shared loaded style sheet.
    QCOMPARE(window.styleSheet(), loadStyleSheet());
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The starting position is read after the window is exposed instead of assuming (100,100),
    // because the window system may place the window differently.
    const QPoint start = window.pos();

    const auto mouseButton = Qt::MouseButton(button);
    sendMouse(&window, QEvent::MouseButtonPress, press, mouseButton, mouseButton);
    if (releaseFirst)
        sendMouse(&window, QEvent::MouseButtonRelease, press, mouseButton, Qt::NoButton);
    // The move reports the buttons still held: none in the release-first row, so that row expects
    // zero travel.
    sendMouse(&window, QEvent::MouseMove, move, Qt::NoButton, releaseFirst ? Qt::NoButton : mouseButton);
    QCOMPARE(window.pos() - start, travel);
    // The release is sent only after travel is measured; it ends the drag and brings the release
    // count to one.
    if (!releaseFirst)
        sendMouse(&window, QEvent::MouseButtonRelease, move, mouseButton, Qt::NoButton);

    // The filter never swallows: the window saw every event.
    QCOMPARE(window.presses, 1);
    QCOMPARE(window.moves, 1);
    QCOMPARE(window.releases, 1);
}

QTEST_MAIN(TestShellLook)
#include "test_shell_look.moc"
