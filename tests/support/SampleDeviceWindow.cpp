/*
 * Drives a real main window over simulated devices: start() prepares the translator, the devices
 * folder and the window, then writes the sample device and waits for its node, while addDevice and
 * slowDown change that folder later. The lookups find nodes in the window's model by shown name
 * and type, and the category helpers select nodes in the tree and return the page the window then
 * shows.
 */
#include "SampleDeviceWindow.h"

#include "ItemModelMain.h"
#include "MainWindow.h"
#include "MobileDeviceLibraries.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "WindowSettle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

SampleDeviceWindow::SampleDeviceWindow() = default;

SampleDeviceWindow::~SampleDeviceWindow() = default;

bool SampleDeviceWindow::start(QString* error, const QStringList& extra)
{
    // Static, so the translator is loaded and installed once per process; a failed load leaves
    // installed false and the next start tries again.
    static Translator translator;
    static bool installed = false;
    if (!installed) {
        if (!translator.loadEnglish()) {
            *error = QStringLiteral("no English translation");
            return false;
        }
        QCoreApplication::installTranslator(&translator);
        installed = true;
    }
    // Set before the device libraries are loaded and before the window is made.
    qputenv("HC_SIMULATED_DEVICES", m_devices.path().toUtf8());
    QString text;
    if (!mobiledevice_load_libraries(text)) {
        *error = text;
        return false;
    }
    m_window = std::make_unique<MainWindow>();
    m_window->resize(1100, 700);
    m_window->show();

    // The driver answers Ok before the device is written, so the box its arrival brings is met as
    // soon as it opens; it is given up to 30 seconds.
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    if (!testenv::makeRunSampleDevice(m_devices.path(), QStringLiteral("sample"), extra, error))
        return false;
    if (!driver.waitAnswered(30000) || !driver.failures().isEmpty()) {
        *error = QStringLiteral("the arrival box: ") + driver.failures().join(QStringLiteral("; "));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms, for at most 30 seconds, until the sample node is in the model.
    while (!sampleDevice() && timer.elapsed() < 30000)
        QTest::qWait(20);
    if (!sampleDevice()) {
        *error = QStringLiteral("the sample device did not arrive");
        return false;
    }
    return true;
}

bool SampleDeviceWindow::slowDown(const QString& folder, int ms) const
{
    QByteArray services;
    // Each of the three services gets its own dict, so ms=250 yields three entries, each with
    // ReplyDelayMs 250.
    for (const char* service :
         {"com.apple.afc", "com.apple.mobile.house_arrest", "com.apple.mobile.installation_proxy"})
        services += QByteArray("<key>") + service + "</key><dict><key>ReplyDelayMs</key><integer>" +
                    QByteArray::number(ms) + "</integer></dict>";
    QFile file(devicePath(folder + QStringLiteral("/faults.plist")));
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Services</key><dict>" + services +
        "</dict></dict></plist>";
    // Truncate replaces any earlier faults file; the result is true only when every byte of the
    // plist was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(plist) == plist.size();
}

bool SampleDeviceWindow::addDevice(const QString& folder, const QString& name, const QStringList& options,
                                   QString* error)
{
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(testenv::python(), QStringList{testenv::sourceDir() + QStringLiteral("/tools/sampledevice/sampledevice.py"),
                                           m_devices.path(), QStringLiteral("--folder"), folder} +
                                   options);
    // Fails on a two-minute timeout, a crash or a non-zero exit, with the script's merged output
    // and the process error text.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAll()) + p.errorString();
        return false;
    }
    if (!driver.waitAnswered(30000) || !driver.failures().isEmpty()) {
        *error = QStringLiteral("the arrival box: ") + driver.failures().join(QStringLiteral("; "));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!sourceNamed(name) && timer.elapsed() < 30000)
        QTest::qWait(20);
    if (!sourceNamed(name)) {
        *error = name + QStringLiteral(" did not arrive");
        return false;
    }
    return true;
}

AbsTreeItemModel::_ItemNode* SampleDeviceWindow::sourceNamed(const QString& name) const
{
    if (!m_window)
        return nullptr;
    // The cast gives the braced list one element type; device sources are searched before local
    // databases, and only the direct children of each root.
    for (auto* root :
         {static_cast<AbsTreeItemModel::_ItemNode*>(m_window->model()->rootDevice()), m_window->model()->rootLocalDb()})
        for (auto* node : root->children)
            if (node->text == name)
                return node;
    return nullptr;
}

AbsTreeItemModel::_ItemNode* SampleDeviceWindow::categoryNode(AbsTreeItemModel::_ItemNode* source, int type) const
{
    if (!source)
        return nullptr;
    // Settling before and after the selection lets pending page switches finish, so the source's
    // children are in place when they are searched.
    settleWindow(*m_window);
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(source));
    settleWindow(*m_window);
    for (auto* child : source->children)
        if (child->type == type)
            return child;
    return nullptr;
}

AbsMainForm* SampleDeviceWindow::openCategory(AbsTreeItemModel::_ItemNode* source, int type, ModalDriver& driver) const
{
    AbsTreeItemModel::_ItemNode* node = categoryNode(source, type);
    if (!node)
        return nullptr;
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(node));
    // Waits for the driver to answer the boxes the page opens before the window settles.
    driver.waitAnswered();
    settleWindow(*m_window);
    return m_window->currentPage();
}

AbsMainForm* SampleDeviceWindow::showCategory(const QString& source, int type) const
{
    // categoryNode selects the source first, so selecting the category afterwards is a fresh
    // change of the current node.
    AbsTreeItemModel::_ItemNode* node = categoryNode(sourceNamed(source), type);
    if (!node)
        return nullptr;
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(node));
    settleWindow(*m_window);
    return m_window->currentPage();
}
