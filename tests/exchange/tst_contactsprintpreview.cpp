// The contact cards' print preview, run offscreen through the modal driver with the contacts that
// the device contact loader brings from a simulated device (a dozen people with pictures); its
// screenshot is the page's picture.

#include "../device/SimulatorFixture.h"

#include <ContactsPrintPreview.h>
#include <IOSContactCombineRule.h>
#include <IOSDevice.h>
#include <IOSLoadContactsThread.h>
#include <LocalContactsDb.h>
#include <ModalDriver.h>
#include <RecordingProgressForm.h>
#include "Screenshots.h"
#include <TestEnvironment.h>
#include <Translator.h>

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QtTest>

namespace {
const QString kDevice = QStringLiteral("cards1");
} // namespace

class TestContactsPrintPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void previewOfDeviceContacts();

private:
    Translator m_translator;
    SimulatorFixture m_devices;
    _IOSDevice m_device;
};

void TestContactsPrintPreview::initTestCase()
{
    QVERIFY(m_translator.loadEnglish());
    QCoreApplication::installTranslator(&m_translator);
    QVERIFY(m_devices.start({kDevice}));
    QCOMPARE(QProcess::execute(testenv::python(),
                               {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/syncrecords.py"),
                                m_devices.folder(kDevice), QStringLiteral("--class"),
                                QStringLiteral("com.apple.Contacts"), QStringLiteral("--sample-contacts")}),
             0);
    m_device.uniqueDeviceId = kDevice;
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
    QCOMPARE(contacts.size(), 12);

    ModalDriver driver(20000);
    int pages = 0;
    bool saved = false;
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
    ContactsPrintPreview::print(contacts);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().title, QStringLiteral("Print Contacts"));
    QCOMPARE(pages, 2);
    QVERIFY(saved);
    const QImage shot(testenv::binaryDir() + QStringLiteral("/screens/contacts-print-preview.png"));
    QCOMPARE(shot.size(), QSize(900, 700));
}

QTEST_MAIN(TestContactsPrintPreview)
#include "tst_contactsprintpreview.moc"
