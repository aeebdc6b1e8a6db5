#pragma once

#include "AbsTreeItemModel.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class AbsMainForm;
class MainWindow;
class ModalDriver;

// The main window on the run command's sample device, for page tests: start() installs the
// English translator, points the device library at a private folder of simulated devices, opens
// the window (1100 x 700, shown) and writes the sample device ("Sample iPhone", every content the
// generators can write), answering the box its arrival brings. A page test then opens a category
// of a source in a few lines:
//     SampleDeviceWindow sample;  QVERIFY2(sample.start(&error), ...);
//     ModalDriver driver;  driver.answer(QMessageBox::Ok);   // the page's tip, when it has one
//     auto* page = sample.openCategory(sample.sampleDevice(), NODE_BOOKMARKS, driver);
//     QVERIFY(saveScreenshot(sample.window(), "bookmarks"));
// GUI thread; one per test binary (it owns the simulated devices folder).
class SampleDeviceWindow
{
public:
    static QString sampleName() { return QStringLiteral("Sample iPhone"); }

    SampleDeviceWindow();
    ~SampleDeviceWindow();

    // EXTRA options go to the sample generator (for example "--udid" and a value).
    bool start(QString* error, const QStringList& extra = {});

    // Writes one more simulated device with sampledevice.py (FOLDER, then OPTIONS such as "--name",
    // "--udid", "--mcc", "--sync-records"), answers its arrival box and waits for its node NAME.
    bool addDevice(const QString& folder, const QString& name, const QStringList& options, QString* error);
    // Makes every reply of the device in FOLDER's AFC, house_arrest and installation_proxy wait MS
    // milliseconds ("ReplyDelayMs"; 0 for none); read by every connection that starts afterwards.
    bool slowDown(const QString& folder, int ms) const;

    MainWindow* window() const { return m_window.get(); }
    // The folder of simulated devices (HC_SIMULATED_DEVICES); more devices may be written there.
    QString devicesFolder() const { return m_devices.path(); }
    // A path inside that folder, such as "sample/media".
    QString devicePath(const QString& relative) const { return m_devices.filePath(relative); }

    // A device or local database node by its shown name; null when there is none.
    AbsTreeItemModel::_ItemNode* sourceNamed(const QString& name) const;
    AbsTreeItemModel::_ItemNode* sampleDevice() const { return sourceNamed(sampleName()); }
    // Selects SOURCE (a local database gets its categories then) and gives its category node.
    AbsTreeItemModel::_ItemNode* categoryNode(AbsTreeItemModel::_ItemNode* source, int type) const;
    // Selects the category node, lets DRIVER answer the boxes the page opens and gives the page
    // the window then shows (null when the category is missing). Both wait for the window's queue
    // (settleWindow) first.
    AbsMainForm* openCategory(AbsTreeItemModel::_ItemNode* source, int type, ModalDriver& driver) const;
    // Selects the source named SOURCE, then its category node (so the page is built afresh even
    // when that node was the current one), waits until no page switch is pending and gives the
    // page the window shows (null when the source or the category is missing). Boxes the page
    // opens are the caller's to answer.
    AbsMainForm* showCategory(const QString& source, int type) const;

private:
    QTemporaryDir m_devices;
    std::unique_ptr<MainWindow> m_window;
};
