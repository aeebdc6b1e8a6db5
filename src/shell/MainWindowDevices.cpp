// Device arrival and removal, virtual devices, and the queue that keeps them (and page switches)
// out of nested event loops.
#include "MainWindow.h"

#include "CFType.h"
#include "CountryLibDb.h"
#include "CountrySelForm.h"
#include "DataFolders.h"
#include "DeviceNotifications.h"
#include "ItemModelMain.h"
#include "MessageBoxes.h"
#include "MobileDeviceLibraries.h"
#include "MobileDeviceSession.h"
#include "MyTreeView.h"
#include "OffGuiThread.h"
#include "VirtualDevices.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QDebug>

#include <algorithm>
#include <exception>

bool MainWindow::busy() const
{
    // A page that loads off the GUI thread waits in a local loop of its own, which counts too, and
    // so does a box's or worker dialog's loop until the code that opened it goes on. While a close
    // waits for the running command, nothing queued may start another: the window goes next.
    return m_building || m_closeWaiting || QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           guiThreadWaiting();
}

void MainWindow::deliver(std::function<void()> event)
{
    if (m_closed)
        return;
    if (busy() || m_handling || !m_pending.isEmpty()) {
        m_pending.append({std::move(event), false});
        if (!m_replayTimer.isActive())
            m_replayTimer.start();
        return;
    }
    m_handling = true;
    event();
    m_handling = false;
}

void MainWindow::queueSwitch()
{
    m_pending.removeIf([](const Pending& pending) { return pending.pageSwitch; });
    const quint64 requested = m_pageGeneration;
    m_pending.append({[this, requested] {
                          // Clicked away and back while its page was built: that page is shown,
                          // built once.
                          if (m_pageGeneration != requested && m_pageSource &&
                              m_model->nodeOf(m_tree->currentIndex()) == m_pageSource) {
                              switchEnded();
                              return;
                          }
                          showPageForCurrentNode();
                      },
                      true});
    if (!m_replayTimer.isActive())
        m_replayTimer.start();
}

bool MainWindow::switchQueued() const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(), [](const Pending& pending) { return pending.pageSwitch; });
}

void MainWindow::replayPending()
{
    while (!m_pending.isEmpty() && !busy() && !m_handling) {
        const std::function<void()> event = m_pending.takeFirst().run;
        m_handling = true;
        event();
        m_handling = false;
    }
    if (m_pending.isEmpty())
        m_replayTimer.stop();
}

void MainWindow::addVirtualDevices()
{
    if (mobiledevice_libraries_loaded()) {
        mobiledevice_notification_context().set(this, "iosDeviceConnected", "iosDeviceDisconnected");
        // One subscription per process: a later window only takes over the context, so no
        // device is announced twice.
        static bool subscribed = false;
        if (!subscribed) {
            try {
                mobiledevice_subscribe(&mobiledevice_notification_context());
                subscribed = true;
            } catch (const std::exception& e) {
                // The program goes on without connected devices.
                qWarning() << "device notifications unavailable:" << e.what();
            }
        }
    }
    for (const _IOSDevice& record :
         virtualdevices::readAll(dataDir().absoluteFilePath(QStringLiteral("virtual_ios"))))
        m_model->addDeviceCategories(m_model->addDevice(record));
}

void MainWindow::iosDeviceConnected(void* device)
{
    deliver([this, device] { handleArrival(device); });
}

void MainWindow::iosDeviceDisconnected(void* device)
{
    deliver([this, device] { handleRemoval(device); });
}

void MainWindow::miUnmountDevice()
{
    // The device clicked, not the one current when the queue gets to it (an arrival ahead of it
    // selects its own node, and a click on the tree may come while its box is open).
    AbsTreeItemModel::_ItemNode* current = m_model->nodeOf(m_tree->currentIndex());
    if (!current || current->type != NODE_IOS_DEVICE)
        return;
    const QString udid = static_cast<_IOSDeviceItemNode*>(current)->device.uniqueDeviceId;
    deliver([this, udid] {
        for (_IOSDeviceItemNode* node : m_model->deviceNodes()) {
            if (node->device.uniqueDeviceId == udid) {
                removeDeviceNode(node);
                return;
            }
        }
    });
}

bool MainWindow::countryKnown(const QString& mcc)
{
    try {
        CountryLibDb db{QString()};
        bool found = false;
        db.countryByMcc(mcc, &found);
        return found;
    } catch (const std::exception& e) {
        qWarning() << "country library:" << e.what();
        return true;
    }
}

void MainWindow::handleArrival(void* device)
{
    // A locked device can be unlocked while this box is open, before it is read.
    showInfoMessage(tr("IDS_IPHONE_CONNECTIONS_CONTACTS_SYNC_TIPS"));

    _IOSDevice record;
    record.device = device;
    try {
        const QList<CFType> values = mobiledevice_copy_values(
            device,
            {QStringLiteral("UniqueDeviceID"), QStringLiteral("DeviceName"), QStringLiteral("ProductVersion"),
             QStringLiteral("ProductType"), QStringLiteral("InternationalMobileEquipmentIdentity"),
             QStringLiteral("SerialNumber"), QStringLiteral("MobileSubscriberCountryCode")},
            QString());
        auto text = [&values](int i) { return i < values.size() ? values.at(i).toString() : QString(); };
        record.uniqueDeviceId = text(0);
        record.deviceName = text(1);
        record.productVersion = text(2);
        record.productType = text(3);
        record.imei = text(4);
        record.serialNumber = text(5);
        record.mcc = text(6);
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return;
    }
    // The UDID names the device's cache folder.
    if (!_IOSDevice::isSafeUdid(record.uniqueDeviceId)) {
        showErrorMessage(tr("IDS_UNUSABLE_DEVICE_ID_%1").arg(plainTextToHtml(record.uniqueDeviceId)));
        return;
    }

    bool ask = false;
    if (record.mcc.isEmpty()) {
        // The English text leaves the name out; a translation may place it.
        QString text = tr("IDS_ANDROID_%1_CANT_READ_MMC_NUMBER");
        if (text.contains(QLatin1String("%1")))
            text = text.arg(plainTextToHtml(record.deviceName));
        showInfoMessage(text);
        ask = true;
    } else {
        ask = !countryKnown(record.mcc);
    }
    if (ask) {
        CountrySelForm dialog(this);
        if (dialog.exec() == QDialog::Accepted)
            record.mcc = dialog.selectedMcc;
    }

    for (_IOSDeviceItemNode* node : m_model->deviceNodes()) {
        if (node->device.uniqueDeviceId == record.uniqueDeviceId) {
            removeDeviceNode(node);
            break;
        }
    }
    _IOSDeviceItemNode* node = m_model->addDevice(record);
    m_model->addDeviceCategories(node);
    m_tree->expand(m_model->indexOfNode(m_model->rootDevice()));
    const QModelIndex index = m_model->indexOfNode(node);
    m_tree->setCurrentIndex(index);
    m_tree->expand(index);
}

void MainWindow::handleRemoval(void* device)
{
    if (!device)
        return; // virtual devices hold no handle
    for (_IOSDeviceItemNode* node : m_model->deviceNodes()) {
        if (node->device.device == device) {
            removeDeviceNode(node);
            return;
        }
    }
}

void MainWindow::removeDeviceNode(_IOSDeviceItemNode* node)
{
    if (pageReadsFrom(node)) {
        // Without a current node the view does not select a neighbour once this one is gone.
        m_tree->selectionModel()->clear();
        showStartPage();
    }
    releaseNode(node);
}
