// The messages page's transfers: onto simulated devices through the device and backup tool
// stand-ins (the restored tree read with the sqlite3 shell), into iTunes backups written by
// tools/backupgen (read back with its own reader and sha1sum), and the page's menus by source
// type and device count.

#include "../backup/dialogs/SimulatedDevices.h"
#include "../messages/MessageTestUtil.h"
#include "BubbleScheme.h"
#include "IdsTextWalker.h"
#include "ItemModelMain.h"
#include "MyTreeView.h"
#include "SMSMainForm.h"
#include "SmallDisk.h"
#include "Translator.h"

#include <BackupManifest.h>
#include <DataFolders.h>
#include <IOSMobileBackupThread.h>
#include <LoadItunesBackupDlg.h>
#include <MobileDeviceLibraries.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Password for both the encrypted backup that makeBackup writes and the backup settings of the
// "encrypts" simulated device; both use 10 iterations.
const char kPassword[] = "secret words";
// File name under a backup folder where the exported sms.db is read back, and the fileId looked up
// in the manifest records that backupgen.py read-mbdb prints.
const QString kSmsId = QStringLiteral("3d0d7e5fb2ce288813306e4d4636395e047a3d28");
// Text that transferToDevice expects inside the restore notice, the second box of a transfer.
const QString kNotice = QStringLiteral("Find My iPhone must be disabled");

// Starts the test environment's Python with ARGS and waits up to 120 s. Returns false, with stderr
// logged, on a timeout, a crash or a nonzero exit. OUT is filled with stdout only on success.
bool runPython(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(testenv::python(), args);
    // The checks short-circuit, so a process that is still running after the timeout is never
    // asked for its exit status.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// A message joined to a chat the database does not have: read without a chat, it can not be placed.
void addOrphan(const QString& db)
{
    // Both statements go to one sqlite3 call because last_insert_rowid() must see the message
    // insert. The join row names chat 999, which the generated database does not have.
    msgtest::sqlite3(db, QStringLiteral("insert into message (guid, text, handle_id, date, service, version) values "
                                        "('ORPHAN-1', 'no chat', 1, 400000900, 'SMS', 10); insert into "
                                        "chat_message_join (chat_id, message_id) values (999, last_insert_rowid())"));
}

// Every file below ROOT with its SHA-1, from the sha1sum tool.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // Keys are paths relative to ROOT, and QMap keeps them sorted, so two snapshots of the same
    // tree compare equal whatever order the iterator walks in.
    QMap<QString, QByteArray> files;
    // Hidden files are included and subfolders are walked, so any change anywhere in the backup
    // tree shows up in the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), msgtest::sha1sum(path));
    }
    return files;
}

// Answers the modal widgets the page opens. Progress dialogs run on their own, except that the one
// numbered `cancelSlow` (from 0) of those still open after 1.5 s is cancelled; every other widget gets the next
// queued handler, or is closed and counted as unexpected. Keeps each box's text and every visible
// text that starts with "IDS_".
class Boxes : public QObject
{
public:
    // A zero-interval timer fires on every pass of any event loop. That includes the loops of
    // modal dialogs and menus, so poll sees a widget while the slot that opened it is still
    // blocked in exec().
    Boxes()
    {
        connect(&m_timer, &QTimer::timeout, this, &Boxes::poll);
        m_timer.start(0);
    }
    // Spins the event loop once more so events queued by the last handler are delivered before the
    // timer and any pending 1.5 s checks go away with the object.
    ~Boxes() override { QTest::qWait(0); }

    // Consumed first in, first out: one handler for each non-progress widget that poll sees.
    QList<std::function<void(QWidget*)>> handlers;
    // Text of every non-progress widget in the order seen, unexpected ones included. A chooser
    // dialog is recorded by its class name, so in a transfer texts.at(0) is the chooser and the
    // boxes follow.
    QStringList texts;
    QStringList unexpected;
    QStringList idsTexts;
    // -1 never matches, because slowSeen starts at 0 and only grows.
    int cancelSlow = -1;
    // Counts progress forms still visible 1.5 s after they appeared. For example, with cancelSlow
    // = 1 the first such form gives 0 == 1 (false) and the second gives 1 == 1 and is cancelled,
    // so slowSeen ends at 2.
    int slowSeen = 0;

    // Clicks BUTTON on a message box that has it. Any other widget, including a box without that
    // button, is treated as a dialog and rejected.
    static void click(QWidget* w, QMessageBox::StandardButton button)
    {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (QAbstractButton* b = box->button(button))
                return b->click();
        qobject_cast<QDialog*>(w)->done(QDialog::Rejected);
    }
    void answer(QMessageBox::StandardButton button)
    {
        // Queues a handler that answers the next widget with BUTTON.
        handlers << [button](QWidget* w) { click(w, button); };
    }
    void chooseDevice(const QString& name)
    {
        // Picks NAME in the "cbDevice" combo by its text, then presses "btnOK". If NAME is not
        // listed, findText gives -1 and the combo ends up with no selection.
        handlers << [name](QWidget* w) {
            auto* combo = w->findChild<QComboBox*>(QStringLiteral("cbDevice"));
            combo->setCurrentIndex(combo->findText(name));
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        };
    }
    // LoadItunesBackupDlg: the folder added through its link, then Load.
    void chooseBackup(const QString& folder)
    {
        handlers << [folder](QWidget* w) {
            // The chooser is installed only around the link signal, so any later backup dialog
            // gets the default chooser back.
            LoadItunesBackupDlg::setFolderChooser([folder] { return folder; });
            // Emitting linkActivated acts as a click on the "add other" link, which asks the
            // chooser for FOLDER.
            emit w->findChild<QLabel*>(QStringLiteral("lbAddOther"))->linkActivated(QStringLiteral("#"));
            LoadItunesBackupDlg::setFolderChooser({});
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
        };
    }
    // True once every queued handler has been taken. A handler counts as taken before it runs, and
    // unexpected widgets are not checked here.
    bool done(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([this] { return handlers.isEmpty(); }, timeoutMs);
    }

private:
    // Popups are checked before modal widgets, so a context menu opened over a modal page is the
    // widget answered.
    void poll()
    {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        // m_seen stops a widget from being handled again on each timer tick while it stays open.
        // Its QPointers turn null when widgets are deleted, so a new widget at a reused address is
        // not mistaken for an old one.
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        m_seen << w;
        // Progress forms take no handler and add no text; they are left to finish on their own.
        if (w->inherits("ProgressForm")) {
            // Only the tool's steps of a slow device are still open after a while.
            QTimer::singleShot(1500, this, [this, dialog = QPointer<QWidget>(w)] {
                // The QPointer covers a form deleted within 1.5 s. slowSeen only grows for forms
                // still visible, because the && stops first. "cancel" is called by name, so it
                // must be invocable on ProgressForm.
                if (dialog && dialog->isVisible() && slowSeen++ == cancelSlow)
                    QMetaObject::invokeMethod(dialog, "cancel");
            });
            return;
        }
        // Keeps every visible text that starts with "IDS_"; the tests expect none.
        idsTexts += findIdsTexts(w);
        const auto* box = qobject_cast<QMessageBox*>(w);
        // Widgets that are not message boxes are recorded by class name, for example the device
        // chooser.
        const QString text = box ? box->text() : QString::fromLatin1(w->metaObject()->className());
        texts << text;
        // With no handler left, the widget is recorded as unexpected and answered with Ok so the
        // slot can go on.
        if (handlers.isEmpty()) {
            unexpected << text;
            click(w, QMessageBox::Ok);
            return;
        }
        // The handler is taken off the queue before it runs. If it opens another modal widget,
        // poll runs again inside it and that widget gets the next handler.
        handlers.takeFirst()(w);
    }

    QTimer m_timer;
    QList<QPointer<QWidget>> m_seen;
};

} // namespace

// Fixture with one temporary folder for all source trees, generated databases, backups and
// simulated devices. The devices are built once in initTestCase, and m_serial keeps per-row folder
// and device names unique across data rows.
class TestMessagesTransfers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    SimulatedDevices* m_devices = nullptr;
    int m_serial = 0;

    QString folder(const QString& name) const { return m_dir.filePath(name); }

    // A backup source tree whose HomeDomain holds an sms.db written by smsdb.py with ARGS, with
    // ORPHAN a message that belongs to no chat.
    bool makeSource(const QString& name, const QStringList& args, bool orphan = false)
    {
        // The generator writes to NAME-gen; only its sms.db is copied into the
        // HomeDomain/Library/SMS tree under NAME.
        const QString gen = folder(name + QStringLiteral("-gen"));
        const QString sms = folder(name + QStringLiteral("/HomeDomain/Library/SMS"));
        if (!msgtest::generate(gen, args) || !QDir().mkpath(sms))
            return false;
        // The orphan goes into the generated database before the copy, so the copied sms.db holds
        // it too.
        if (orphan)
            addOrphan(msgtest::smsDbPath(gen));
        // QFile::copy fails when the target exists, so each NAME can be made only once per run.
        return QFile::copy(msgtest::smsDbPath(gen), sms + QStringLiteral("/sms.db"));
    }

    // The device node of simulated device UDID, appended to ROOT.
    _IOSDeviceItemNode* addDevice(_RootDeviceItemNode& root, const QString& udid, const QString& name,
                                  const QString& type)
    {
        // Starts from the simulated device's record, so identity and folders match what the device
        // tool sees. Only name, type and mcc are set by the test.
        _IOSDevice record = m_devices->device(udid);
        record.deviceName = name;
        record.productType = type;
        record.mcc = QStringLiteral("310");
        // The node gets ROOT as parent and is also appended to ROOT's children; both are needed
        // for the page to list it.
        auto* node = new _IOSDeviceItemNode(record, &root);
        root.children << node;
        return node;
    }
    _IOSDeviceItemNode* addVirtual(_RootDeviceItemNode& root, const QString& udid)
    {
        // A record with no simulated device behind it; refusals expects the transfer to stop at
        // "is a virtual device".
        _IOSDevice record;
        record.uniqueDeviceId = udid;
        record.deviceName = QStringLiteral("Virtual ") + udid;
        record.productVersion = QStringLiteral("8.4");
        record.productType = QStringLiteral("iPhone7,2");
        // Its folder lies under the data folder at virtual_ios/UDID; menus generates the cache
        // database for it there.
        record.deviceFolder = dataDir().absoluteFilePath(QStringLiteral("virtual_ios/") + udid);
        auto* node = new _IOSDeviceItemNode(record, &root);
        root.children << node;
        return node;
    }

    // A local database node on a fresh folder filled by smsdb.py ARGS.
    std::unique_ptr<_LocalDbItemNode> localDb(const QStringList& args, bool orphan = false)
    {
        // ++m_serial gives each call a new folder, so data rows never share a database.
        const QString dir = folder(QStringLiteral("local%1").arg(++m_serial));
        // Null when generation fails; every caller checks it with QVERIFY.
        if (!msgtest::generate(dir, args))
            return nullptr;
        if (orphan)
            addOrphan(msgtest::smsDbPath(dir));
        // The node gets an all-zero array of seven counts and no parent.
        return std::make_unique<_LocalDbItemNode>(QDir(dir), std::array<qint64, 7>{}, nullptr);
    }

    // A plain or encrypted backup of a tree holding the target sms.db.
    QString makeBackup(const QString& name, bool encrypted)
    {
        const QString out = folder(name);
        // Every backup is made from the tgtsrc tree, so an export starts from the target's
        // messages.
        QStringList args{testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                         QStringLiteral("backup"), folder(QStringLiteral("tgtsrc")), out};
        // Same password and iteration count as the "encrypts" device.
        if (encrypted)
            args << QStringLiteral("--password") << QString::fromLatin1(kPassword) << QStringLiteral("--iter")
                 << QStringLiteral("10");
        // An empty string on failure; callers check isEmpty.
        return runPython(args) ? out : QString();
    }

    QString restoredDb(const QString& udid) const
    {
        // Where a simulated device keeps a restored tree. Whether restored/tree exists tells the
        // tests if a restore ran.
        return m_devices->folder(udid) + QStringLiteral("/restored/tree/HomeDomain/Library/SMS/sms.db");
    }

    static QStringList texts(const QList<QAction*>& actions)
    {
        QStringList list;
        for (QAction* a : actions)
            list << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return list;
    }

    // Runs a transfer slot with the handlers queued in BOXES; false when a box stayed unanswered.
    static bool runSlot(Boxes& boxes, const std::function<void()>& slot)
    {
        // The slot runs in place; modal widgets it opens are answered by the Boxes timer inside
        // their own loops. Afterwards up to 1 s is allowed for widgets that are still to come.
        slot();
        return boxes.done(1000);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void menus_data();
    void menus();
    void transferToDevice();
    void refusals_data();
    void refusals();
    void cancelAtDeviceSteps_data();
    void cancelAtDeviceSteps();
    void exportToItunesBackup_data();
    void exportToItunesBackup();
    void twoExportsBackToBack();
};

void TestMessagesTransfers::initTestCase()
{
    privateMounts(); // before any thread starts
    bubblescheme::registerScheme();
    // Static, so the translator outlives the test and the application keeps a pointer to it.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(mobiledevice_load_libraries(error), qPrintable(error));

    // The source tree: layout a plus 12 generated messages and one orphan. The later counts expect
    // 18 messages in chats.
    QVERIFY(makeSource(
        QStringLiteral("srcsrc"),
        {QStringLiteral("--layout"), QStringLiteral("a"), QStringLiteral("--messages"), QStringLiteral("12")}, true));
    // The target tree, used by every target device and by makeBackup.
    QVERIFY(makeSource(QStringLiteral("tgtsrc"), {QStringLiteral("--layout"), QStringLiteral("a")}));
    m_devices = new SimulatedDevices(folder(QStringLiteral("devices")));
    const QString src = QStringLiteral("--backup-source");
    const QString type = QStringLiteral("--product-type");
    const QString version = QStringLiteral("--product-version");
    // Arguments shared by target, ipad, encrypts, slow and unplugged; all start from the tgtsrc
    // tree.
    const QStringList target{src, folder(QStringLiteral("tgtsrc")), version, QStringLiteral("8.4")};
    QCOMPARE(m_devices->make(QStringLiteral("srcphone"),
                             QStringList{src, folder(QStringLiteral("srcsrc")), version, QStringLiteral("8.4")}),
             QString());
    QCOMPARE(m_devices->make(QStringLiteral("target"), target + QStringList{type, QStringLiteral("iPhone7,2")}),
             QString());
    QCOMPARE(m_devices->make(QStringLiteral("ipad"), target + QStringList{type, QStringLiteral("iPad4,1")}), QString());
    // Only a 5.1.1 version, used for the refusal of targets below iOS 6.
    QCOMPARE(m_devices->make(QStringLiteral("old"), {version, QStringLiteral("5.1.1")}), QString());
    // Its settings say it does not encrypt; the test turns encryption on after the check.
    QCOMPARE(m_devices->make(QStringLiteral("encrypts"),
                             target + QStringList{QStringLiteral("--backup-password"), QString::fromLatin1(kPassword),
                                                  QStringLiteral("--backup-iterations"), QStringLiteral("10")}),
             QString());
    // The tool waits 3 s on this device, longer than Boxes' 1.5 s check, so its progress forms are
    // still open when that check comes.
    QCOMPARE(m_devices->make(QStringLiteral("slow"),
                             target + QStringList{QStringLiteral("--backup-delay"), QStringLiteral("3")}),
             QString());
    QCOMPARE(m_devices->make(QStringLiteral("unplugged"), target), QString());
    // Started only after all devices exist.
    m_devices->start();
}

void TestMessagesTransfers::cleanupTestCase()
{
    // Drops the candidate folder lambda set by init.
    IOSMobileBackupThread::setCandidateSource({});
}

void TestMessagesTransfers::init()
{
    // Removes the stored path file, so no path kept by an earlier test carries over.
    QFile::remove(dataDir().absoluteFilePath(QStringLiteral("__dorvanquill_iosbk_temp.path")));
    const QString volume = folder(QStringLiteral("volume"));
    QDir().mkpath(volume);
    // The only candidate folder given to the backup thread is "volume" in the test folder.
    IOSMobileBackupThread::setCandidateSource([volume] { return QList<TempFolderCandidate>{{volume, 1000}}; });
}

// The tool bar and both context menus of a device page and of a local database page, with one
// and two devices (none and one for the local database): texts, order and enabled states.
void TestMessagesTransfers::menus_data()
{
    QTest::addColumn<bool>("device");
    // Device nodes added besides the source: 0 or 1.
    QTest::addColumn<int>("others"); // device nodes besides the source
    QTest::addColumn<QStringList>("toolbar");
    QTest::addColumn<QStringList>("conversation");
    QTest::addColumn<QStringList>("message");
    const QStringList common{"Extract attachment from Messages", "Export Messages to file", "Print Messages"};
    const QStringList commonHandle{"Extract attachment from Messages with this contact",
                                   "Export Messages with this contact to file", "Print Messages with this contact"};
    const QStringList commonSel{"Extract attachment from selected Messages", "Export selected Messages to file",
                                "Print selected Messages"};
    // OFF is appended to the transfer entry only. With no other device only that entry is
    // disabled; every other entry stays enabled.
    auto device = [&](const QString& off) {
        return QList<QStringList>{
            QStringList{"Backup Messages", "Transfer iPhone Messages to other iPhone" + off} + common,
            QStringList{"Backup Messages with this contact",
                        "Transfer Messages with this contact to other iPhone" + off} +
                commonHandle,
            QStringList{"Backup selected Messages", "Transfer selected Messages to other iPhone" + off} + commonSel};
    };
    // Local database menus start with the backup export and end with a delete entry of the same
    // scope.
    auto local = [&](const QString& off) {
        return QList<QStringList>{
            QStringList{"Export SMS to iTunes Backup", "Transfer Messages from Database to iPhone" + off} + common +
                QStringList{"Delete Messages"},
            QStringList{"Export SMS to iTunes Backup",
                        "Transfer Messages with this contact from Database to iPhone" + off} +
                commonHandle + QStringList{"Delete Messages with this contact"},
            QStringList{"Export SMS to iTunes Backup", "Transfer selected Messages from Database to iPhone" + off} +
                commonSel + QStringList{"Delete selected Messages"}};
    };
    // Index 0 is the tool bar, 1 the conversation menu, 2 the message menu.
    const QList<QStringList> deviceOne = device(" (off)"), deviceTwo = device(""), localNone = local(" (off)"),
                             localOne = local("");
    QTest::newRow("device page, no other device") << true << 0 << deviceOne[0] << deviceOne[1] << deviceOne[2];
    QTest::newRow("device page, a second device") << true << 1 << deviceTwo[0] << deviceTwo[1] << deviceTwo[2];
    QTest::newRow("local database, no device") << false << 0 << localNone[0] << localNone[1] << localNone[2];
    QTest::newRow("local database, one device") << false << 1 << localOne[0] << localOne[1] << localOne[2];
}

void TestMessagesTransfers::menus()
{
    QFETCH(bool, device);
    QFETCH(int, others);
    QFETCH(QStringList, toolbar);
    QFETCH(QStringList, conversation);
    QFETCH(QStringList, message);
    _RootDeviceItemNode root;
    std::unique_ptr<_LocalDbItemNode> local;
    AbsTreeItemModel::_ItemNode* source = nullptr;
    // A fresh udid per row, so each row generates into its own cache folder.
    const QString udid = QStringLiteral("menusrc%1").arg(++m_serial);
    if (device) {
        // The device source is a virtual node whose cache folder gets a generated database, so the
        // page has messages to list.
        source = addVirtual(root, udid);
        QVERIFY(msgtest::generate(static_cast<_IOSDeviceItemNode*>(source)->device.cacheDir().absolutePath(),
                                  {QStringLiteral("--layout"), QStringLiteral("a")}));
    } else {
        local = localDb({QStringLiteral("--layout"), QStringLiteral("a")});
        QVERIFY(local);
        source = local.get();
    }
    // The extra nodes only change the device count that enables the transfer entry.
    for (int i = 0; i < others; ++i)
        addVirtual(root, udid + QStringLiteral("-other%1").arg(i));
    SMSMainForm page(source, &root);

    // The page makes these actions on request; the test deletes them once checked.
    const QList<QAction*> actions = page.toolbarActions();
    QCOMPARE(texts(actions), toolbar);
    // Every entry but the iTunes backup export has an icon that loads.
    for (QAction* a : actions)
        QCOMPARE(a->icon().pixmap(16, 16).isNull(), a->text() == QLatin1String("Export SMS to iTunes Backup"));
    qDeleteAll(actions);

    // The page is shown so the views exist on screen and their menus can pop up.
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* handles = page.findChild<MyTreeView*>(QStringLiteral("listHandle"));
    auto* messages = page.findChild<MyTreeView*>(QStringLiteral("treeViewSMS"));
    // Nothing selected: no menu.
    {
        Boxes boxes;
        emit messages->createContextMenu();
        QTest::qWait(50);
        QVERIFY(boxes.texts.isEmpty());
    }
    // Selects the first conversation and the first message, so both menus have something to act
    // on.
    handles->setCurrentIndex(handles->model()->index(0, 0));
    messages->setCurrentIndex(messages->model()->index(0, 0));
    // First the conversation list's menu, then the message tree's.
    for (const auto& [view, expected] : {std::pair{handles, conversation}, std::pair{messages, message}}) {
        QStringList shown;
        Boxes boxes;
        // Reads the menu's entries and closes it, so the menu's exec returns.
        boxes.handlers << [&shown](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            shown = texts(menu->actions());
            for (QAction* a : menu->actions())
                if (a->text() != QLatin1String("Export SMS to iTunes Backup"))
                    QVERIFY(!a->icon().pixmap(16, 16).isNull());
            menu->close();
        };
        emit view->createContextMenu();
        QVERIFY(boxes.done());
        QCOMPARE(shown, expected);
        // Any visible "IDS_" text means an untranslated string.
        QVERIFY2(boxes.idsTexts.isEmpty(), qPrintable(boxes.idsTexts.join('|')));
    }
}

// I2I from a device page loaded through its backup: the target's restored sms.db holds every
// message of the source, the box gives both counts, and the target's backup stamps are gone.
void TestMessagesTransfers::transferToDevice()
{
    _RootDeviceItemNode root;
    _IOSDeviceItemNode* source =
        addDevice(root, QStringLiteral("srcphone"), QStringLiteral("Source iPhone"), QStringLiteral("iPhone7,2"));
    _IOSDeviceItemNode* target =
        addDevice(root, QStringLiteral("target"), QStringLiteral("Target iPhone"), QStringLiteral("iPhone7,2"));
    // As if the target's own pages had made and opened a backup before.
    target->device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime::currentDateTime();
    target->device.loadedAt[_IOSDevice::BackupOpened] = QDateTime::currentDateTime();
    target->device.backup.reset(new BackupManifest(folder(QStringLiteral("nowhere"))));

    Boxes boxes;
    SMSMainForm page(source, &root);
    // Loading the source through its backup must open no box.
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    const QString sourceDb = folder(QStringLiteral("srcsrc/HomeDomain/Library/SMS/sms.db"));
    // The page lists every row of the source sms.db, the orphan included.
    QCOMPARE(page.listedMessages().size(), msgtest::sqlite3(sourceDb, "select count(*) from message").toInt());

    QAction* i2i = nullptr;
    const QList<QAction*> actions = page.toolbarActions();
    // The transfer action is found by its text.
    for (QAction* a : actions)
        if (a->text() == QLatin1String("Transfer iPhone Messages to other iPhone"))
            i2i = a;
    QVERIFY(i2i && i2i->isEnabled());
    // Queued in the order the widgets appear: chooser, restore notice, result.
    boxes.chooseDevice(QStringLiteral("Target iPhone"));
    boxes.answer(QMessageBox::Yes); // the restore notice
    boxes.answer(QMessageBox::Ok);  // the result
    QVERIFY(runSlot(boxes, [i2i] { i2i->trigger(); }));
    qDeleteAll(actions);
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    QVERIFY2(boxes.idsTexts.isEmpty(), qPrintable(boxes.idsTexts.join('|')));
    // Index 0 is the chooser's class name, 1 the notice, 2 the result.
    QCOMPARE(boxes.texts.size(), 3);
    QVERIFY(boxes.texts.at(1).contains(kNotice));
    QVERIFY(boxes.texts.at(1).contains(QStringLiteral("<a href=\"https://support.apple.com/en-us/HT201441\">")));
    // Eighteen messages in chats; the one without a chat can not be placed.
    QCOMPARE(boxes.texts.at(2), QStringLiteral("Successfully recovered 18 messages to iPhone. 1 messages with unknown "
                                               "contact info can't be recovered. Please right click the messages to "
                                               "set contact info to try again."));

    const QString restored = restoredDb(QStringLiteral("target"));
    // The restored database must pass sqlite's integrity check before the counts mean anything.
    QCOMPARE(msgtest::sqlite3(restored, "pragma integrity_check"), QStringLiteral("ok"));
    QCOMPARE(msgtest::sqlite3(restored, "select count(*) from message"), QStringLiteral("18"));
    // The source is attached as s. Exactly one source guid is missing from the target, the orphan.
    QCOMPARE(msgtest::sqlite3(restored, QStringLiteral("attach '%1' as s; select count(*) from s.message where guid "
                                                       "not in (select guid from main.message)")
                                            .arg(sourceDb)),
             QStringLiteral("1")); // the orphan only
    // All three were set before the transfer, so this shows the transfer cleared them.
    QVERIFY(!target->device.loadedAt[_IOSDevice::FullBackupMade].isValid());
    QVERIFY(!target->device.loadedAt[_IOSDevice::BackupOpened].isValid());
    QVERIFY(!target->device.backup);
    // The source's own stamps stay.
    QVERIFY(source->device.loadedAt[_IOSDevice::BackupOpened].isValid());
}

// Transfers that end before anything reaches the target: the boxes shown, nothing restored, and
// the run's fresh backup (if any) never restored.
void TestMessagesTransfers::refusals_data()
{
    QTest::addColumn<QString>("udid");
    QTest::addColumn<QString>("type");
    // One entry per box after the chooser, in order; each is a QMessageBox::StandardButton stored
    // as int.
    QTest::addColumn<QList<int>>("answers"); // buttons for the boxes after the chooser
    // Prefixes checked against texts from index 1, since index 0 is the chooser.
    QTest::addColumn<QStringList>("shown");  // the start of each box's text
    QTest::addColumn<bool>("backedUp");
    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok;
    QTest::newRow("iOS 5 target") << "old"
                                  << "iPhone4,1" << QList<int>{ok}
                                  << QStringList{"Failed to recover. Only iOS 6 or above is supported."} << false;
    // An iPad target asks first; No ends the transfer.
    QTest::newRow("iPad asks, No") << "ipad"
                                   << "iPad4,1" << QList<int>{no}
                                   << QStringList{"You can recover iMessage only to an iPad/iPod. Want to continue?"}
                                   << false;
    QTest::newRow("restore notice, No") << "target"
                                        << "IPHONE7,2" << QList<int>{no} << QStringList{"Note:"} << false;
    // The name comes from addVirtual: "Virtual " plus the udid.
    QTest::newRow("virtual target") << "virtual"
                                    << "iPhone7,2" << QList<int>{ok}
                                    << QStringList{"Virtual virtual is a virtual device."} << false;
    // Both questions are answered; the device goes away while the notice is open.
    QTest::newRow("target unplugged after the questions")
        << "unplugged"
        << "iPhone7,2" << QList<int>{yes, ok} << QStringList{"Note:", "Unplugged is not connected any more."} << false;
    // Encryption is switched on after the settings check, so a fresh backup is made before the
    // refusal.
    QTest::newRow("encrypted fresh backup")
        << "encrypts"
        << "iPhone7,2" << QList<int>{yes, ok}
        << QStringList{"Note:", "Failed to transfer data to device. Your iTunes backup is encrypted."} << true;
}

void TestMessagesTransfers::refusals()
{
    QFETCH(QString, udid);
    QFETCH(QString, type);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, shown);
    QFETCH(bool, backedUp);
    _RootDeviceItemNode root;
    // The displayed name is the udid with its first letter upper-cased, for example "unplugged"
    // becomes "Unplugged", as the expected text needs.
    _IOSDeviceItemNode* target = udid == QLatin1String("virtual")
                                     ? addVirtual(root, udid)
                                     : addDevice(root, udid, udid.left(1).toUpper() + udid.mid(1), type);
    // Set so the check at the end can tell whether the run's backup cleared it.
    target->device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime::currentDateTime();
    std::unique_ptr<_LocalDbItemNode> local = localDb({QStringLiteral("--layout"), QStringLiteral("a")});
    QVERIFY(local);
    Boxes boxes;
    SMSMainForm page(local.get(), &root);
    // Tool calls made so far; only the calls after this count are examined.
    const QString calls = QString::number(m_devices->calls().size());

    boxes.chooseDevice(target->device.deviceName);
    for (int i = 0; i < answers.size(); ++i) {
        const auto button = QMessageBox::StandardButton(answers.at(i));
        if (udid == QLatin1String("encrypts") && i == 0) {
            // Encryption turned on after the settings check, while the restore notice is open.
            boxes.handlers << [this, button](QWidget* w) {
                // Writes the device's backup settings with WillEncrypt on, before the notice is
                // answered.
                QVERIFY(runPython({QStringLiteral("-c"),
                                   QStringLiteral("import plistlib,sys; plistlib.dump({'CloudBackupEnabled': False, "
                                                  "'WillEncrypt': True}, open(sys.argv[1], 'wb'))"),
                                   m_devices->folder(QStringLiteral("encrypts")) +
                                       QStringLiteral("/lockdown/com.apple.mobile.backup.plist")}));
                Boxes::click(w, button);
            };
        } else if (udid == QLatin1String("unplugged") && i == 0) {
            // Unplugged while the restore notice is open.
            boxes.handlers << [this, button](QWidget* w) {
                const QString from = m_devices->folder(QStringLiteral("unplugged"));
                // Renaming the folder to ".gone" next to it makes the device vanish; renamed back
                // at the end.
                QVERIFY(QDir().rename(from, QFileInfo(from).dir().filePath(QStringLiteral(".gone"))));
                // Waits long enough for the device list to see the loss before the notice is
                // answered.
                QTest::qWait(1000); // the stand-in looks four times a second
                Boxes::click(w, button);
            };
        } else {
            boxes.answer(button);
        }
    }
    // The tool bar's database-to-device transfer.
    QVERIFY(runSlot(boxes, [&page] { page.miToolbarDB2I(); }));
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    QVERIFY2(boxes.idsTexts.isEmpty(), qPrintable(boxes.idsTexts.join('|')));
    // One text per expected box, plus the chooser.
    QCOMPARE(boxes.texts.size(), shown.size() + 1);
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(boxes.texts.at(i + 1).startsWith(shown.at(i)), qPrintable(boxes.texts.at(i + 1)));
    // No restore ran; a backup only when the refusal came after it, and then the stamps are gone.
    const QStringList newCalls = m_devices->calls().mid(calls.toInt());
    // No run may restore anything.
    QCOMPARE(newCalls.filter(QStringLiteral("--restore")).size(), 0);
    // A backup only for the encrypted row, whose refusal comes after the fresh backup.
    QCOMPARE(newCalls.filter(QStringLiteral("--backup")).size(), backedUp ? 1 : 0);
    // The stamp is cleared exactly when a backup ran.
    QCOMPARE(target->device.loadedAt[_IOSDevice::FullBackupMade].isValid(), !backedUp);
    if (udid == QLatin1String("unplugged")) {
        const QString gone = QFileInfo(m_devices->folder(udid)).dir().filePath(QStringLiteral(".gone"));
        // Nothing was restored into the renamed folder.
        QVERIFY(!QFileInfo::exists(gone + QStringLiteral("/restored/tree")));
        // Renamed back so the device set is whole for the tests that follow.
        QVERIFY(QDir().rename(gone, m_devices->folder(udid)));
    }
}

// A cancel at the backup step and at the restore step (the tool waits three seconds before
// working): no result box, the device untouched; the stamps are gone either way.
void TestMessagesTransfers::cancelAtDeviceSteps_data()
{
    // 0 cancels the backup's progress form; 1 lets it finish and cancels the restore's.
    QTest::addColumn<int>("step"); // the tool's run cancelled: backup, restore
    QTest::newRow("backup") << 0;
    QTest::newRow("restore") << 1;
}

void TestMessagesTransfers::cancelAtDeviceSteps()
{
    QFETCH(int, step);
    _RootDeviceItemNode root;
    _IOSDeviceItemNode* target =
        addDevice(root, QStringLiteral("slow"), QStringLiteral("Slow iPhone"), QStringLiteral("iPhone7,2"));
    // Set so the test can check that a cancel still clears it.
    target->device.loadedAt[_IOSDevice::BackupOpened] = QDateTime::currentDateTime();
    std::unique_ptr<_LocalDbItemNode> local = localDb({QStringLiteral("--layout"), QStringLiteral("a")});
    QVERIFY(local);
    Boxes boxes;
    SMSMainForm page(local.get(), &root);
    // Picks which still-open progress form Boxes cancels.
    boxes.cancelSlow = step;
    boxes.chooseDevice(QStringLiteral("Slow iPhone"));
    boxes.answer(QMessageBox::Yes);
    // Transfer of the selected conversation from the database to the device.
    QVERIFY(runSlot(boxes, [&page] { page.miHandleDB2I(); }));
    // step + 1 progress forms were still open at 1.5 s, so the cancelled one was the last and no
    // step ran after it.
    QCOMPARE(boxes.slowSeen, step + 1);
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    // Only the chooser and the notice; no result box after a cancel.
    QCOMPARE(boxes.texts.size(), 2); // the chooser and the notice: no result
    QVERIFY(!QFileInfo::exists(m_devices->folder(QStringLiteral("slow")) + QStringLiteral("/restored/tree")));
    QVERIFY(!target->device.loadedAt[_IOSDevice::BackupOpened].isValid());
}

// 2Itunes: a plain backup takes the messages (its manifest, read by the generator's own reader,
// matches the stored sms.db's sha1sum); an encrypted one is refused, and one on a full disk fails,
// each with every file unchanged.
void TestMessagesTransfers::exportToItunesBackup_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("plain") << false << false;
    QTest::newRow("encrypted") << true << false;
    QTest::newRow("full disk") << false << true;
}

void TestMessagesTransfers::exportToItunesBackup()
{
    // encrypted gives a password-protected backup; fullDisk places the backup on a small disk
    // filled before export.
    QFETCH(bool, encrypted);
    QFETCH(bool, fullDisk);
    QString backup = makeBackup(QStringLiteral("itunes%1").arg(++m_serial), encrypted);
    QVERIFY(!backup.isEmpty());
    // Only set for the full-disk row; null otherwise.
    std::unique_ptr<SmallDisk> disk;
    const QString diskFolder = folder(QStringLiteral("disk%1").arg(m_serial));
    if (fullDisk) {
        disk = std::make_unique<SmallDisk>(diskFolder);
        // The row is skipped where the small disk could not be mounted.
        if (!disk->mounted)
            QSKIP("No private tmpfs here (needs root).");
        const QString moved = diskFolder + QStringLiteral("/backup");
        // cp -a copies the whole backup onto the small disk, and the export then works on the
        // copy.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), backup, moved}), 0);
        backup = moved;
    }
    // Taken before the export, so a failed export can be shown to change nothing.
    const QMap<QString, QByteArray> before = snapshot(backup);
    std::unique_ptr<_LocalDbItemNode> local = localDb(
        {QStringLiteral("--layout"), QStringLiteral("a"), QStringLiteral("--messages"), QStringLiteral("12")}, true);
    QVERIFY(local);
    _RootDeviceItemNode root;
    Boxes boxes;
    SMSMainForm page(local.get(), &root);
    boxes.chooseBackup(backup);
    boxes.answer(QMessageBox::Ok);
    // Filled after the handlers are queued and just before the slot, so the export itself meets
    // the full disk.
    if (disk)
        disk->fill();
    QVERIFY(runSlot(boxes, [&page] { page.miHandle2Itunes(); }));
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    QVERIFY2(boxes.idsTexts.isEmpty(), qPrintable(boxes.idsTexts.join('|')));
    if (disk) {
        // Removes the filler that fill() wrote, freeing the small disk again.
        QVERIFY(QFile::remove(diskFolder + QStringLiteral("/filler")));
        // The last box must carry the system's out-of-space text.
        QVERIFY2(boxes.texts.last().contains(QLatin1String("No space left on device")), qPrintable(boxes.texts.last()));
        QCOMPARE(snapshot(backup), before);
        return;
    }
    if (encrypted) {
        QCOMPARE(boxes.texts.last(), QStringLiteral("Failed to export SMS to iTunes backup because your current "
                                                    "iTunes backup is encrypted."));
        QCOMPARE(snapshot(backup), before);
        return;
    }
    // Eighteen in chats; the orphan is left out and not reported.
    QCOMPARE(boxes.texts.last(), QStringLiteral("Successfully exported 18 SMS."));
    // Where the exported sms.db sits in the backup.
    const QString db = backup + QLatin1Char('/') + kSmsId;
    QCOMPARE(msgtest::sqlite3(db, "pragma integrity_check"), QStringLiteral("ok"));
    QCOMPARE(msgtest::sqlite3(db, "select count(*) from message"), QStringLiteral("18"));
    // The 12 generated messages arrived; the other 6 come from layout a.
    QCOMPARE(msgtest::sqlite3(db, "select count(*) from message where guid like 'GEN-%'"), QStringLiteral("12"));
    QByteArray json;
    // backupgen's reader prints the manifest's records as a JSON array.
    QVERIFY(runPython({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                       QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")},
                      &json));
    QJsonObject record;
    // If several records have this fileId, the last one wins; none leaves record empty and the
    // checks fail.
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
        if (v.toObject().value(QStringLiteral("fileId")).toString() == kSmsId)
            record = v.toObject();
    // The manifest's hash of the file must equal the hash of the sms.db on disk.
    QCOMPARE(record.value(QStringLiteral("dataHash")).toString().toLatin1(), msgtest::sha1sum(db));
    // The size comes from JSON as a double and is compared in whole bytes.
    QCOMPARE(qint64(record.value(QStringLiteral("size")).toDouble()), QFileInfo(db).size());
}

// Two exports into one backup back to back (as a rule within one second): both succeed, the second
// adds nothing new, and the manifest still matches the stored sms.db.
void TestMessagesTransfers::twoExportsBackToBack()
{
    // A plain backup, so both exports can succeed.
    const QString backup = makeBackup(QStringLiteral("twice"), false);
    QVERIFY(!backup.isEmpty());
    std::unique_ptr<_LocalDbItemNode> local =
        localDb({QStringLiteral("--layout"), QStringLiteral("a"), QStringLiteral("--messages"), QStringLiteral("4")});
    QVERIFY(local);
    _RootDeviceItemNode root;
    Boxes boxes;
    SMSMainForm page(local.get(), &root);
    // Each round queues its own chooser and result handlers before running the slot.
    for (int i = 0; i < 2; ++i) {
        boxes.chooseBackup(backup);
        boxes.answer(QMessageBox::Ok);
        QVERIFY(runSlot(boxes, [&page] { page.miHandle2Itunes(); }));
    }
    QVERIFY2(boxes.unexpected.isEmpty(), qPrintable(boxes.unexpected.join('|')));
    // Both runs report the same 10.
    QCOMPARE(boxes.texts.filter(QStringLiteral("Successfully exported 10 SMS.")).size(), 2);
    const QString db = backup + QLatin1Char('/') + kSmsId;
    // Still 10 after two exports, so the second one added no rows.
    QCOMPARE(msgtest::sqlite3(db, "select count(*) from message"), QStringLiteral("10"));
    QByteArray json;
    QVERIFY(runPython({testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py"),
                       QStringLiteral("read-mbdb"), backup + QStringLiteral("/Manifest.mbdb")},
                      &json));
    // Every manifest record with this fileId is checked against the file as it stands after the
    // second export.
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
        if (v.toObject().value(QStringLiteral("fileId")).toString() == kSmsId)
            QCOMPARE(v.toObject().value(QStringLiteral("dataHash")).toString().toLatin1(), msgtest::sha1sum(db));
}

// Creates the widget application and runs the private slots in order, each data row separately.
QTEST_MAIN(TestMessagesTransfers)
#include "tst_messagestransfers.moc"
