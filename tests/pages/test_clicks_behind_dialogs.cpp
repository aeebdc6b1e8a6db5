// Page commands run through the main window as a user runs them, with a click on another node of
// the tree queued right behind the button that closes the command's dialog, so both arrive in the
// same pass of the event loop (as a double-click on OK over the tree, or a click made while the
// window was briefly busy, delivers them). The switch then comes while the command still waits in
// its dialog. For every kind of dialog a page command opens: the program lives on, what the user
// confirmed is done and stored (sqlite3, the files written), the clicked node's page is shown, the
// page that ran the command goes once the command has returned, and the tree's counts equal
// sqlite3's and the pages' totals.
#include "ContactEditor.h"
#include "EditContactForm.h"
#include "IOSDeviceInfoForm.h"
#include "LocalDbDescForm.h"
#include "PagesRegistry.h"
#include "QueuedClickWindow.h"
#include "QueuedClicks.h"
#include "TestEnvironment.h"

#include <QFileDialog>
#include <QLabel>
#include <QPrintPreviewDialog>

using namespace importfixture;

class TestClicksBehindDialogs : public QObject
{
    Q_OBJECT

public:
    enum Source { Database, Device };
    // Where the queued click goes: the database's summary, the sample device's information page,
    // or a category of the database.
    enum Target { DatabaseNode, DeviceNode, DatabaseContacts, DatabaseCalendar };

private:
    struct Case
    {
        const char* name;
        Source source;
        int category;
        QString selectIn; // the list whose first row is selected before the command; empty for none
        QString command;  // a tool-bar button's text, or "menu:" and a context-menu entry of the selection
        Target target;
        std::function<bool(QWidget*)> isDialog;
        // Fills in the dialog, given the test's scratch folder; the button to press, or null.
        std::function<QWidget*(QWidget*, const QString&)> answer;
        // Counted before the command, compared after it.
        std::function<QString(TestClicksBehindDialogs&)> before;
        std::function<void(TestClicksBehindDialogs&, const QString& before, const QStringList& boxes)> check;
    };

    static QList<Case> cases();

    QueuedClickWindow m_window;
    QString m_scratch;  // the row's own folder for the files it writes
    QString m_selected; // the text of the row selected before the command
    int m_row = 0;

    MainWindow* window() const { return m_window.window(); }
    _LocalDbItemNode* database() const { return m_window.database(); }
    QString store(const char* name) const { return m_window.store(name); }
    static AbsTreeItemModel::_ItemNode* child(AbsTreeItemModel::_ItemNode* parent, int type)
    {
        return QueuedClickWindow::child(parent, type);
    }

    AbsTreeItemModel::_ItemNode* targetNode(Target target) const
    {
        switch (target) {
        case DatabaseNode:
            return database();
        case DeviceNode:
            return m_window.sample().sampleDevice();
        case DatabaseContacts:
            return child(database(), NODE_CONTACTS);
        case DatabaseCalendar:
            return child(database(), NODE_CALENDAR);
        }
        return nullptr;
    }

    // The page shown for the clicked node, and its totals against the tree's.
    void compareShownPage(Target target)
    {
        AbsMainForm* page = window()->currentPage();
        QCOMPARE(window()->model()->nodeOf(window()->tree()->currentIndex()), targetNode(target));
        switch (target) {
        case DeviceNode:
            QVERIFY(qobject_cast<IOSDeviceInfoForm*>(page));
            break;
        case DatabaseNode: {
            QVERIFY(qobject_cast<LocalDbDescForm*>(page));
            const std::pair<const char*, _LocalDbItemNode::Count> labels[] = {
                {"lbSms", _LocalDbItemNode::Messages},
                {"lbContacts", _LocalDbItemNode::Contacts},
                {"lbCalendar", _LocalDbItemNode::CalendarEvents},
                {"lbNotes", _LocalDbItemNode::Notes},
                {"lbCalls", _LocalDbItemNode::Calls},
                {"lbPlaylists", _LocalDbItemNode::Playlists},
                {"lbBookmarks", _LocalDbItemNode::Bookmarks},
            };
            for (const auto& [name, count] : labels)
                QCOMPARE(page->findChild<QLabel*>(QLatin1String(name))->text().toLongLong(), database()->counts[count]);
            break;
        }
        case DatabaseContacts:
        case DatabaseCalendar: {
            const auto* label = page->findChild<QLabel*>(QStringLiteral("lbCount"));
            QVERIFY(label);
            QCOMPARE(trailingNumber(label->text()), trailingNumber(targetNode(target)->text));
            break;
        }
        }
    }

private slots:
    void initTestCase();
    void clickBehindDialog_data();
    void clickBehindDialog();
    void targetRemovedBehindDialog();
    void deviceRemovedBehindDialog();
};

void TestClicksBehindDialogs::initTestCase()
{
    pages::registerPages();
    qunsetenv("DORVANQUILL_WEB_HOST");
    const QString error = m_window.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    compareTreeWithStores(database());
}

QList<TestClicksBehindDialogs::Case> TestClicksBehindDialogs::cases()
{
    // How each kind of dialog is answered.
    const auto editor = [](const QString& first, const QString& last) {
        return [first, last](QWidget* w, const QString&) { return fillEditor(w, first, last); };
    };
    // A save or open dialog, NAME in the row's folder; or, without a name, a folder dialog on it.
    const auto fileDialog = [](const QString& name) {
        return [name](QWidget* w, const QString& scratch) {
            return fillFileDialog(w, name.isEmpty() ? scratch : scratch + QLatin1Char('/') + name);
        };
    };
    const auto databaseChooser = [](const QString& name) {
        return [name](QWidget* w, const QString&) { return chooseDatabase(w, name); };
    };
    const auto deviceChooser = [](QWidget* w, const QString&) {
        return chooseDevice(w, SampleDeviceWindow::sampleName());
    };
    const auto backupChooser = [](QWidget* w, const QString&) {
        return chooseBackup(w, QueuedClickWindow::otherBackupName());
    };
    const auto closePreview = [](QWidget* w, const QString&) -> QWidget* {
        postKey(w, Qt::Key_Escape);
        return nullptr;
    };
    const auto yes = [](QWidget* w, const QString&) -> QWidget* {
        return qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes);
    };
    const auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    const auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    const auto isNamed = [](const char* name) {
        return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
    };

    // What is counted before the command and checked after it.
    using T = TestClicksBehindDialogs;
    const auto nothing = [](T&) { return QString(); };
    // Contacts of the database whose name row has these first and last names.
    const auto contactsNamed = [](const QString& first, const QString& last) {
        return [first, last](T& t) {
            return sqlite(t.store("contacts.db"),
                          QStringLiteral("select count(*) from data where type = 1 and data2 = '%1' and data3 = '%2'")
                              .arg(first, last));
        };
    };
    const auto oneNamed = [contactsNamed](const QString& first, const QString& last) {
        return [count = contactsNamed(first, last)](T& t, const QString& before, const QStringList&) {
            QCOMPARE(before, QStringLiteral("0"));
            QCOMPARE(count(t), QStringLiteral("1"));
        };
    };
    const auto count = [](const char* store, const QString& sql) {
        return [store, sql](T& t) { return sqlite(t.store(store), sql); };
    };
    const auto grew = [](std::function<QString(T&)> counted) {
        return [counted](T& t, const QString& before, const QStringList&) {
            QVERIFY2(counted(t).toLongLong() > before.toLongLong(), qPrintable(counted(t) + " after " + before));
        };
    };
    // A file (or folder) of the row's folder whose name starts with NAME, holding TEXT.
    const auto wrote = [](const QString& name, const QString& text) {
        return [name, text](T& t, const QString&, const QStringList&) {
            const QStringList found = QDir(t.m_scratch).entryList({name + QLatin1Char('*')}, QDir::Files);
            QVERIFY2(found.size() == 1, qPrintable(name));
            const QString content = readAll(QDir(t.m_scratch).filePath(found.first()));
            QVERIFY2(content.contains(text), qPrintable(content.left(200)));
        };
    };
    const auto anyFile = [](T& t, const QString&, const QStringList&) { QVERIFY(!filesUnder(t.m_scratch).isEmpty()); };
    const auto noBox = [](T&, const QString&, const QStringList& boxes) { QCOMPARE(boxes, QStringList()); };
    const auto selectedName = [](T& t) { return t.m_selected; };
    // The sync sessions in which the sample device took notes.
    const std::function<QString(T&)> notesSent = [](T& t) {
        return QString::number(testenv::journalCount(t.m_window.sample().devicePath(QStringLiteral("sample")),
                                                     QStringLiteral("com.apple.Notes changes: ")));
    };

    // A phone's 2.1 card: a family name in quoted-printable whose escape a soft line break splits
    // ("Вера"), and a blank number and address beside a filled number.
    const QByteArray vcard("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                           "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=92=D0=B5=D1=80=\r\n=D0=B0;Ivy;;;\r\n"
                           "TEL;CELL:+1 555 0177\r\nTEL;HOME:\r\nEMAIL;INTERNET:\r\nEND:VCARD\r\n");
    const QString vera = QString::fromUtf8("\u0412\u0435\u0440\u0430");
    const QString selectedAsSql = QStringLiteral("select count(*) from contact where full_name = '%1'");

    return {
        {"Add Contact, the editor's Apply", Database, NODE_CONTACTS, QString(), QStringLiteral("Add Contact"),
         DatabaseNode, isNamed("EditContactForm"), editor(QStringLiteral("Quentin"), QStringLiteral("Queued")),
         contactsNamed(QStringLiteral("Quentin"), QStringLiteral("Queued")),
         oneNamed(QStringLiteral("Quentin"), QStringLiteral("Queued"))},
        {"Edit Contact from the context menu, the editor's Apply", Database, NODE_CONTACTS,
         QStringLiteral("treeContacts"), QStringLiteral("menu:Edit Contact"), DeviceNode, isNamed("EditContactForm"),
         editor(QStringLiteral("Edna"), QStringLiteral("Edited")),
         contactsNamed(QStringLiteral("Edna"), QStringLiteral("Edited")),
         oneNamed(QStringLiteral("Edna"), QStringLiteral("Edited"))},
        {"Import Contacts from file, the open dialog", Database, NODE_CONTACTS, QString(),
         QStringLiteral("Import Contacts from file"), DatabaseContacts, isFileDialog,
         fileDialog(QStringLiteral("in.vcf")),
         [vcard, vera, contactsNamed](T& t) {
             QFile file(t.m_scratch + QStringLiteral("/in.vcf"));
             if (!file.open(QIODevice::WriteOnly) || file.write(vcard) != vcard.size())
                 return QStringLiteral("unwritten");
             return contactsNamed(QStringLiteral("Ivy"), vera)(t);
         },
         [vera, one = oneNamed(QStringLiteral("Ivy"), vera)](T& t, const QString& before, const QStringList& boxes) {
             one(t, before, boxes);
             // The blank values stored nothing: one number, no e-mail address.
             QCOMPARE(sqlite(t.store("contacts.db"),
                             QStringLiteral("select group_concat(type || ':' || data1) from data where contact_id = "
                                            "(select contact_id from data where type = 1 and data2 = 'Ivy') "
                                            "and type in (3, 4)")),
                      QStringLiteral("3:+1 555 0177"));
         }},
        {"Extract Contacts, the save dialog", Database, NODE_CONTACTS, QStringLiteral("treeContacts"),
         QStringLiteral("Extract Contacts"), DeviceNode, isFileDialog, fileDialog(QStringLiteral("contacts")), nothing,
         wrote(QStringLiteral("contacts.vcf"), QStringLiteral("END:VCARD"))},
        {"Transfer Contacts from Database to iPhone, the device chooser", Database, NODE_CONTACTS,
         QStringLiteral("treeContacts"), QStringLiteral("Transfer Contacts from Database to iPhone"), DatabaseNode,
         isNamed("DataSourceSelForm"), deviceChooser, selectedName,
         [selectedAsSql](T& t, const QString& name, const QStringList&) {
             const QString cache = static_cast<_IOSDeviceItemNode*>(t.m_window.sample().sampleDevice())
                                       ->device.cacheDir()
                                       .absoluteFilePath(QStringLiteral("contacts.db"));
             QCOMPARE(sqlite(cache, selectedAsSql.arg(name)), QStringLiteral("1"));
         }},
        {"Delete Contacts, the confirm box", Database, NODE_CONTACTS, QStringLiteral("treeContacts"),
         QStringLiteral("Delete Contacts"), DatabaseNode, isBox, yes, selectedName,
         [selectedAsSql](T& t, const QString& name, const QStringList&) {
             QCOMPARE(sqlite(t.store("contacts.db"), selectedAsSql.arg(name)), QStringLiteral("0"));
         }},
        {"Print Messages, the print preview closed", Database, NODE_SMS, QString(), QStringLiteral("Print Messages"),
         DeviceNode, [](QWidget* w) { return qobject_cast<QPrintPreviewDialog*>(w) != nullptr; }, closePreview, nothing,
         noBox},
        {"Export Messages to file, the save dialog", Database, NODE_SMS, QString(),
         QStringLiteral("Export Messages to file"), DatabaseNode, isFileDialog, fileDialog(QStringLiteral("messages")),
         nothing, wrote(QStringLiteral("messages"), QString())},
        {"Export SMS to iTunes Backup from the context menu, the backup chooser", Database, NODE_SMS,
         QStringLiteral("listHandle"), QStringLiteral("menu:Export SMS to iTunes Backup"), DatabaseNode,
         isNamed("LoadItunesBackupDlg"), backupChooser,
         [](T& t) { return sqlite(t.m_window.otherBackupSms(), QStringLiteral("select count(*) from message")); },
         [](T& t, const QString& before, const QStringList&) {
             QVERIFY(sqlite(t.m_window.otherBackupSms(), QStringLiteral("select count(*) from message")).toLongLong() >
                     before.toLongLong());
         }},
        {"Transfer Notes from Database to iPhone, the device chooser", Database, NODE_NOTES, QString(),
         QStringLiteral("Transfer Notes from Database to iPhone"), DeviceNode, isNamed("DataSourceSelForm"),
         deviceChooser, notesSent, grew(notesSent)},
        {"Extract Calendar events, the save dialog", Database, NODE_CALENDAR, QString(),
         QStringLiteral("Extract Calendar events"), DatabaseNode, isFileDialog, fileDialog(QStringLiteral("calendar")),
         nothing, wrote(QStringLiteral("calendar"), QStringLiteral("BEGIN:VCALENDAR"))},
        {"Extract Call history, the save dialog", Database, NODE_CALL_HISTORY, QString(),
         QStringLiteral("Extract Call history"), DeviceNode, isFileDialog, fileDialog(QStringLiteral("calls")), nothing,
         wrote(QStringLiteral("calls"), QString())},
        {"Extract Notes, the save dialog", Database, NODE_NOTES, QString(), QStringLiteral("Extract Notes"),
         DatabaseNode, isFileDialog, fileDialog(QStringLiteral("notes")), nothing,
         [](T& t, const QString&, const QStringList&) {
             // One file per note, in the folder the answer named.
             QVERIFY(!filesUnder(t.m_scratch + QStringLiteral("/notes")).isEmpty());
         }},
        {"Extract Bookmarks, the save dialog", Database, NODE_BOOKMARKS, QString(), QStringLiteral("Extract Bookmarks"),
         DeviceNode, isFileDialog, fileDialog(QStringLiteral("bookmarks")), nothing,
         wrote(QStringLiteral("bookmarks"), QString())},
        {"Backup Contacts of the device into a new database, the database chooser", Device, NODE_CONTACTS, QString(),
         QStringLiteral("Backup Contacts"), DatabaseNode, isNamed("LocalDbSelForm"),
         databaseChooser(QStringLiteral("Queued contacts")), nothing,
         [](T& t, const QString&, const QStringList&) {
             auto* node =
                 static_cast<_LocalDbItemNode*>(t.m_window.sample().sourceNamed(QStringLiteral("Queued contacts")));
             QVERIFY(node);
             const QString stored = sqlite(node->folder.absoluteFilePath(QStringLiteral("contacts.db")),
                                           QStringLiteral("select count(*) from contact"));
             QVERIFY(stored.toLongLong() > 0);
             QCOMPARE(node->counts[_LocalDbItemNode::Contacts], stored.toLongLong());
         }},
        {"Backup Calendar events of the device into the database shown, the database chooser", Device, NODE_CALENDAR,
         QString(), QStringLiteral("Backup Calendar events"), DatabaseCalendar, isNamed("LocalDbSelForm"),
         databaseChooser(QueuedClickWindow::databaseName()),
         count("calendars.db", QStringLiteral("select count(*) from events")),
         grew(count("calendars.db", QStringLiteral("select count(*) from events")))},
        {"Extract Voicemail of the device, the folder dialog", Device, NODE_VOICEMAIL, QString(),
         QStringLiteral("Extract Voicemail"), DatabaseNode, isFileDialog, fileDialog(QString()), nothing, anyFile},
    };
}

void TestClicksBehindDialogs::clickBehindDialog_data()
{
    QTest::addColumn<int>("index");
    const QList<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).name) << i;
}

void TestClicksBehindDialogs::clickBehindDialog()
{
    QFETCH(int, index);
    const Case c = cases().at(index);
    m_scratch = m_window.scratch(QStringLiteral("row%1").arg(++m_row));
    QVERIFY(QDir().mkpath(m_scratch));

    AbsTreeItemModel::_ItemNode* source =
        c.source == Database ? static_cast<AbsTreeItemModel::_ItemNode*>(database()) : m_window.sample().sampleDevice();
    QPointer<AbsMainForm> page = m_window.open(source, c.category);
    QVERIFY(page);
    const quint64 generation = window()->pageGeneration();
    if (!c.selectIn.isEmpty()) {
        auto* view = page->findChild<QAbstractItemView*>(c.selectIn);
        QVERIFY(view);
        QTRY_VERIFY(view->viewport()->height() > 0);
        const QModelIndex first = view->model()->index(0, 0);
        QVERIFY(first.isValid());
        QVERIFY(QueuedClickWindow::clickRow(view, first));
        m_selected = first.data().toString();
    }
    const QString before = c.before(*this);

    // The target row in sight, so the queued click lands on it.
    AbsTreeItemModel::_ItemNode* target = targetNode(c.target);
    QVERIFY(target);
    MyTreeView* tree = window()->tree();
    const QModelIndex targetIndex = window()->model()->indexOfNode(target);
    tree->scrollTo(targetIndex);

    QueuedClickDriver driver;
    driver.isDialog = c.isDialog;
    driver.answer = [&c, this](QWidget* w) { return c.answer(w, m_scratch); };
    driver.behind = [viewport = tree->viewport(), at = tree->visualRect(targetIndex).center()] {
        postClick(viewport, at);
    };
    QVERIFY2(m_window.runCommand(c.command, page->findChild<QAbstractItemView*>(c.selectIn), driver),
             qPrintable(c.command));
    // The command has returned. The switch came while it was still on the stack, but behind a box,
    // which holds it back until the command has returned.
    QVERIFY(driver.answered);
    if (!driver.answeredBox)
        QVERIFY(window()->pageGeneration() > generation);
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(", "))));
    QVERIFY(settleWindow(*window()));
    QTRY_VERIFY(page.isNull());
    QVERIFY(window()->pageGeneration() > generation);

    c.check(*this, before, driver.boxes);
    if (QTest::currentTestFailed())
        return;
    compareTreeWithStores(database());
    compareShownPage(c.target);
}

// The device chosen as the target of a transfer goes away right behind the device chooser's OK, as
// the device library announces it: its node leaves the tree, while the transfer still reads the
// node's device record and sends the notes; the page that runs it stays.
void TestClicksBehindDialogs::targetRemovedBehindDialog()
{
    const QString name = QStringLiteral("Target iPhone");
    QString error;
    QVERIFY2(
        m_window.sample().addDevice(QStringLiteral("target"), name, {"--name", name, "--udid", "target-udid"}, &error),
        qPrintable(error));
    auto* target = static_cast<_IOSDeviceItemNode*>(m_window.sample().sourceNamed(name));
    QVERIFY(target);
    const QString journal = m_window.sample().devicePath(QStringLiteral("target"));
    const QString sent = QStringLiteral("com.apple.Notes changes: ");
    const int before = testenv::journalCount(journal, sent);
    QPointer<AbsMainForm> page = m_window.open(database(), NODE_NOTES);
    QVERIFY(page);

    QueuedClickDriver driver;
    driver.isDialog = [](QWidget* w) { return w->objectName() == QLatin1String("DataSourceSelForm"); };
    driver.answer = [&name](QWidget* w) { return chooseDevice(w, name); };
    driver.behind = m_window.removal(target);
    QVERIFY(m_window.clickToolbar(QStringLiteral("Transfer Notes from Database to iPhone")));
    QVERIFY(driver.answered);
    QVERIFY(!m_window.sample().sourceNamed(name)); // gone while the transfer ran
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(", "))));
    QVERIFY(settleWindow(*window()));
    QCOMPARE(testenv::journalCount(journal, sent), before + 1);
    QCOMPARE(window()->currentPage(), page.data());
}

// The device whose page runs Backup Contacts goes away right behind the database chooser's OK, as
// the device library announces it (a queued call): its node leaves the tree and the start page
// shows at once, while the backup still reads the node's device record and finishes. Last: the
// sample device does not come back.
void TestClicksBehindDialogs::deviceRemovedBehindDialog()
{
    auto* device = static_cast<_IOSDeviceItemNode*>(m_window.sample().sampleDevice());
    QVERIFY(device);
    QPointer<AbsMainForm> page = m_window.open(device, NODE_CONTACTS);
    QVERIFY(page);
    const qint64 shown = trailingNumber(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text());
    QVERIFY(shown > 0);
    const QString name = QStringLiteral("Unplugged contacts");

    QueuedClickDriver driver;
    driver.isDialog = [](QWidget* w) { return w->objectName() == QLatin1String("LocalDbSelForm"); };
    driver.answer = [&name](QWidget* w) { return chooseDatabase(w, name); };
    driver.behind = m_window.removal(device);
    QVERIFY(m_window.clickToolbar(QStringLiteral("Backup Contacts")));
    QVERIFY(driver.answered);
    QVERIFY(!m_window.sample().sampleDevice()); // gone while the backup ran
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(", "))));
    QVERIFY(settleWindow(*window()));
    QTRY_VERIFY(page.isNull());
    QVERIFY(window()->currentPage()->inherits("GetStartForm"));
    auto* stored = static_cast<_LocalDbItemNode*>(m_window.sample().sourceNamed(name));
    QVERIFY(stored);
    QCOMPARE(sqlite(stored->folder.absoluteFilePath(QStringLiteral("contacts.db")),
                    QStringLiteral("select count(*) from contact"))
                 .toLongLong(),
             shown);
    QCOMPARE(stored->counts[_LocalDbItemNode::Contacts], shown);
}

QTEST_MAIN(TestClicksBehindDialogs)
#include "test_clicks_behind_dialogs.moc"
