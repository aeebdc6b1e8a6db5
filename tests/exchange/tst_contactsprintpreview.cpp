// The contact cards' print preview, run offscreen through the modal driver with the contacts that
// the device contact loader brings from a simulated device (a dozen people with pictures); its
// screenshot is the page's picture. Its print to a PDF file replaces the chosen file only with a
// whole PDF, read back by poppler's pdfinfo.

#include "../device/SimulatorFixture.h"
#include "ExportTestUtil.h"
#include "SmallDisk.h"

#include <ContactsPrintPreview.h>
#include <IOSContactCombineRule.h>
#include <IOSDevice.h>
#include <IOSLoadContactsThread.h>
#include <LocalContactsDb.h>
#include <ModalDriver.h>
#include <PrintedPdfFile.h>
#include <RecordingProgressForm.h>
#include "Screenshots.h"
#include <TestEnvironment.h>
#include <Translator.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QtTest>

namespace {
// Name of the simulated device; it is the key for the simulator fixture and also the unique id
// given to m_device.
const QString kDevice = QStringLiteral("cards1");
} // namespace

class TestContactsPrintPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void previewOfDeviceContacts();
    void printToPdfFile_data();
    void printToPdfFile();

private:
    Translator m_translator;
    SimulatorFixture m_devices;
    // Bound in initTestCase to the simulated device; previewOfDeviceContacts loads its contacts
    // through it.
    _IOSDevice m_device;
};

void TestContactsPrintPreview::initTestCase()
{
    // Before any thread: the full-disk row's tmpfs is mounted in this process's own namespace.
    (void)privateMounts();
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_devices.start({kDevice}));
    // The script fills the simulated device with sample contacts and must exit with 0. This
    // happens before m_device is bound, so the loader reads a device that already holds its
    // records.
    QCOMPARE(QProcess::execute(testenv::python(),
                               {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/syncrecords.py"),
                                m_devices.folder(kDevice), QStringLiteral("--class"),
                                QStringLiteral("com.apple.Contacts"), QStringLiteral("--sample-contacts")}),
             0);
    m_device.uniqueDeviceId = kDevice;
    // The fixture hands back the device object for kDevice; a null one means the simulator did not
    // start it, and every later test would fail.
    m_device.device = m_devices.device(kDevice);
    QVERIFY(m_device.device);
}

void TestContactsPrintPreview::previewOfDeviceContacts()
{
    const QString storePath = m_device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    QList<pim::_Contact> contacts;
    {
        LocalContactsDb store(storePath, QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        RecordingProgressForm dialog;
        IOSLoadContactsThread loader(&m_device, &store, &dialog);
        QVERIFY(runRecorded(dialog, loader));
        contacts = store.getContacts();
        store.close();
    }
    // The sample script's contacts, as merged by IOSContactCombineRule, come back from the local
    // store as twelve.
    QCOMPARE(contacts.size(), 12);

    ModalDriver driver(20000);
    int pages = 0;
    bool saved = false;
    // The driver calls this for the modal window that print() opens. It waits up to 10 s for the
    // preview to lay out its pages, then fits the page, waits 200 ms so the repaint lands, and
    // takes the screenshot. The widget is closed in every case, which ends the modal loop so
    // print() returns.
    driver.answerWith([&](QWidget* widget) {
        auto* preview = widget->findChild<QPrintPreviewWidget*>();
        if (preview && QTest::qWaitFor([&] { return preview->pageCount() > 0; }, 10000)) {
            pages = preview->pageCount();
            preview->fitInView();
            QTest::qWait(200);
            saved = saveScreenshot(widget, QStringLiteral("contacts-print-preview"));
        }
        widget->close();
    });
    // Blocks inside the preview's modal loop until the driver's callback closes the window.
    ContactsPrintPreview::print(contacts);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // Exactly one modal window must appear, and its title must be the translated "Print Contacts".
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, QStringLiteral("Print Contacts"));
    // Twelve cards at the preview's layout fill two pages.
    QCOMPARE(pages, 2);
    QVERIFY(saved);
    const QImage shot(testenv::binaryDir() + QStringLiteral("/screens/contacts-print-preview.png"));
    // The saved screenshot must have the preview window's fixed size.
    QCOMPARE(shot.size(), QSize(900, 700));
}

void TestContactsPrintPreview::printToPdfFile_data()
{
    QTest::addColumn<bool>("fullDisk");
    // One row replaces an existing file normally. The other fills the disk first, so the print
    // must fail and leave the older file untouched.
    QTest::newRow("over an older file") << false;
    QTest::newRow("on a full disk") << true;
}

void TestContactsPrintPreview::printToPdfFile()
{
    QFETCH(bool, fullDisk);
    // The temporary directory, and any mount made under it, is removed when the test returns.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("out"));
    std::unique_ptr<SmallDisk> disk;
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(folder);
        if (!disk->mounted)
            QSKIP("a full disk needs a tmpfs of its own, which only root may mount");
    }
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/cards.pdf");
    // The older content is written before the disk is filled, so there is a file to replace but no
    // room left for the new one.
    QVERIFY(exporttest::writeAll(target, "older file"));
    if (disk)
        disk->fill();

    QList<pim::_Contact> contacts;
    // Five contacts, Person 1 to Person 5, each with one phone number "+47 n".
    for (int i = 1; i <= 5; ++i)
        contacts << exporttest::contact(i, QStringLiteral("Person %1").arg(i),
                                        {{pim::ENTITY_PHONE, {{"data1", QStringLiteral("+47 %1").arg(i)}}}});
    QStringList boxes;
    bool printed = false;
    ModalDriver driver(30000);
    bool toPrinter = false;
    driver.answerWith([&](QWidget* widget) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(widget);
        // If the window is not a preview dialog, or its printer does not produce PDF, a real
        // printer is installed. The window is closed and the test is skipped after print()
        // returns.
        if (!preview || preview->printer()->outputFormat() != QPrinter::PdfFormat) {
            toPrinter = true;
            widget->close();
            return;
        }
        QAction* print = nullptr;
        // The Print action is found by its text; if several match, the last one found is used.
        for (QAction* action : widget->findChildren<QAction*>())
            if (action->text() == QStringLiteral("Print"))
                print = action;
        if (!print) {
            widget->close();
            return;
        }
        // The print dialog (printing to a PDF file, the name proposed by the printer), its
        // question whether to replace the file and the error box come while the print action
        // runs: answered here.
        preview->printer()->setOutputFileName(target);
        QTimer answer;
        // Triggering Print opens nested modal loops that block this callback. The 20 ms timer
        // polls the active modal widget instead. It accepts the print dialog, answers Yes to the
        // replace question, and records the text of any other box before clicking Ok.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
                QMetaObject::invokeMethod(dialog, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                } else {
                    boxes << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        answer.start(20);
        print->trigger();
        // The timer is stopped before it goes out of scope, once every nested dialog has closed.
        answer.stop();
        printed = true;
        if (widget->isVisible())
            widget->close();
    });
    ContactsPrintPreview::print(contacts);
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (toPrinter)
        QSKIP("a printer is installed: the preview prints to it, not to a PDF file");
    QVERIFY(printed);
    // Hidden files are listed too. Apart from the disk's filler, only cards.pdf may remain, so a
    // half-written side file would fail the test.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("filler"));
    QCOMPARE(files, QStringList{"cards.pdf"});
    // On the full disk, one error box must name the system's out-of-space message, and the target
    // must still hold its older bytes.
    if (fullDisk) {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(QStringLiteral("No space left on device")), qPrintable(boxes.first()));
        QCOMPARE(exporttest::readAll(target), QByteArray("older file"));
        return;
    }
    QCOMPARE(boxes, QStringList());
    // An empty damage report and a pdfinfo run with no error and at least one page show the
    // replaced file is a whole PDF.
    QCOMPARE(PrintedPdfFile::damage(target), QString());
    QString error;
    const QString info = exporttest::run(QStringLiteral("pdfinfo"), {target}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+[1-9]"))), qPrintable(info));
}

QTEST_MAIN(TestContactsPrintPreview)
#include "tst_contactsprintpreview.moc"
