// The call history and voicemail pages over every source: a local database and a virtual device
// written by tools/sampledata/localstores.py and tools/sampledevice/virtualdevice.py, and
// simulated devices read through the backup tool stand-in (plain, encrypted, refusing, failing).
// Rows are checked against the generators' JSON and the sqlite3 CLI, exports with cmp and
// python3's csv module.
#include "CallHistoryMainForm.h"
#include "DataFolders.h"
#include "FifoGate.h"
#include "FileDialogs.h"
#include "FileLock.h"
#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "SampleDeviceWindow.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "VoicemailMainForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// The password the locked device's backups are made with (--backup-password), typed into
// txtPasscode by voicemailSources.
const char kPassword[] = "open sesame";

// Waits up to 120 s; *ok is true only for a normal exit with code 0, and the trimmed standard
// output is returned either way, so scripts can report errors through it.
QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (ok)
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The CLI's exit status is dropped; callers compare the returned text.
QString sqlite(const QString& db, const QString& sql)
{
    return run(QStringLiteral("sqlite3"), {db, sql});
}

// cmp exits with 0 only for identical files, so differing or missing files give false.
bool sameFile(const QString& a, const QString& b)
{
    bool ok = false;
    run(QStringLiteral("cmp"), {a, b}, &ok);
    return ok;
}

// An empty object when the file cannot be opened or holds no JSON object; lookups on it then yield
// empty arrays.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void pressOk(QWidget* dialog)
{
    // Mouse press on the dialog's btnOK child, found by object name.
    QTest::mousePress(dialog->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
}

// Every dialog the driver saw, as "class: text" joined by " | ", for failure messages.
QString seenTexts(const ModalDriver& driver)
{
    QStringList texts;
    for (const auto& seen : driver.seen())
        texts << seen.className + ": " + seen.text;
    return texts.join(QStringLiteral(" | "));
}

// The message boxes among the dialogs the driver saw.
int boxCount(const ModalDriver& driver)
{
    int boxes = 0;
    for (const auto& seen : driver.seen())
        boxes += seen.className == QLatin1String("QMessageBox") ? 1 : 0;
    return boxes;
}

QString failures(const ModalDriver& driver)
{
    return driver.failures().join(QStringLiteral("; "));
}

// Found by object name; a loaded page writes "Total:N", an empty load writes "Total: 0".
QLabel* countLabel(QWidget* page)
{
    return page->findChild<QLabel*>(QStringLiteral("lbCount"));
}

QTreeView* listOf(QWidget* page)
{
    // The first QTreeView child, the page's list.
    return page->findChild<QTreeView*>();
}

QStringList texts(const QList<QAction*>& actions)
{
    QStringList list;
    for (QAction* a : actions)
        list << a->text();
    return list;
}

// The first action whose text matches exactly, or nullptr.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

// Answers DataSourceSelForm with the device of this name, noting the names it offered.
ModalDriver::Handler chooseDevice(const QString& name, QStringList* offered)
{
    // The handler keeps the pointer, so the list must outlive the dialog. It records every offered
    // name before choosing, and a missing name gives findText's -1.
    return [name, offered](QWidget* dialog) {
        auto* devices = dialog->findChild<QComboBox*>(QStringLiteral("cbDevice"));
        for (int i = 0; i < devices->count(); ++i)
            *offered << devices->itemText(i);
        devices->setCurrentIndex(devices->findText(name));
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    };
}

QString flags(const QList<QAction*>& actions)
{
    // Per action: E enabled or d disabled, then I with an icon or - without.
    QString s;
    for (QAction* a : actions)
        s += QString(a->isEnabled() ? "E" : "d") + (a->icon().isNull() ? "-" : "I");
    return s;
}

} // namespace

// All slots share one SampleDeviceWindow, and device state carries from slot to slot: backups
// made, loadedAt stamps and the tool's run log. Order therefore matters; secondVisitMakesNoBackup
// relies on callSources having backed up Sample iPhone, and the voicemail rows rely on earlier
// visits to their devices.
class TestCallPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callSources_data();
    void callSources();
    void secondVisitMakesNoBackup();
    void refusedAndFailedLoads();
    void cancelledPasswordEndsQuietly();
    void menus_data();
    void menus();
    void deleteFailureShowsTheStore();
    void deleteAll();
    void exportKeepsAnExistingFile();
    void backupToLocalDb();
    void backupRefusesBadNames_data();
    void backupRefusesBadNames();
    void voicemailSources_data();
    void voicemailSources();
    void voicemailWithoutAudioStopsTheExport();
    void voicemailBadBackups_data();
    void voicemailBadBackups();
    void callStoreNotSqlite();
    void writeAheadLogCallsShown();
    void phoneCallDirections();
    void widths();
    void transfersThroughThePage();
    void slowBackupLoad();
    void screenshots();
    // Last: they remove the temporary backup folder under the other devices' backups.
    void anotherCopyHoldsTheDevicesBackup();
    void tempFolderRemovedDuringTheBackup();
    void unreadableBackupIsNotKept();

private:
    AbsMainForm* open(const QString& source, int type, ModalDriver& driver);
    // The call history page of SOURCE, opened under a driver of its own that lets progress dialogs
    // run and takes no box, gone before the caller's next driver starts (two would race for a box);
    // null, with the driver's failures logged, when any came.
    CallHistoryMainForm* openCalls(const QString& source);
    bool addDevice(const QString& folder, const QStringList& options);
    int toolRuns() const;
    // The spare device's node, its full backup forgotten, so its next page visit backs it up.
    _IOSDeviceItemNode* freshSpare();
    // Every stored file the spare device's backup lists is in its folder, and it is finished.
    void verifyWholeSpareBackup();
    QString exportVoicemails(VoicemailMainForm* page);

    // One window for the whole run; initTestCase starts it after the local database and virtual
    // device exist.
    SampleDeviceWindow m_sample;
    // Holds the generators' expected JSON and the files that the exports write.
    QTemporaryDir m_dir;
    // What localstores.py reported writing into the Saved database.
    QJsonObject m_localExpected;
    // What virtualdevice.py reported writing for the Lab phone device.
    QJsonObject m_virtualExpected;
};

void TestCallPages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A local database and a virtual device, there before the window lists them.
    const QString local = localDatabasesDir().absoluteFilePath(QStringLiteral("Saved"));
    bool ok = false;
    // localstores.py writes the Saved database and reports what it wrote to local.json; its output
    // is shown when it fails.
    const QString out = run(
        testenv::python(),
        {testenv::sourceDir() + "/tools/sampledata/localstores.py", local, "--expected", m_dir.filePath("local.json")},
        &ok);
    QVERIFY2(ok, qPrintable(out));
    m_localExpected = readJson(m_dir.filePath("local.json"));
    const QString virt = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/lab"));
    // Creates the virtual device Lab phone with uid virtual-lab, plus its expected data.
    run(testenv::python(),
        {testenv::sourceDir() + "/tools/sampledevice/virtualdevice.py", virt, "--name", "Lab phone", "--uid",
         "virtual-lab", "--expected", m_dir.filePath("virtual.json")},
        &ok);
    QVERIFY(ok);
    m_virtualExpected = readJson(m_dir.filePath("virtual.json"));

    // Registered before the window starts, so the pages can be built once categories are opened.
    pages::registerCallPages();
    QString error;
    QVERIFY2(m_sample.start(&error, {"--udid", "sample-udid"}), qPrintable(error));
    // A device whose backups are encrypted, one that backs up to iCloud, one whose tool fails.
    QVERIFY(addDevice("locked", {"--name", "Locked iPhone", "--product-version", "7.1.2", "--backup-source", "sample",
                                 "--contacts-media", "--voicemails", "3", "--will-encrypt", "true", "--backup-password",
                                 kPassword, "--backup-iterations", "100"}));
    // Cloud backup on: refusedAndFailedLoads expects a settings box and no tool run.
    QVERIFY(addDevice("cloudy", {"--name", "Cloudy iPhone", "--cloud-backup", "true"}));
    // Its backups fail until refusedAndFailedLoads deletes flaky/backuptool.plist.
    QVERIFY(addDevice("flaky", {"--name", "Flaky iPhone", "--product-version", "7.1.2", "--backup-source", "sample",
                                "--backup-fault", "error"}));
    // The spare device is used by the last three slots through freshSpare.
    QVERIFY(addDevice("spare", {"--name", "Spare iPhone", "--product-version", "7.1.2", "--backup-source", "sample"}));
}

void TestCallPages::cleanupTestCase()
{
    filedialogs::setChooser({});
}

bool TestCallPages::addDevice(const QString& folder, const QStringList& options)
{
    // The driver exists before the script runs, so it can answer the box that the device's arrival
    // raises while progress dialogs pass.
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok); // the arrival box
    bool ok = false;
    // The udid is the folder name plus "-udid"; for example "spare" becomes spare-udid, the folder
    // name used under backupTempDir later on.
    const QString out =
        run(testenv::python(),
            QStringList{testenv::sourceDir() + "/tools/sampledevice/sampledevice.py", m_sample.devicesFolder(),
                        "--folder", folder, "--udid", folder + "-udid", "--seed", "9"} +
                options,
            &ok);
    if (!ok) {
        qWarning("%s", qPrintable(out));
        return false;
    }
    // False when the arrival box went unanswered within 60 s or the driver logged a failure.
    if (!driver.waitAnswered(60000) || !driver.failures().isEmpty())
        return false;
    // Every caller passes --name; the window must list that name within 30 s.
    const QString name = options.at(options.indexOf("--name") + 1);
    return QTest::qWaitFor([&] { return m_sample.sourceNamed(name) != nullptr; }, 30000);
}

int TestCallPages::toolRuns() const
{
    // The tool's run log in the devices folder; its line count is compared before and after a
    // visit to tell whether that visit made a backup. A missing log counts as 0.
    QFile f(QDir(m_sample.devicesFolder()).absoluteFilePath(".backuptool-calls.log"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

AbsMainForm* TestCallPages::open(const QString& source, int type, ModalDriver& driver)
{
    AbsTreeItemModel::_ItemNode* node = m_sample.sourceNamed(source);
    // Null for a name the window does not list.
    if (!node)
        return nullptr;
    // Leave the page first, so that selecting the category builds it anew.
    m_sample.window()->tree()->setCurrentIndex(m_sample.window()->model()->indexOfNode(node));
    // The driver answers whatever dialogs the build raises.
    return m_sample.openCategory(node, type, driver);
}

CallHistoryMainForm* TestCallPages::openCalls(const QString& source)
{
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open(source, NODE_CALL_HISTORY, driver));
    // Failures are logged and null is returned, so the caller's QVERIFY(page) fails.
    if (!driver.failures().isEmpty()) {
        qWarning("%s", qPrintable(failures(driver)));
        return nullptr;
    }
    return page;
}

void TestCallPages::callSources_data()
{
    QTest::addColumn<QString>("source");
    // false: compared with a generator's JSON, names included; true: compared with the device
    // backup's own database.
    QTest::addColumn<bool>("connected");
    QTest::newRow("local database") << "Saved" << false;
    QTest::newRow("virtual device") << "Lab phone" << false;
    QTest::newRow("sample device") << "Sample iPhone" << true;
}

void TestCallPages::callSources()
{
    QFETCH(QString, source);
    QFETCH(bool, connected);
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open(source, NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));

    QStringList expected;
    if (!connected) {
        // Each JSON call becomes "address|person", in the order the page is expected to list them.
        const QJsonArray calls = (source == "Saved" ? m_localExpected : m_virtualExpected).value("calls").toArray();
        for (const QJsonValue& v : calls)
            expected << v.toObject().value("address").toString() + "|" + v.toObject().value("person").toString();
    } else {
        const QString db =
            m_sample.devicesFolder() + "/sample/backup/WirelessDomain/Library/CallHistory/call_history.db";
        // Newest first; the trailing "|" makes startsWith below match whole addresses, so "+1555|"
        // matches the address "+1555" but not "+155".
        expected = sqlite(db, "select address from call order by date desc").split('\n');
        for (QString& e : expected)
            e += "|";
    }
    const QList<_CallRecord> calls = page->allCalls();
    QCOMPARE(calls.size(), expected.size());
    QCOMPARE(countLabel(page)->text(), QStringLiteral("Total:%1").arg(calls.size()));
    for (int i = 0; i < calls.size(); ++i) {
        QVERIFY(expected.at(i).startsWith(calls.at(i).address + "|"));
        if (!connected)
            QCOMPARE(calls.at(i).person, expected.at(i).section('|', 1));
    }
    if (connected) {
        // Names come from the backup's address book.
        QCOMPARE(calls.first().person, QStringLiteral("Ann Lee"));
    }
}

void TestCallPages::secondVisitMakesNoBackup()
{
    // Sample iPhone was already backed up by callSources, so this visit must leave the run log
    // unchanged.
    const int before = toolRuns();
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open("Sample iPhone", NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(toolRuns(), before);
    QVERIFY(page->allCalls().size() > 0);
}

void TestCallPages::refusedAndFailedLoads()
{
    // iCloud backup on: only the settings box, no backup.
    int before = toolRuns();
    {
        ModalDriver driver;
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok);
        auto* page = open("Cloudy iPhone", NODE_CALL_HISTORY, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // Exactly one dialog, the iCloud box; a progress dialog would mean that a backup started.
        QCOMPARE(driver.seen().size(), 1);
        QVERIFY(driver.seen().first().text.contains("iCloud"));
        QCOMPARE(countLabel(page)->text(), QStringLiteral("Total: 0"));
        QCOMPARE(toolRuns(), before);
    }
    // A failing backup leaves the stamp unset; once the fault is gone the next visit loads.
    auto* flaky = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed("Flaky iPhone"));
    QVERIFY(flaky);
    {
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok); // the worker's error box
        auto* page = open("Flaky iPhone", NODE_CALL_HISTORY, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // A failed backup leaves the full-backup stamp unset, so the next visit tries again.
        QVERIFY(!flaky->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
        QCOMPARE(countLabel(page)->text(), QStringLiteral("Total: 0"));
    }
    // Deleting the settings file removes the fault that --backup-fault wrote.
    QVERIFY(QFile::remove(m_sample.devicesFolder() + "/flaky/backuptool.plist"));
    before = toolRuns();
    {
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        auto* page = qobject_cast<CallHistoryMainForm*>(open("Flaky iPhone", NODE_CALL_HISTORY, driver));
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QVERIFY(flaky->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
        // Exactly one new tool run: the retry made a backup.
        QCOMPARE(toolRuns(), before + 1);
        QVERIFY(page->allCalls().size() > 0);
    }
}

// Cancel in the password dialog ends the build as a cancelled copy does: no box, and with nothing
// copied by an earlier visit, no calls.
void TestCallPages::cancelledPasswordEndsQuietly()
{
    auto* locked = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed("Locked iPhone"));
    QVERIFY(locked);
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    // The handler presses Cancel in whichever dialog reaches it; the check below confirms that it
    // was PasscodeDlg.
    driver.answerWith(
        [](QWidget* w) { QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton); });
    auto* page = qobject_cast<CallHistoryMainForm*>(open("Locked iPhone", NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.seen().last().className, QStringLiteral("PasscodeDlg"));
    QVERIFY(page->allCalls().isEmpty());
    // The backup counts as made while it was never opened, because the password was refused.
    QVERIFY(locked->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QVERIFY(!locked->device.loadedAt[_IOSDevice::BackupOpened].isValid());
}

void TestCallPages::menus_data()
{
    QTest::addColumn<bool>("localDb");
    QTest::addColumn<int>("devices");
    QTest::addColumn<QStringList>("toolbar");
    QTest::addColumn<QString>("toolbarFlags");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("menuFlags");
    const QStringList dbToolbar{"Export Call History to iTunes Backup", "Transfer Call history from Database to iPhone",
                                "Extract Call history", "Delete Call history"};
    const QStringList dbMenu{"Export Call History to iTunes Backup",
                             "Transfer selected Call history from Database to iPhone", "Extract selected Call history",
                             "Delete selected Call history"};
    const QStringList devToolbar{"Backup Call history", "Transfer iPhone Call history to other iPhone",
                                 "Extract Call history"};
    const QStringList devMenu{"Backup selected Call history", "Transfer selected Call history to other iPhone",
                              "Extract selected Call history"};
    // With no device, the second action (transfer to iPhone) is disabled. From a device source it
    // needs a second device, so "device, one device" has it disabled and "device, two devices"
    // enabled.
    QTest::newRow("local database, no device") << true << 0 << dbToolbar << "E-dIEIEI" << dbMenu << "E-dIEIEI";
    QTest::newRow("local database, one device") << true << 1 << dbToolbar << "E-EIEIEI" << dbMenu << "E-EIEIEI";
    QTest::newRow("local database, two devices") << true << 2 << dbToolbar << "E-EIEIEI" << dbMenu << "E-EIEIEI";
    QTest::newRow("device, one device") << false << 1 << devToolbar << "EIdIEI" << devMenu << "EIdIEI";
    QTest::newRow("device, two devices") << false << 2 << devToolbar << "EIEIEI" << devMenu << "EIEIEI";
}

void TestCallPages::menus()
{
    QFETCH(bool, localDb);
    QFETCH(int, devices);
    QFETCH(QStringList, toolbar);
    QFETCH(QString, toolbarFlags);
    QFETCH(QStringList, menu);
    QFETCH(QString, menuFlags);
    // A standalone model, separate from the shared window, so the device count can be set per row.
    ItemModelMain tree;
    for (int i = 0; i < devices; ++i) {
        _IOSDevice d;
        d.uniqueDeviceId = QStringLiteral("lab-%1").arg(i);
        // Every device points at the virtual lab folder.
        d.deviceFolder = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/lab"));
        tree.addDevice(d);
    }
    AbsTreeItemModel::_ItemNode* source = localDb ? static_cast<AbsTreeItemModel::_ItemNode*>(tree.addLocalDb(
                                                        QDir(localDatabasesDir().absoluteFilePath("Saved")), {}))
                                                  : tree.rootDevice()->children.first();
    CallHistoryMainForm page(source, tree.rootDevice());
    const QList<QAction*> actions = page.toolbarActions();
    QCOMPARE(texts(actions), toolbar);
    QCOMPARE(flags(actions), toolbarFlags);
    // The test deletes the actions it received.
    qDeleteAll(actions);

    // No menu without a selection; with one, the menu's items.
    QVERIFY(!page.buildContextMenu());
    listOf(&page)->selectAll();
    std::unique_ptr<QMenu> contextMenu = page.buildContextMenu();
    QVERIFY(contextMenu);
    QCOMPARE(texts(contextMenu->actions()), menu);
    QCOMPARE(flags(contextMenu->actions()), menuFlags);

    // The voicemail page has its one command everywhere.
    VoicemailMainForm voicemail(tree.rootDevice()->children.isEmpty() ? source : tree.rootDevice()->children.first(),
                                tree.rootDevice());
    const QList<QAction*> vmActions = voicemail.toolbarActions();
    QCOMPARE(texts(vmActions), QStringList{"Extract Voicemail"});
    qDeleteAll(vmActions);
}

void TestCallPages::deleteFailureShowsTheStore()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Refusing"));
    bool ok = false;
    run(testenv::python(), {testenv::sourceDir() + "/tools/sampledata/localstores.py", folder, "--only", "calls"}, &ok);
    QVERIFY(ok);
    const QString db = folder + "/calls.db";
    // The trigger aborts any delete of one address, so deleting all selected rows fails part way.
    sqlite(db, "CREATE TRIGGER refuse BEFORE DELETE ON call WHEN old.address = '+15550009999' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ItemModelMain tree;
    CallHistoryMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    const int before = page.allCalls().size();
    QVERIFY(before > 2);
    listOf(&page)->selectAll();
    // Yes confirms the delete; Ok takes the error box.
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok); // the trigger's error
    page.miDelete();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QVERIFY(driver.seen().last().text.contains("refused"));
    // One transaction rolled back whole: every call stays, as the list shows.
    QCOMPARE(sqlite(db, "select count(*) from call").toInt(), before);
    QCOMPARE(page.allCalls().size(), before);
    QCOMPARE(countLabel(&page)->text(), QStringLiteral("Total:%1").arg(before));
}

void TestCallPages::deleteAll()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Doomed"));
    bool ok = false;
    run(testenv::python(), {testenv::sourceDir() + "/tools/sampledata/localstores.py", folder, "--only", "calls"}, &ok);
    QVERIFY(ok);
    ItemModelMain tree;
    CallHistoryMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    QVERIFY(page.allCalls().size() > 0);
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Yes);
    driver.answer(QMessageBox::Ok);
    // The toolbar command deletes every call with no selection.
    page.miToolbarDelete();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully deleted all Call History."));
    QCOMPARE(page.allCalls().size(), 0);
    // After a delete the label keeps the loaded form "Total:0", with no space.
    QCOMPARE(countLabel(&page)->text(), QStringLiteral("Total:0"));
    QCOMPARE(sqlite(folder + "/calls.db", "select count(*) from call"), QStringLiteral("0"));
}

void TestCallPages::exportKeepsAnExistingFile()
{
    ItemModelMain tree;
    CallHistoryMainForm page(tree.addLocalDb(QDir(localDatabasesDir().absoluteFilePath("Saved")), {}),
                             tree.rootDevice());
    const QString base = m_dir.filePath("calls-out");
    // An existing calls-out.csv that the export must not overwrite.
    QFile existing(base + ".csv");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    QString proposed;
    // Records the suggested folder, picks the CSV filter and returns the base name without an
    // extension.
    filedialogs::setChooser([&](filedialogs::Request& request) {
        proposed = request.dir;
        request.selectedFilter = QStringLiteral("CSV Files(*.csv)");
        return base;
    });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answer(QMessageBox::Ok);
    page.miToolbarExport();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The suggested path ends in a name beginning "call_histories-".
    QVERIFY(QFileInfo(proposed).fileName().startsWith("call_histories-"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("keep"));
    // The independent reader: one row per call below the header.
    bool ok = false;
    // The export took the next free name, calls-out(1).csv; utf-8-sig also reads a leading BOM,
    // and the row count includes the header.
    const QString rows = run(testenv::python(),
                             {"-c",
                              "import csv,sys;print(len(list(csv.reader(open(sys.argv[1], "
                              "encoding='utf-8-sig')))))",
                              base + "(1).csv"},
                             &ok);
    QVERIFY(ok);
    QCOMPARE(rows.toInt(), page.allCalls().size() + 1);
}

void TestCallPages::backupToLocalDb()
{
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open("Sample iPhone", NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    // The page's load must finish before the backup commands are used.
    QVERIFY(driver.waitAnswered());
    // Counts backupFinished emissions; cancelling must emit none.
    QSignalSpy finished(page, &DataMainForm::backupFinished);
    // Cancelled: nothing.
    driver.answerWith([](QWidget* w) {
        QCOMPARE(w->findChild<QComboBox*>("cbLocalDbNames")->currentText(), QStringLiteral("Sample iPhone-backup"));
        QTest::mousePress(w->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
    });
    page->miToolbarBackup();
    QVERIFY(driver.waitAnswered());
    QCOMPARE(finished.size(), 0);
    // Accepted: the calls in the new database, one signal.
    driver.answerWith([](QWidget* w) {
        w->findChild<QComboBox*>("cbLocalDbNames")->setEditText("Calls copy");
        pressOk(w);
    });
    driver.answer(QMessageBox::Ok);
    page->miToolbarBackup();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(finished.size(), 1);
    // The signal's first argument is the new database's name.
    QCOMPARE(finished.first().first().toString(), QStringLiteral("Calls copy"));
    const QString db = localDatabasesDir().absoluteFilePath("Calls copy/calls.db");
    QCOMPARE(sqlite(db, "select count(*) from call").toInt(), page->allCalls().size());
}

void TestCallPages::backupRefusesBadNames_data()
{
    QTest::addColumn<QString>("name");
    // Names that are not a single plain folder below the local databases folder.
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("sub folder") << "a/b";
}

void TestCallPages::backupRefusesBadNames()
{
    QFETCH(QString, name);
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open("Sample iPhone", NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    QVERIFY(driver.waitAnswered());
    // The folder's entries before, compared afterwards to prove that nothing was created.
    const QStringList before = localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QSignalSpy finished(page, &DataMainForm::backupFinished);
    driver.answerWith([name](QWidget* w) {
        w->findChild<QComboBox*>("cbLocalDbNames")->setEditText(name);
        // Outside the driver's own call, so that it can answer the warning that OK brings.
        QTimer::singleShot(0, w, [w] {
            pressOk(w);
            QTest::mousePress(w->findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        });
    });
    // Answers the warning that OK raises.
    driver.answer(QMessageBox::Ok);
    page->miToolbarBackup();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The last box seen is the warning about the name.
    QCOMPARE(driver.seen().last().icon, QMessageBox::Warning);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

QString TestCallPages::exportVoicemails(VoicemailMainForm* page)
{
    // Each call exports into a fresh folder (voicemail-1, voicemail-2 and so on), so files from
    // earlier exports never mix in; the chooser is cleared again before returning.
    static int n = 0;
    const QString folder = m_dir.filePath(QStringLiteral("voicemail-%1").arg(++n));
    QDir().mkpath(folder);
    filedialogs::setChooser([folder](filedialogs::Request&) { return folder; });
    page->miToolbarExport();
    filedialogs::setChooser({});
    return folder;
}

void TestCallPages::voicemailSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("sample device") << "Sample iPhone"
                                   << "sample" << false;
    QTest::newRow("encrypted backup") << "Locked iPhone"
                                      << "locked" << true;
}

void TestCallPages::voicemailSources()
{
    QFETCH(QString, source);
    QFETCH(QString, device);
    QFETCH(bool, encrypted);
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    if (encrypted) {
        // Backed up before; the password now, then the copy.
        driver.answerWith([](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("txtPasscode"))->setText(QString::fromLatin1(kPassword));
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }
    auto* page = qobject_cast<VoicemailMainForm*>(open(source, NODE_VOICEMAIL, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The device's backup tree holds both the voicemail database and its audio files.
    const QString audio = m_sample.devicesFolder() + "/" + device + "/backup/HomeDomain/Library/Voicemail";
    const QStringList senders =
        sqlite(audio + "/voicemail.db", "select sender from voicemail order by ROWID").split('\n');
    // Both devices hold three voicemails.
    QCOMPARE(senders.size(), 3);
    QCOMPARE(countLabel(page)->text(), QStringLiteral("Total:3"));

    // The device record's backup may go (a transfer drops it): the page's records stay usable.
    static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(source))->device.backup.reset();
    driver.answer(QMessageBox::Ok);
    const QString folder = exportVoicemails(page);
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully extracted 3 Voicemail."));
    // The exported audio files must match the files in the backup, byte for byte.
    for (const char* name : {"10.amr", "11.amr", "12.amr"})
        QVERIFY2(sameFile(folder + "/" + name, audio + "/" + name), name);
}

void TestCallPages::voicemailWithoutAudioStopsTheExport()
{
    ModalDriver driver;
    driver.passOver(QStringLiteral("ProgressForm"));
    // Lab phone is the virtual device whose voicemails have no audio files.
    auto* page = qobject_cast<VoicemailMainForm*>(open("Lab phone", NODE_VOICEMAIL, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    const QJsonArray expected = m_virtualExpected.value("voicemail").toArray();
    QCOMPARE(countLabel(page)->text(), QStringLiteral("Total:%1").arg(expected.size()));
    // Exporting must not start the backup tool.
    const int runs = toolRuns();
    listOf(page)->selectAll();
    driver.answer(QMessageBox::Ok);
    const QString folder = exportVoicemails(page);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The export stops at the first voicemail without audio and writes nothing.
    QVERIFY2(driver.seen().last().text.contains("Can't find 'date:"), qPrintable(driver.seen().last().text));
    QVERIFY(QDir(folder).isEmpty());
    QCOMPARE(toolRuns(), runs);
}

void TestCallPages::voicemailBadBackups_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("text");
    QTest::newRow("encrypted backup") << "encrypted"
                                      << "encrypted backup";
    QTest::newRow("broken Manifest.mbdb") << "mbdb"
                                          << "Manifest.mbdb";
    QTest::newRow("no voicemail.db") << "empty"
                                     << "Cannot find voicemail.db.";
}

void TestCallPages::voicemailBadBackups()
{
    QFETCH(QString, damage);
    QFETCH(QString, text);
    const QString folder = m_dir.filePath("bad-" + damage);
    const QString tools = testenv::sourceDir() + "/tools/";
    bool ok = false;
    // "empty": a backup from backupgen with no voicemail.db; "encrypted": a virtual device with a
    // password; "mbdb": a plain virtual device, damaged below.
    if (damage == "empty")
        run(testenv::python(), {tools + "backupgen/backupgen.py", "backup", "-", folder}, &ok);
    else if (damage == "encrypted")
        run(testenv::python(), {tools + "sampledevice/virtualdevice.py", folder, "--password", "secret"}, &ok);
    else
        run(testenv::python(), {tools + "sampledevice/virtualdevice.py", folder}, &ok);
    QVERIFY(ok);
    if (damage == "mbdb") {
        QFile mbdb(folder + "/Manifest.mbdb");
        // Half of Manifest.mbdb is cut away, so it can no longer be parsed.
        QVERIFY(mbdb.resize(mbdb.size() / 2));
    }
    ItemModelMain tree;
    _IOSDevice d;
    d.uniqueDeviceId = QStringLiteral("bad");
    d.deviceFolder = folder;
    auto* device = tree.addDevice(d);
    ModalDriver driver;
    // The box appears while the page is being built, so its answer is queued before construction.
    driver.answer(QMessageBox::Ok);
    VoicemailMainForm page(device, tree.rootDevice());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY2(driver.seen().first().text.contains(text), qPrintable(driver.seen().first().text));
    QCOMPARE(countLabel(&page)->text(), QStringLiteral("Total: 0"));
    // Nothing to export: no file lands in the chosen folder (a read backup counts none).
    driver.passOver(QStringLiteral("ProgressForm"));
    // Only the "empty" row reaches a result box, reporting zero voicemails; the other rows queue
    // no answer.
    if (damage == "empty")
        driver.answer(QMessageBox::Ok);
    const QString out = exportVoicemails(&page);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    if (damage == "empty")
        QCOMPARE(driver.seen().last().text, QStringLiteral("Successfully extracted 0 Voicemail."));
    QVERIFY(QDir(out).isEmpty());
}

void TestCallPages::callStoreNotSqlite()
{
    const QString folder = localDatabasesDir().absoluteFilePath(QStringLiteral("Junk"));
    QVERIFY(QDir().mkpath(folder));
    QFile junk(folder + "/calls.db");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // 4096 'x' bytes: not an SQLite file.
    const QByteArray bytes(4096, 'x');
    QCOMPARE(junk.write(bytes), qint64(bytes.size()));
    junk.close();
    ItemModelMain tree;
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    CallHistoryMainForm page(tree.addLocalDb(QDir(folder), {}), tree.rootDevice());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // A failed load raises a Critical box.
    QCOMPARE(driver.seen().first().icon, QMessageBox::Critical);
    QCOMPARE(page.allCalls().size(), 0);
    QCOMPARE(countLabel(&page)->text(), QStringLiteral("Total: 0"));
    QVERIFY(junk.open(QIODevice::ReadOnly));
    // The failed load leaves the file as it was.
    QCOMPARE(junk.readAll(), bytes);
}

void TestCallPages::widths()
{
    ItemModelMain tree;
    auto* db = tree.addLocalDb(QDir(localDatabasesDir().absoluteFilePath("Saved")), {});
    _IOSDevice d;
    d.uniqueDeviceId = QStringLiteral("lab");
    d.deviceFolder = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/lab"));
    auto* device = tree.addDevice(d);
    struct Case
    {
        DataMainForm* page;
        int width;
        QList<int> columns;
    };
    CallHistoryMainForm calls(db, tree.rootDevice());
    VoicemailMainForm voicemail(device, tree.rootDevice());
    // Calls use five equal columns (1024 gives 200 each, 100 gives 15 each); voicemail uses four
    // (423 gives 120, 100, 100, 80).
    for (const Case& c : {Case{&calls, 523, {100, 100, 100, 100, 100}}, Case{&calls, 1024, {200, 200, 200, 200, 200}},
                          Case{&calls, 100, {15, 15, 15, 15, 15}}, Case{&voicemail, 423, {120, 100, 100, 80}},
                          Case{&voicemail, 100, {23, 19, 19, 15}}}) {
        QCOMPARE(DataMainForm::columnWidths(c.page->kind(), c.width), c.columns);
        c.page->show();
        c.page->resize(c.width, 400);
        QTRY_COMPARE(c.page->width(), c.width);
        QHeaderView* header = listOf(c.page)->header();
        // For example, a width of 100 gives 15, and that can be below the header's minimum, which
        // it then keeps.
        if (c.columns.first() < header->minimumSectionSize())
            continue; // the header keeps its minimum
        QList<int> got;
        // Every section but the last must match exactly.
        for (int i = 0; i + 1 < c.columns.size(); ++i)
            got << header->sectionSize(i);
        QCOMPARE(got, c.columns.mid(0, c.columns.size() - 1));
        // The last section stretches to the view's edge.
        QVERIFY(header->sectionSize(int(c.columns.size()) - 1) >= c.columns.last());
    }
}

// A device whose call store keeps its last calls only in the write-ahead log beside it: the page
// shows them too, as the sqlite3 shell reads the store with its log.
void TestCallPages::writeAheadLogCallsShown()
{
    const QString source = m_dir.filePath(QStringLiteral("wal-source"));
    bool ok = false;
    // --wal leaves the call store's last rows in its write-ahead log.
    const QString out = run(
        testenv::python(),
        {testenv::sourceDir() + "/tools/backupgen/backupgen.py", "sample-source", source, "--version", "8.4", "--wal"},
        &ok);
    QVERIFY2(ok, qPrintable(out));
    // The oracle reads copies, so the source stays as the tool will copy it.
    const QString store = source + QStringLiteral("/HomeDomain/Library/CallHistoryDB/CallHistory.storedata");
    const QString alone = m_dir.filePath(QStringLiteral("wal-alone.db"));
    const QString logged = m_dir.filePath(QStringLiteral("wal-logged.db"));
    // alone is the store without its -wal file, logged is the store with it; sqlite3 must count
    // more rows in logged.
    QVERIFY(QFile::copy(store, alone) && QFile::copy(store, logged) &&
            QFile::copy(store + QStringLiteral("-wal"), logged + QStringLiteral("-wal")));
    const QString countSql = QStringLiteral("select count(*) from ZCALLRECORD");
    const int expected = sqlite(logged, countSql).toInt();
    QVERIFY(expected > sqlite(alone, countSql).toInt());
    // This device's backups come from the WAL source.
    QVERIFY(addDevice("logged", {"--name", "Logged iPhone", "--product-version", "8.4", "--backup-source", source}));
    ModalDriver driver(60000);
    driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<CallHistoryMainForm*>(open("Logged iPhone", NODE_CALL_HISTORY, driver));
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    // The page must count the rows of the store read together with its log.
    QCOMPARE(int(page->allCalls().size()), expected);
}

// An iOS 7 phone whose call database (calldb.py, with the phone's triggers) holds the flags real
// phones write: the list and its CSV export show every call out as Outgoing and every answered
// call in as Incoming (a missed one as Blocked, as the page shows type 8), by bit 0 of flags. The
// phone's own running totals agree with the export's durations.
void TestCallPages::phoneCallDirections()
{
    const QString source = m_dir.filePath(QStringLiteral("ios7-source"));
    bool ok = false;
    const QString out = run(
        testenv::python(),
        {testenv::sourceDir() + "/tools/backupgen/backupgen.py", "sample-source", source, "--version", "7.1.2"}, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QString db = source + QStringLiteral("/WirelessDomain/Library/CallHistory/call_history.db");
    // What each (flags, answered) of the phone is, from a real iOS 7 history.
    const QHash<QString, QString> shown{{"0|1", "Incoming"},       {"0|0", "Blocked"},        {"9|1", "Outgoing"},
                                        {"9|0", "Outgoing"},       {"16|1", "Incoming"},      {"16|0", "Blocked"},
                                        {"17|1", "Outgoing"},      {"1114121|1", "Outgoing"}, {"1769481|1", "Outgoing"},
                                        {"4521993|0", "Outgoing"}, {"1507328|1", "Incoming"}};
    QStringList expected;
    // Each row is "address|flags|answered"; section 1 onwards gives keys such as "9|1", and each
    // expected entry becomes "Outgoing|address".
    for (const QString& row :
         sqlite(db, "select address, flags || '|' || answered from call order by date desc").split('\n')) {
        QVERIFY2(shown.contains(row.section('|', 1)), qPrintable(row));
        expected << shown.value(row.section('|', 1)) + "|" + row.section('|', 0, 0);
    }
    // The generated database uses eight distinct flags values, each one covered by the table.
    QCOMPARE(sqlite(db, "select count(distinct flags) from call"), QStringLiteral("8"));

    QVERIFY(addDevice("sevens", {"--name", "Seven iPhone", "--product-version", "7.1.2", "--backup-source", source}));
    // openCalls, so this driver is gone before the export's driver starts.
    CallHistoryMainForm* page = openCalls("Seven iPhone");
    QVERIFY(page);
    const QAbstractItemModel* model = listOf(page)->model();
    QStringList listed;
    for (int row = 0; row < model->rowCount(); ++row)
        listed << model->index(row, 0).data().toString() + "|" + model->index(row, 1).data().toString();
    QCOMPARE(listed, expected);

    const QString base = m_dir.filePath("phone-calls");
    // Returns the base without an extension; the CSV filter makes the export write base.csv.
    filedialogs::setChooser([&](filedialogs::Request& request) {
        request.selectedFilter = QStringLiteral("CSV Files(*.csv)");
        return base;
    });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver exportDriver(30000);
    exportDriver.passOver(QStringLiteral("ProgressForm"));
    exportDriver.answer(QMessageBox::Ok);
    page->miToolbarExport();
    QVERIFY(exportDriver.waitAnswered(30000));
    QVERIFY2(exportDriver.failures().isEmpty(), qPrintable(failures(exportDriver)));
    // Prints "type|address" for each row below the header, then the sums of column 4 (durations)
    // for Outgoing rows and for all the others.
    const QString exported = run(
        testenv::python(),
        {"-c",
         "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig')))[1:]\n"
         "print('\\n'.join(r[0]+'|'+r[1] for r in rows))\n"
         "print(sum(int(r[4]) for r in rows if r[0]=='Outgoing'), sum(int(r[4]) for r in rows if r[0]!='Outgoing'))",
         base + ".csv"},
        &ok);
    QVERIFY2(ok, qPrintable(exported));
    QStringList lines = exported.split('\n');
    const QString totals = lines.takeLast();
    QCOMPARE(lines, expected);
    // The sums must equal the phone's timer_outgoing and timer_incoming properties, in that order.
    QCOMPARE(totals,
             sqlite(db, "select (select value from _SqliteDatabaseProperties where key='timer_outgoing') || ' ' ||"
                        " (select value from _SqliteDatabaseProperties where key='timer_incoming')"));
}

// I2I and DB2I through the page's own commands into a simulated device whose call database starts
// empty: the restored database (sqlite3 CLI) then holds exactly the calls sent.
void TestCallPages::transfersThroughThePage()
{
    const QString source = m_dir.filePath(QStringLiteral("empty-calls"));
    bool ok = false;
    const QString out =
        run(testenv::python(),
            {testenv::sourceDir() + "/tools/sampledata/calldb.py", "source", source, "--version", "7.1.2"}, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QString callDb = QStringLiteral("WirelessDomain/Library/CallHistory/call_history.db");
    sqlite(source + "/" + callDb, "DELETE FROM call");
    QCOMPARE(sqlite(source + "/" + callDb, "SELECT count(*) FROM call"), QStringLiteral("0"));
    QVERIFY(addDevice("target", {"--name", "Target iPhone", "--product-version", "7.1.2", "--backup-source", source}));
    // Where the simulated device puts the database that a transfer restores.
    const QString restored = m_sample.devicesFolder() + "/target/restored/tree/" + callDb;
    const auto restoredRows = [&] {
        // Rows as "address|date", sorted, to compare regardless of order.
        QStringList rows = sqlite(restored, "SELECT address || '|' || date FROM call").split('\n');
        rows.sort();
        return rows;
    };
    // Runs the transfer COMMAND into "Target iPhone", answering the chooser, the passcode note and
    // the result box, whose text it gives.
    const auto transferTo = [](QAction* command, QStringList* offered, QString* box) {
        // A driver of its own per transfer: chooser, passcode note and result box, in that order.
        ModalDriver transfer(120000);
        transfer.passOver(QStringLiteral("ProgressForm"));
        transfer.answerWith(chooseDevice(QStringLiteral("Target iPhone"), offered));
        transfer.answer(QMessageBox::Ok); // the passcode note
        transfer.answer(QMessageBox::Ok); // the success box
        command->trigger();
        QVERIFY(transfer.waitAnswered(120000));
        QVERIFY2(transfer.failures().isEmpty(), qPrintable(failures(transfer)));
        *box = transfer.seen().last().text;
    };

    // The target's own page, visited before the transfers (its backup made and opened).
    const auto listed = [this] {
        // openCalls returns null on failure, which gives a placeholder row, so the comparison
        // fails.
        CallHistoryMainForm* page = openCalls(QStringLiteral("Target iPhone"));
        QStringList rows;
        if (!page)
            return QStringList{QStringLiteral("(no page)")};
        for (const _CallRecord& call : page->allCalls())
            rows << call.address + "|" + QString::number(call.date.toSecsSinceEpoch());
        rows.sort();
        return rows;
    };
    // The target's page starts empty.
    QCOMPARE(listed(), QStringList());

    QStringList sent;
    // I2I: two selected calls of the sample device, through the context menu.
    {
        CallHistoryMainForm* page = openCalls("Sample iPhone");
        QVERIFY(page);
        QTreeView* list = listOf(page);
        // Rows 0 and 2 are added to the selection.
        for (int row : {0, 2})
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QList<_CallRecord> chosen = page->selectedCalls();
        QCOMPARE(chosen.size(), 2);
        QStringList expected;
        for (const _CallRecord& call : chosen)
            expected << call.address + "|" + QString::number(call.date.toSecsSinceEpoch());
        expected.sort();
        std::unique_ptr<QMenu> menu = page->buildContextMenu();
        QVERIFY(menu);
        QAction* i2i = actionNamed(menu->actions(), QStringLiteral("Transfer selected Call history to other iPhone"));
        QVERIFY(i2i);

        QStringList offered;
        QString box;
        transferTo(i2i, &offered, &box);
        // The chooser omits the source device and offers the target.
        QVERIFY(!offered.contains(QStringLiteral("Sample iPhone")));
        QVERIFY(offered.contains(QStringLiteral("Target iPhone")));
        QCOMPARE(box, QStringLiteral("Successfully restored 2 call history to iPhone."));
        QCOMPARE(restoredRows(), expected);
        sent = expected;
    }
    // The target's page lists what the device now holds: it backs the device up again.
    int runs = toolRuns();
    // Listing again must back the target up once more to show the sent calls.
    QCOMPARE(listed(), sent);
    QCOMPARE(toolRuns(), runs + 1);

    // DB2I: the whole local database (no selection), through the tool bar; the target then holds
    // the calls it had and every call of the generator's JSON (a call it has already is merged
    // once: the sample device and the database share sample calls).
    {
        CallHistoryMainForm* page = nullptr;
        {
            // A bare driver in its own scope, so it ends before transferTo's driver.
            ModalDriver driver;
            page = qobject_cast<CallHistoryMainForm*>(open("Saved", NODE_CALL_HISTORY, driver));
            QVERIFY(page);
        }
        const QJsonArray calls = m_localExpected.value("calls").toArray();
        QStringList expected = sent;
        // The JSON's calls are added as "address|date"; removeDuplicates merges calls that the
        // target already holds.
        for (const QJsonValue& v : calls)
            expected << v.toObject().value("address").toString() + "|" +
                            QString::number(v.toObject().value("date").toInteger());
        expected.removeDuplicates();
        expected.sort();
        sent = expected;
        const QList<QAction*> actions = page->toolbarActions();
        auto cleanup = qScopeGuard([&] { qDeleteAll(actions); });
        QAction* db2i = actionNamed(actions, QStringLiteral("Transfer Call history from Database to iPhone"));
        QVERIFY(db2i);

        QStringList offered;
        QString box;
        transferTo(db2i, &offered, &box);
        // The box counts every call sent from the database, duplicates included.
        QCOMPARE(box, QStringLiteral("Successfully restored %1 call history to iPhone.").arg(calls.size()));
        QCOMPARE(restoredRows(), expected);
    }
    runs = toolRuns();
    QCOMPARE(listed(), sent);
    // The DB2I transfer also forces a new backup on the next visit.
    QCOMPARE(toolRuns(), runs + 1);
}

namespace {
// Every file of FOLDER by name, with its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    // A file that cannot be read is stored as the marker "unreadable", so a change in readability
    // also shows up as a difference.
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.filePath());
        files.insert(info.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
    }
    return files;
}
} // namespace

// A device whose backup tool is held up. The window keeps handling events while the page makes its
// backup: the tool waits in its settings file, a gate, until the GUI thread has handled one (it then
// reads no settings: a pipe cannot be parsed as a property list, and it works with none). A Cancel
// pressed while the tool waits ends the load (the tool would never end by itself), with the stamps
// unset and the cache of the last load untouched.
void TestCallPages::slowBackupLoad()
{
    QVERIFY(addDevice("slow", {"--name", "Slow iPhone", "--product-version", "7.1.2", "--backup-source", "sample"}));
    auto* slow = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed("Slow iPhone"));
    QVERIFY(slow);
    const QString settings = m_sample.devicesFolder() + "/slow/backuptool.plist";
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty property-list dictionary at the settings path, which both gates below use.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    }
    QMap<QString, QByteArray> cache;
    {
        FifoGate gate(settings);
        QVERIFY(gate.isValid());
        bool served = false;
        // While the tool waits at the gate, the callback runs a no-op on the GUI thread; served
        // records that the GUI thread answered.
        gate.feed([&served] { served = FifoGate::runInGui([] {}); });
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        auto* page = qobject_cast<CallHistoryMainForm*>(open("Slow iPhone", NODE_CALL_HISTORY, driver));
        // Finished only after open() returns.
        gate.finish();
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QVERIFY(gate.readerCame());
        QVERIFY(served);
        QVERIFY(page->allCalls().size() > 0);
        // The cache after a good load, compared with the cache after the cancelled one.
        cache = filesOf(slow->device.cacheDir().absolutePath());
        QVERIFY(!cache.isEmpty());
    }
    // Loading again: Cancel while the tool waits for its settings.
    slow->device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime();
    // Clearing both stamps makes the next visit back up again.
    slow->device.loadedAt[_IOSDevice::BackupOpened] = QDateTime();
    const int runs = toolRuns();
    FifoGate gate(settings);
    QVERIFY(gate.isValid());
    bool cancelled = false;
    // While the tool is held, the callback clicks Cancel in the active ProgressForm, from the GUI
    // thread.
    gate.hold([&cancelled] {
        cancelled = FifoGate::runInGui([] {
            if (auto* dialog = qobject_cast<ProgressForm*>(QApplication::activeModalWidget()))
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
    });
    ModalDriver driver(60000);
    // Any dialog reaching this handler must be a ProgressForm.
    driver.answerWith([](QWidget* dialog) { QCOMPARE(dialog->metaObject()->className(), "ProgressForm"); });
    auto* page = open("Slow iPhone", NODE_CALL_HISTORY, driver);
    // Released only after open() returns, so the held tool can end.
    gate.release();
    gate.finish();
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
    QVERIFY(cancelled);
    // The tool did start once before the cancel.
    QCOMPARE(toolRuns(), runs + 1);
    QVERIFY(!slow->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    // The cancelled load changed no file in the cache.
    QCOMPARE(filesOf(slow->device.cacheDir().absolutePath()), cache);
}

void TestCallPages::screenshots()
{
    for (const auto& [type, name] : {std::pair<int, QString>{NODE_CALL_HISTORY, "call_history"},
                                     std::pair<int, QString>{NODE_VOICEMAIL, "voicemail"}}) {
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        auto* page = open(m_sample.sampleName(), type, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // Each page must show rows before it is captured.
        QVERIFY(countLabel(page)->text() != QStringLiteral("Total: 0"));
        // The main window shows a page it built once its load has returned to the event loop.
        QTRY_VERIFY(page->isVisible());
        QVERIFY(saveScreenshot(m_sample.window(), name));
    }
}

_IOSDeviceItemNode* TestCallPages::freshSpare()
{
    auto* spare = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(QStringLiteral("Spare iPhone")));
    // Forgetting the full backup makes the next visit run the tool again.
    if (spare)
        spare->device.forgetFullBackup();
    return spare;
}

void TestCallPages::verifyWholeSpareBackup()
{
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath(QStringLiteral("spare-udid"));
    // The backup must count as reusable for version 7.1.2.
    QVERIFY(IOSMobileBackupThread::isReusable(folder, QStringLiteral("7.1.2")));
    bool ok = false;
    const QString json =
        run(testenv::python(),
            {testenv::sourceDir() + "/tools/backupgen/backupgen.py", "read-mbdb", folder + "/Manifest.mbdb"}, &ok);
    QVERIFY(ok);
    int files = 0;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject r = v.toObject();
        // Only records whose mode type bits equal 0x8000 count, and each must exist under its
        // fileId.
        if ((r.value("mode").toInt() & 0xF000) != 0x8000)
            continue;
        ++files;
        QVERIFY2(QFileInfo(folder + "/" + r.value("fileId").toString()).isFile(),
                 qPrintable(r.value("path").toString()));
    }
    // The sample backup lists at least 30 such files.
    QVERIFY(files >= 30);
}

// Another running copy of the program holds the spare device's backup folder (its lock): the page
// says so in a box, starts no backup and leaves that copy's folder as it is; once the other copy
// has let go the page backs up and lists the calls, and from then on the other copy is refused.
void TestCallPages::anotherCopyHoldsTheDevicesBackup()
{
    auto* spare = freshSpare();
    QVERIFY(spare);
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath(QStringLiteral("spare-udid"));
    // A half-written manifest stands for the other copy's work in progress.
    QVERIFY(QDir().mkpath(folder));
    const QString theirs = folder + QStringLiteral("/Manifest.mbdb");
    {
        QFile f(theirs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mbdb of the other copy, half written");
    }
    // Held on folder + ".lock"; resetting the pointer releases it.
    auto other = std::make_unique<FileLock>(folder + QStringLiteral(".lock"));
    QVERIFY(other->lock());
    int runs = toolRuns();
    {
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok);
        auto* page = open(QStringLiteral("Spare iPhone"), NODE_CALL_HISTORY, driver);
        QVERIFY(page);
        QVERIFY(driver.waitAnswered(60000));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        // Exactly one message box, the in-use one.
        QVERIFY2(boxCount(driver) == 1, qPrintable(seenTexts(driver)));
        QVERIFY2(driver.seen().last().text.contains(
                     QStringLiteral("The backup of this device is in use by another running copy of this program.")),
                 qPrintable(driver.seen().last().text));
        QCOMPARE(countLabel(page)->text(), QStringLiteral("Total: 0"));
    }
    // No tool run while the lock is held.
    QCOMPARE(toolRuns(), runs);
    QVERIFY(!spare->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QFile f(theirs);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The other copy's file is left as it was.
    QCOMPARE(f.readAll(), QByteArray("mbdb of the other copy, half written"));
    f.close();

    // Releases the other copy's lock.
    other.reset();
    runs = toolRuns();
    CallHistoryMainForm* page = openCalls(QStringLiteral("Spare iPhone"));
    QVERIFY(page);
    QVERIFY(page->allCalls().size() > 0);
    QCOMPARE(toolRuns(), runs + 1);
    verifyWholeSpareBackup();
    FileLock late(folder + QStringLiteral(".lock"));
    // The page's copy now holds the lock, so a new lock on the path fails.
    QVERIFY(!late.lock());
}

// The whole temporary backup folder is removed (by a cleaner, by the user) while the page's backup
// is written: the tool waits in its settings file, a gate, once it has made the device's folder.
// The page shows the error saying the backup could not be made and keeps nothing; the next click
// makes a whole backup and lists the calls.
void TestCallPages::tempFolderRemovedDuringTheBackup()
{
    auto* spare = freshSpare();
    QVERIFY(spare);
    const QString temp = IOSMobileBackupThread::backupTempDir().absolutePath();
    const QString folder = temp + QStringLiteral("/spare-udid");
    const QString settings = m_sample.devicesFolder() + "/spare/backuptool.plist";
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Both gated runs take this settings path.
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    }
    int runs = toolRuns();
    {
        FifoGate gate(settings);
        QVERIFY(gate.isValid());
        bool removed = false;
        // Once the tool has made the device's folder, the callback removes the whole temporary
        // folder; removed is true only if that folder existed first.
        gate.feed([&] { removed = QFileInfo(folder).isDir() && QDir(temp).removeRecursively(); });
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok); // the worker's error box
        auto* page = open(QStringLiteral("Spare iPhone"), NODE_CALL_HISTORY, driver);
        gate.finish();
        QVERIFY(page);
        QVERIFY(driver.waitAnswered(60000));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QVERIFY(removed);
        QVERIFY2(boxCount(driver) == 1, qPrintable(seenTexts(driver)));
        QVERIFY2(driver.seen().last().text.contains(
                     QStringLiteral("error: the backup folder was removed while the backup was made"
                                    "<br/><br/>Note: You can restart your device to try again.")),
                 qPrintable(driver.seen().last().text));
        QCOMPARE(countLabel(page)->text(), QStringLiteral("Total: 0"));
    }
    // The tool ran once and failed.
    QCOMPARE(toolRuns(), runs + 1);
    QVERIFY(!spare->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    // Nothing of the failed backup remains.
    QVERIFY(!QFileInfo::exists(folder));
    // Removing the settings file lets the next run go through ungated.
    QVERIFY(QFile::remove(settings));

    runs = toolRuns();
    CallHistoryMainForm* page = openCalls(QStringLiteral("Spare iPhone"));
    QVERIFY(page);
    QVERIFY(page->allCalls().size() > 0);
    QCOMPARE(toolRuns(), runs + 1);
    verifyWholeSpareBackup();
}

// A tool that ends without error but leaves a backup with a stored file missing (as one that did
// not notice its folder go would): the page says the backup could not be read, in words and
// without file ids, keeps neither the backup nor its folder, and the next click backs up again.
void TestCallPages::unreadableBackupIsNotKept()
{
    auto* spare = freshSpare();
    QVERIFY(spare);
    const QString folder = IOSMobileBackupThread::backupTempDir().absoluteFilePath(QStringLiteral("spare-udid"));
    const QString script = m_dir.filePath(QStringLiteral("half-backup.sh"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Arguments 7 and 2 of a backup are the root and the UDID.
        f.write(QStringLiteral("#!/bin/sh\n\"%1\" \"$@\" || exit $?\n"
                               "for f in \"$7/$2\"/*; do case \"${f##*/}\" in\n"
                               "%2) rm -f \"$f\"; exit 0 ;;\nesac; done\n")
                    .arg(testenv::binDir() + QStringLiteral("/AppleMobileBackup"), QString(40, QLatin1Char('?')))
                    .toUtf8());
        f.close();
        // The script must be executable by its owner.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // The script runs the real tool with every argument and exits with the tool's status on
    // failure; otherwise it deletes the first entry in $7/$2 whose name has forty characters and
    // exits with 0.
    qputenv("HC_BACKUP_TOOL", script.toLocal8Bit());
    auto unset = qScopeGuard([] { qunsetenv("HC_BACKUP_TOOL"); });
    int runs = toolRuns();
    QString cached;
    {
        ModalDriver driver(60000);
        driver.passOver(QStringLiteral("ProgressForm"));
        driver.answer(QMessageBox::Ok);
        auto* page = open(QStringLiteral("Spare iPhone"), NODE_CALL_HISTORY, driver);
        QVERIFY(page);
        QVERIFY(driver.waitAnswered(60000));
        QVERIFY2(driver.failures().isEmpty(), qPrintable(failures(driver)));
        QVERIFY2(boxCount(driver) == 1, qPrintable(seenTexts(driver)));
        const QString text = driver.seen().last().text;
        QVERIFY2(text.contains(QStringLiteral("The backup made of this device could not be read, so it was not kept: "
                                              "it is incomplete or damaged. Open this page again to make a new "
                                              "backup.")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("1 of its files are missing.")), qPrintable(text));
        // No forty-character hex file id may appear in the box.
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[0-9a-f]{40}"))), qPrintable(text));
        // What the earlier visits copied, and no second box.
        cached = countLabel(page)->text();
    }
    QCOMPARE(toolRuns(), runs + 1);
    QVERIFY(!spare->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QVERIFY(!spare->device.loadedAt[_IOSDevice::BackupOpened].isValid());
    // Neither stamp is set and no backup object remains.
    QVERIFY(spare->device.backup.isNull());
    QVERIFY(!QFileInfo::exists(folder));

    // The variable is cleared now, not at scope exit, so the next visit runs the real tool.
    unset.dismiss();
    qunsetenv("HC_BACKUP_TOOL");
    runs = toolRuns();
    CallHistoryMainForm* page = openCalls(QStringLiteral("Spare iPhone"));
    QVERIFY(page);
    QVERIFY(page->allCalls().size() > 0);
    // The next visit shows the same count that the earlier visits had cached.
    QCOMPARE(countLabel(page)->text(), cached);
    QCOMPARE(toolRuns(), runs + 1);
    verifyWholeSpareBackup();
}

QTEST_MAIN(TestCallPages)
#include "tst_callpages.moc"
