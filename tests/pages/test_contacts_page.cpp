/*
 * Drives the contacts page end to end under QtTest, against stores filled through the backup
 * worker, a virtual device folder, a local database and simulated devices made by helper scripts.
 * The slots check what lists, cards, menus, exports, imports, transfers, edits and deletes leave
 * behind, in sqlite stores and in the device record plists. Modal dialogs are answered in one of
 * two ways: by ModalDriver queues set up before the action that raises them, or by BoxRecorder,
 * which polls for whatever modal window comes up. All slots share one MainWindow and one folder of
 * simulated devices made in initTestCase, so device state such as the contacts load stamp carries
 * from slot to slot, and several slots choose which dialogs to expect from that stamp. Python with
 * plistlib, vobject and csv, and the sqlite, cmp, sha1sum, pdfinfo and sh tools read the written
 * files back.
 */
#include "BackupContactsThread.h"
#include "BackupManifest.h"
#include "ContactDisplayer.h"
#include "ContactEditor.h"
#include "ContactPageUtil.h"
#include "ContactsMainForm.h"
#include "DataFolders.h"
#include "EditContactForm.h"
#include "EntityType.h"
#include "FileDialogs.h"
#include "GenericEntitiesEditor.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "MainWindow.h"
#include "MobileDeviceLibraries.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "ProgressForm.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "Translator.h"
#include "WindowSettle.h"
#include "WorkerRun.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace contactpage;

namespace {
// The udid handed to the sample device maker in initTestCase; no other code here reads it.
const QString kSampleUdid = QStringLiteral("5a5a5a5a");

// Makes a 96 by 96 PNG filled with one colour and a white disc of radius 20 centred at (48, 38).
// For any colour but white the picture holds two colours, so isOneColour on a shown pixmap tells
// this portrait from a flat placeholder.
QByteArray portrait(QColor colour)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(48, 38), 20, 20);
    // Ends painting so no active painter still holds the image when it is saved to the buffer.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the stored bytes can later be compared exactly, by hex in sqlite or by
    // SHA-1 in python.
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one data row keyed by the store's generic column names (data1, data2 and so on), in the
// order the pairs are given.
pim::_Entity row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    pim::_Entity entity;
    for (const auto& [column, value] : values)
        entity.values.insert(QString::fromLatin1(column), value);
    return entity;
}

// Builds an unsaved contact (id 0, empty source id) whose full name is given, a space, then
// family. It carries a name row, one phone row of type 2 and, only when photo bytes are passed, a
// photo row in data15.
pim::_Contact person(const QString& given, const QString& family, const QString& phone, const QByteArray& photo = {})
{
    pim::_Contact contact(0, QString(), given + QLatin1Char(' ') + family);
    contact.entities[pim::ENTITY_NAME] << row({{"data1", contact.fullName}, {"data2", given}, {"data3", family}});
    contact.entities[pim::ENTITY_PHONE] << row({{"data1", phone}, {"data2", 2}});
    if (!photo.isEmpty())
        contact.entities[pim::ENTITY_PHOTO] << row({{"data15", photo}});
    return contact;
}

// The two contacts that initTestCase and LocalPage put into their stores: the first with a
// blue-grey portrait, the second without a photo. Sorted by full name the pictured one comes
// first, which the sources slot relies on.
QList<pim::_Contact> people()
{
    return {person(QStringLiteral("Ada"), QStringLiteral("Byron"), QStringLiteral("+44 20 7946 0001"),
                   portrait(QColor(70, 130, 180))),
            person(QStringLiteral("Bo"), QStringLiteral("Chan"), QStringLiteral("+852 5555 0101"))};
}

// Answers the boxes of a worker run whatever their timing: a fast worker's final box may come
// before its progress dialog was ever seen. Clicks Ok (or Yes) in every message box, records its
// text, leaves progress dialogs alone and hands every other dialog to the handler.
class BoxRecorder : public QObject
{
public:
    // The 5 ms timer starts at construction, so a recorder must exist before the action that
    // raises the boxes. It only fires while an event loop spins, such as a modal exec or the wait
    // inside a worker run.
    explicit BoxRecorder(std::function<void(QWidget*)> other = {}) : m_other(std::move(other))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }
    // Texts of the message boxes in the order they were answered; tests count them to tell a lone
    // success box from an extra warning or error box.
    QStringList texts;

private:
    void poll()
    {
        // Looks only at the current top modal widget. One already handled is skipped, so a dialog
        // that stays active over many ticks is answered once.
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        m_seen << w;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            texts << box->text();
            // Ok is preferred; a box with no Ok button gets Yes, as the delete confirmations
            // offer.
            QAbstractButton* button = box->button(QMessageBox::Ok);
            (button ? button : box->button(QMessageBox::Yes))->click();
        } else if (!qobject_cast<ProgressForm*>(w) && m_other) {
            m_other(w);
        }
    }
    QTimer m_timer;
    // Guarded pointers: an entry turns null when its dialog is destroyed, so a new dialog that
    // happens to reuse the old address is not taken for one already seen.
    QList<QPointer<QWidget>> m_seen;
    std::function<void(QWidget*)> m_other;
};

// Saves the contacts into a store file through the backup worker, as a backup would.
bool fillStore(const QString& file, const QList<pim::_Contact>& contacts)
{
    // The store is written through the same worker and combine rule a backup uses, so the file has
    // the layout the pages read.
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    // Made before the worker runs, so the worker's final message box is answered even if the
    // progress dialog is never seen.
    BoxRecorder boxes;
    ProgressForm dialog{QString()};
    BackupContactsThread worker(&store, contacts, &dialog);
    const bool ok = runWorker(dialog, worker);
    // Closed before returning, so sqlite and the pages that open the file afterwards read it
    // complete.
    store.close();
    // Success needs the worker to report ok and exactly one box, its final message; an extra
    // warning or error box makes the result false.
    return ok && boxes.texts.size() == 1;
}

bool isOneColour(const QPixmap& pixmap)
{
    // Compares every pixel with the top-left one. A flat placeholder passes and a portrait()
    // picture fails; an empty pixmap also passes, as the loops do not run.
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

QLabel* photoLabel(QWidget* card)
{
    // The photo label is found by its accessible name, not its object name; null when the card has
    // none.
    for (QLabel* label : card->findChildren<QLabel*>())
        if (label->accessibleName() == QLatin1String("imgPhoto"))
            return label;
    return nullptr;
}

// The texts the card shows, top to bottom, the photo left out.
QStringList cardTexts(ContactDisplayer* card)
{
    QStringList texts;
    // Searches the card's content widget recursively and keeps every label except the photo, in
    // the order findChildren returns them.
    for (QLabel* label : card->widget()->findChildren<QLabel*>())
        if (label->accessibleName() != QLatin1String("imgPhoto"))
            texts << label->text();
    return texts;
}
} // namespace

// QtTest runs the slots in declaration order against one shared window. Later slots rely on what
// earlier ones leave: the sample device's contacts loaded and cached, the "Saved" database, and,
// once made, the second simulated device.
class TestContactsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sources_data();
    void sources();
    void deviceLoadsOncePerConnection();
    void card_data();
    void card();
    void photoSave_data();
    void photoSave();
    void search_data();
    void search();
    void screenshot();
    void menus_data();
    void menus();
    void toolbarDelete_data();
    void toolbarDelete();
    void exportFormats_data();
    void exportFormats();
    void import_data();
    void import();
    void backupProposesSafeName();
    void printOpensPreview();
    void deviceEditAndDelete();
    void deviceEditRefused_data();
    void deviceEditRefused();
    void threeDeletesInOneSession();
    void failedLoadShowsCacheAndLoadsAgain();
    void cancelledLoadKeepsCache();
    void menuStatesByDeviceCount_data();
    void menuStatesByDeviceCount();
    void intoSecondDevice_data();
    void intoSecondDevice();
    void transferToVirtualDeviceRefused_data();
    void transferToVirtualDeviceRefused();
    void portraitsKeptByCommands_data();
    void portraitsKeptByCommands();
    void backupImportedThroughWindow_data();
    void backupImportedThroughWindow();
    void longValuesReadWhole();

private:
    // Returns the contacts category node under a source, after selecting the source so a local
    // database builds its categories; null when there is none.
    AbsTreeItemModel::_ItemNode* contactsNode(AbsTreeItemModel::_ItemNode* source);
    // Selects the contacts node, waits for the dialogs queued on the driver, then returns the
    // window's current page if it is a contacts page, else null.
    ContactsMainForm* open(AbsTreeItemModel::_ItemNode* source, ModalDriver& driver);
    // Looks for a direct child of the device root, then of the local database root, whose text
    // equals the name; the first match wins.
    AbsTreeItemModel::_ItemNode* sourceNamed(const QString& name);
    ContactsMainForm* openDevicePage(_IOSDeviceItemNode* node);
    ContactsMainForm* openAnyPage(AbsTreeItemModel::_ItemNode* node);
    _IOSDeviceItemNode* secondDevice();
    // Path of one simulated device's folder inside m_devices, such as ".../sample" or
    // ".../second".
    QString deviceFolder(const QString& folder) const { return m_devices.path() + QLatin1Char('/') + folder; }

    // Folder that holds the simulated devices. Its path is exported in HC_SIMULATED_DEVICES, and
    // the folder is removed when the test object goes away.
    QTemporaryDir m_devices;
    // Owned here and reset in cleanupTestCase, so the window is destroyed while the application
    // object still exists.
    std::unique_ptr<MainWindow> m_window;
};

void TestContactsPage::initTestCase()
{
    // Static so it outlives this slot, since installTranslator keeps only a pointer to it.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    pages::registerContactsPage();
    // Exported before the main window is created at the end of this slot.
    qputenv("HC_SIMULATED_DEVICES", m_devices.path().toUtf8());

    // A virtual device whose contacts live in its own folder, and a local database.
    const QDir virtualDir(dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1")));
    // The virtual device is a folder under the data directory with an identity file and its own
    // contacts store.
    QVERIFY(QDir().mkpath(virtualDir.path()));
    QFile dev(virtualDir.filePath(QStringLiteral("dev.txt")));
    QVERIFY(dev.open(QIODevice::WriteOnly));
    // The identity line gives the uid and the display name that the source list shows and
    // sourceNamed matches ("Bench phone").
    dev.write("uid=virtual-1;displayName=Bench phone");
    dev.close();
    QVERIFY(fillStore(virtualDir.filePath(QStringLiteral("contacts.db")), people()));
    // A local database named "Saved" holding the same two people; later slots open it by that
    // name.
    const QDir db(localDatabasesDir().absoluteFilePath(QStringLiteral("Saved")));
    QVERIFY(QDir().mkpath(db.path()));
    QVERIFY(fillStore(db.filePath(QStringLiteral("contacts.db")), people()));

    QString error;
    // The device libraries must be loaded before the window starts watching for devices; on
    // failure the error text is shown in the test log.
    QVERIFY2(mobiledevice_load_libraries(error), qPrintable(error));
    m_window = std::make_unique<MainWindow>();
    m_window->resize(1100, 700);
    m_window->show();

    // The sample device, as the run command makes it.
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    // Starts the sample device in its own folder under m_devices, named "sample", with the fixed
    // udid.
    QVERIFY2(testenv::makeRunSampleDevice(m_devices.path(), QStringLiteral("sample"),
                                          {QStringLiteral("--udid"), kSampleUdid}, &error),
             qPrintable(error));
    QVERIFY(driver.waitAnswered(30000));
    // Any dialog the driver could not match with an answer is reported here with its description.
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // Polls until the window lists the sample device, which may appear after the driver's wait has
    // returned.
    QTRY_VERIFY(sourceNamed(QStringLiteral("Sample iPhone")));
}

void TestContactsPage::cleanupTestCase()
{
    m_window.reset();
}

AbsTreeItemModel::_ItemNode* TestContactsPage::sourceNamed(const QString& name)
{
    // The initializer list needs one element type, so the device root is cast to the base node
    // type to sit beside the local database root.
    for (auto* root :
         {static_cast<AbsTreeItemModel::_ItemNode*>(m_window->model()->rootDevice()), m_window->model()->rootLocalDb()})
        for (auto* node : root->children)
            if (node->text == name)
                return node;
    return nullptr;
}

AbsTreeItemModel::_ItemNode* TestContactsPage::contactsNode(AbsTreeItemModel::_ItemNode* source)
{
    // Lets pending layout and model work finish before the tree is touched.
    settleWindow(*m_window);
    // A local database gets its categories when first shown.
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(source));
    // A second settle lets the categories appear under the source just selected.
    settleWindow(*m_window);
    // Only direct children are searched, so a source whose categories have not been built gives
    // null.
    for (auto* child : source->children)
        if (child->type == NODE_CONTACTS)
            return child;
    return nullptr;
}

ContactsMainForm* TestContactsPage::open(AbsTreeItemModel::_ItemNode* source, ModalDriver& driver)
{
    AbsTreeItemModel::_ItemNode* node = contactsNode(source);
    if (!node)
        return nullptr;
    // Selecting the contacts node is what makes the window build and show the page, with its
    // dialogs.
    m_window->tree()->setCurrentIndex(m_window->model()->indexOfNode(node));
    // Waits until the queued answers have been used; the page is read only after that.
    driver.waitAnswered();
    // Settles again so the page has shown its list before the caller reads it.
    settleWindow(*m_window);
    return qobject_cast<ContactsMainForm*>(m_window->currentPage());
}

void TestContactsPage::sources_data()
{
    // "connected" marks the source whose opening raises the notes box and the load's progress
    // dialog.
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    // Both stores made in initTestCase hold the two people, so they list 2 rows with the pictured
    // contact first; the sample device holds 25 contacts from its maker.
    QTest::newRow("local database") << "Saved" << false << 2 << "Ada Byron";
    QTest::newRow("virtual device") << "Bench phone" << false << 2 << "Ada Byron";
    QTest::newRow("connected sample device") << "Sample iPhone" << true << 25 << "Aiko Tanaka";
}

void TestContactsPage::sources()
{
    QFETCH(QString, source);
    QFETCH(bool, connected);
    QFETCH(int, count);
    QFETCH(QString, first);
    AbsTreeItemModel::_ItemNode* node = sourceNamed(source);
    QVERIFY(node);
    ModalDriver driver(30000);
    // Only the connected device raises dialogs here; the two stores open silently.
    if (connected) {
        // The notes box, then the load from the sync service.
        driver.answer(QMessageBox::Ok);
        // An empty handler lets the load's progress dialog pass while the driver still records it
        // as seen.
        driver.answerWith([](QWidget*) {});
    }
    ContactsMainForm* page = open(node, driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (connected) {
        // This row is the first opening of the sample device in the run, so the load happens here,
        // after the notes box.
        QCOMPARE(driver.seen().size(), 2);
        // The notes box is told apart by the picture file name in its text.
        QVERIFY(driver.seen().at(0).text.contains(QStringLiteral("before-restore-contacts-1.jpg")));
        QCOMPARE(driver.seen().at(1).className, QStringLiteral("ProgressForm"));
    } else {
        QCOMPARE(driver.seen().size(), 0);
    }
    // The count label reads "Total:" followed by the number of rows, with no space.
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:%1").arg(count));
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    QCOMPARE(tree->model()->rowCount(), count);
    // Selecting the first row makes the card show that contact.
    tree->setCurrentIndex(tree->model()->index(0, 0));
    auto* card = page->findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    // The card's first label holds the name on its first line; nickname and organization may
    // follow on later lines.
    QCOMPARE(cardTexts(card).value(0).section(QLatin1Char('\n'), 0, 0), first);
    QLabel* photo = photoLabel(card);
    QVERIFY(photo);
    // In each source the first contact has a photo, so the card shows a picture rather than a flat
    // placeholder.
    QVERIFY(!isOneColour(photo->pixmap()));
    // The hand cursor marks a photo that can be clicked to save it.
    QCOMPARE(photo->cursor().shape(), Qt::PointingHandCursor);
}

// Runs after sources has loaded the sample device in this run, so only the notes box is expected.
void TestContactsPage::deviceLoadsOncePerConnection()
{
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    ContactsMainForm* page = open(sourceNamed(QStringLiteral("Sample iPhone")), driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The notes box at every opening, the load only at the first.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:25"));
}

void TestContactsPage::card_data()
{
    // Each row gives a contact and the card's label texts top to bottom, the photo left out.
    QTest::addColumn<pim::_Contact>("contact");
    QTest::addColumn<QStringList>("texts");
    // A contact with id 1 and nothing but a full name: the card shows only its header.
    pim::_Contact bare(1, QString(), QStringLiteral("Bare Name"));
    QTest::newRow("no rows: header only") << bare << QStringList{"Bare Name"};

    pim::_Contact org = bare;
    org.entities[pim::ENTITY_ORGANIZATION] << row({{"data1", "Acme"}, {"data4", "Boss"}, {"data5", "Sales"}});
    org.entities[pim::ENTITY_NICKNAME] << row({{"data1", "Bee"}}) << row({{"data1", "Second"}});
    // With one organization and several nicknames, the header label gathers name, the first
    // nickname in quotes, "title - department" and the company on separate lines.
    QTest::newRow("one organization, two nicknames") << org << QStringList{"Bare Name\n\"Bee\"\nBoss - Sales\nAcme"};

    pim::_Contact orgs = bare;
    orgs.entities[pim::ENTITY_ORGANIZATION] << row({{"data1", "A"}}) << row({{"data1", "B"}, {"data4", "T"}})
                                            << row({{"data1", "C"}, {"data2", 1}});
    // With three organizations the first still joins the header; the other two are listed under a
    // heading, each as "type label:" followed by title and company, so data4 "T" and data1 "B"
    // give "T B".
    QTest::newRow("three organizations") << orgs << QStringList{"Bare Name\nA", "Organization:", "Other:T B", "Work:C"};

    pim::_Contact phones = bare;
    phones.entities[pim::ENTITY_PHONE] << row({{"data1", "111"}, {"data2", 2}, {"data3", "Boat"}})
                                       << row({{"data1", "222"}, {"data2", 7}});
    // A phone row with a custom label in data3 shows that label; a row whose type has no label
    // shown here leaves the text before the colon empty.
    QTest::newRow("custom and unknown phone labels")
        << phones << QStringList{"Bare Name", "Phone:", "Boat:111", ":222"};

    pim::_Contact im = bare;
    im.entities[pim::ENTITY_IM] << row({{"data1", "bee"}, {"data2", 1}, {"data5", 4}, {"data6", "Matrix"}})
                                << row({{"data1", "bo"}, {"data2", 2}, {"data5", 4}});
    // A custom service name in data6 is shown in brackets after the handle; the row without data6
    // shows the service name the card derives from its data5.
    QTest::newRow("im service") << im << QStringList{"Bare Name", "IM:", "Home:bee(Matrix)", "Work:bo(Skype)"};

    pim::_Contact address = bare;
    address.entities[pim::ENTITY_POSTAL] << row(
        {{"data2", 1}, {"data4", "1 Main St"}, {"data7", "Springfield"}, {"data9", "12345"}, {"data10", "USA"}});
    // Postal rows render as rich text: the type label in bold, then street, "city, postcode" and
    // country joined by <br/>.
    QTest::newRow("address") << address
                             << QStringList{"Bare Name",
                                            "Address:", "<b>Home</b><br/>1 Main St<br/>Springfield, 12345<br/>USA"};

    pim::_Contact dates = bare;
    dates.entities[pim::ENTITY_EVENT] << row({{"data1", "1980-05-04T00:00:00"}, {"data2", 3}})
                                      << row({{"data1", "--06-15"}, {"data2", 1}}) << row({{"data1", "soon"}});
    // An ISO date-time is shown in the system short date format; the yearless "--06-15" as day and
    // short month; text no parser reads, "soon", as written; and a row without data2 is labelled
    // Other.
    QTest::newRow("dates") << dates
                           << QStringList{"Bare Name", "Date:",
                                          "Birthday:" +
                                              QLocale::system().toString(QDate(1980, 5, 4), QLocale::ShortFormat),
                                          "Anniversary:15 Jun", "Other:soon"};
    // A CSV birthday no reader understood is kept as text: the card shows it as written.
    pim::_Contact unread = bare;
    // Day-first text is not read as a date, so it reaches the card unchanged.
    unread.entities[pim::ENTITY_EVENT] << row({{"data1", "14/3/1980"}, {"data2", 3}});
    QTest::newRow("date kept as written") << unread << QStringList{"Bare Name", "Date:", "Birthday:14/3/1980"};
    // Days whose local midnight America/Sao_Paulo skipped; the tests' C locale writes "d MMM yyyy".
    pim::_Contact skipped = bare;
    // Midnight on these days is missing from the local time of that zone; the card still shows the
    // calendar day given.
    skipped.entities[pim::ENTITY_EVENT] << row({{"data1", "1999-10-03T00:00:00"}, {"data2", 3}})
                                        << row({{"data1", "2018-11-04T00:00:00"}, {"data2", 1}});
    QTest::newRow("days without a local midnight")
        << skipped << QStringList{"Bare Name", "Date:", "Birthday:3 Oct 1999", "Anniversary:4 Nov 2018"};
    // The phone keeps a birthday without a year in 1604.
    pim::_Contact yearless = bare;
    // Only the day and month are shown for this year.
    yearless.entities[pim::ENTITY_EVENT] << row({{"data1", "1604-05-17T00:00:00"}, {"data2", 3}});
    QTest::newRow("birthday without a year") << yearless << QStringList{"Bare Name", "Date:", "Birthday:17 May"};

    // Every value placed in a rich-text label is HTML-escaped, and the note's newline becomes
    // <br/>, while the header keeps the full name exactly as given. The custom label in data3
    // becomes the bold heading of the address.
    pim::_Contact markup(1, QString(), QStringLiteral("<b>Bold</b> & Co/Ltd"));
    markup.entities[pim::ENTITY_PHONE] << row({{"data1", "<i>1</i>"}, {"data3", "a&b"}});
    markup.entities[pim::ENTITY_NOTE] << row({{"data1", "line 1\nline <2>"}});
    markup.entities[pim::ENTITY_POSTAL] << row({{"data3", "<u>x</u>"}, {"data4", "<img src=x>"}});
    QTest::newRow("markup shown literally") << markup
                                            << QStringList{"<b>Bold</b> & Co/Ltd",
                                                           "Phone:",
                                                           "a&amp;b:&lt;i&gt;1&lt;/i&gt;",
                                                           "Address:",
                                                           "<b>&lt;u&gt;x&lt;/u&gt;</b><br/>&lt;img src=x&gt;",
                                                           "Notes:",
                                                           "line 1<br/>line &lt;2&gt;"};
}

void TestContactsPage::card()
{
    QFETCH(pim::_Contact, contact);
    QFETCH(QStringList, texts);
    // A standalone card, outside any page, shown so its labels get laid out.
    ContactDisplayer card;
    card.resize(400, 600);
    card.show();
    card.showContact(contact);
    QCOMPARE(cardTexts(&card), texts);
    QLabel* photo = photoLabel(&card);
    QVERIFY(photo);
    // No photo: the placeholder, which saves nothing.
    QCOMPARE(photo->cursor().shape(), Qt::ArrowCursor);
    // The chooser hook records whether a save dialog was asked for; clicking the placeholder must
    // not ask.
    bool asked = false;
    filedialogs::setChooser([&](filedialogs::Request&) {
        asked = true;
        return QString();
    });
    // Puts the default chooser back when the slot returns, even after a failed check.
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    QTest::mouseClick(photo, Qt::LeftButton);
    QVERIFY(!asked);
}

void TestContactsPage::photoSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<bool>("writable");
    // The proposed name is the contact's full name plus ".jpg", and the dialog starts in the home
    // folder.
    QTest::newRow("plain name") << "Ada Byron"
                                << "Ada Byron.jpg" << true;
    // Slashes and colons are dropped from the name: "../a/b:c" becomes "..abc.jpg".
    QTest::newRow("slashes and colons made safe") << "../a/b:c"
                                                  << "..abc.jpg" << true;
    // The hook answers with a path inside a folder that does not exist, so the save fails with a
    // warning box.
    QTest::newRow("unwritable target") << "Ada"
                                       << "Ada.jpg" << false;
}

void TestContactsPage::photoSave()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(bool, writable);
    const QByteArray bytes = portrait(Qt::darkGreen);
    pim::_Contact contact(1, QString(), name);
    contact.entities[pim::ENTITY_PHOTO] << row({{"data15", bytes}});
    ContactDisplayer card;
    card.show();
    card.showContact(contact);
    QTemporaryDir dir;
    // The "no" subfolder is never created, which makes the second target unwritable.
    const QString target =
        writable ? dir.filePath(QStringLiteral("out.jpg")) : dir.filePath(QStringLiteral("no/out.jpg"));
    QString asked;
    // Records the path the card proposes and answers with the target, as if the user had chosen
    // it.
    filedialogs::setChooser([&](filedialogs::Request& request) {
        asked = request.dir;
        return target;
    });
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    ModalDriver driver;
    // Only the failed save raises a box; the driver answers its Ok.
    if (!writable)
        driver.answer(QMessageBox::Ok);
    QTest::mouseClick(photoLabel(&card), Qt::RightButton);
    // A right click must not start a save.
    QVERIFY(asked.isEmpty());
    QTest::mouseClick(photoLabel(&card), Qt::LeftButton);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(QFileInfo(asked).fileName(), proposed);
    QCOMPARE(QFileInfo(asked).absolutePath(), QDir::homePath());
    if (writable) {
        QFile expected(dir.filePath(QStringLiteral("expected")));
        QVERIFY(expected.open(QIODevice::WriteOnly));
        expected.write(bytes);
        expected.close();
        // cmp exits with 0 only for identical files, so the saved file holds the stored PNG bytes
        // unchanged despite its .jpg name.
        QCOMPARE(QProcess::execute(QStringLiteral("cmp"), {target, expected.fileName()}), 0);
    } else {
        // The failure box carries the warning icon.
        QCOMPARE(driver.seen().at(0).icon, QMessageBox::Warning);
        // Nothing was created in the temporary folder, not even the missing subfolder.
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

void TestContactsPage::search_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("startRow");
    // startRow -1 leaves nothing selected, so the search starts from the top.
    QTest::addColumn<int>("foundRow"); // -1: the not-found box
    // Rows sort by full name: 0 Ann Lee, 1 Bob Stone, 2 Cy Ward.
    QTest::newRow("blanks do nothing") << "   " << 0 << 0;
    QTest::newRow("name, ignoring case") << "BOB" << -1 << 1;
    // Digits with a space inside still match the third row's number "+1 555 0199".
    QTest::newRow("phone digits") << "555 01" << -1 << 2;
    // The title and department of the middle row's organization are searched as well as its name.
    QTest::newRow("job title only") << "plumber" << -1 << 1;
    QTest::newRow("department only") << "pipes" << -1 << 1;
    // From the last row, whose name and phone hold no "e", the search wraps round to row 0.
    QTest::newRow("wraps to the first match") << "e" << 2 << 0;
    // When the current row is the only match, the search comes back to it.
    QTest::newRow("sole match found again") << "cy" << 2 << 2;
    // The search starts after the current row, so from row 0 it finds row 1 even though row 0 also
    // matches.
    QTest::newRow("next match after current") << "e" << 0 << 1;
    // No match: the not-found box appears and the selection stays on row 1.
    QTest::newRow("no match") << "zebra" << 1 << -1;
}

void TestContactsPage::search()
{
    QFETCH(QString, keyword);
    QFETCH(int, startRow);
    QFETCH(int, foundRow);
    QTemporaryDir dir;
    pim::_Contact bob = person(QStringLiteral("Bob"), QStringLiteral("Stone"), QStringLiteral("111"));
    bob.entities[pim::ENTITY_ORGANIZATION] << row({{"data1", "Acme"}, {"data4", "Plumber"}, {"data5", "Pipes"}});
    // The three contacts are stored out of order, so the rows only come sorted if the page sorts
    // them by full name.
    QVERIFY(fillStore(dir.filePath(QStringLiteral("contacts.db")),
                      {person(QStringLiteral("Cy"), QStringLiteral("Ward"), QStringLiteral("+1 555 0199")), bob,
                       person(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("222"))}));
    // A database node over the temporary folder, with zero counts and no parent; the page gets no
    // device root.
    _LocalDbItemNode node(QDir(dir.path()), {}, nullptr);
    ContactsMainForm page(&node, nullptr);
    page.show();
    auto* tree = page.findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    if (startRow >= 0)
        tree->setCurrentIndex(tree->model()->index(startRow, 0));
    ModalDriver driver;
    // The not-found box is the only dialog this search can raise; the driver answers its Ok.
    if (foundRow < 0)
        driver.answer(QMessageBox::Ok);
    QTest::keyClicks(page.findChild<QLineEdit*>(QStringLiteral("txtKeyword")), keyword);
    // Return in the keyword field starts the search.
    QTest::keyClick(page.findChild<QLineEdit*>(QStringLiteral("txtKeyword")), Qt::Key_Return);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (foundRow < 0) {
        // The box names the keyword as typed, blanks and case included.
        QCOMPARE(driver.seen().at(0).text, QStringLiteral("Find no contact with keyword %1.").arg(keyword));
        QCOMPARE(tree->currentIndex().row(), startRow);
        return;
    }
    QCOMPARE(tree->currentIndex().row(), foundRow);
    auto* card = page.findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    // The card follows the new selection: its first line is the found row's name.
    QCOMPARE(cardTexts(card).value(0).section(QLatin1Char('\n'), 0, 0),
             tree->model()->index(foundRow, 0).data().toString());
}

void TestContactsPage::screenshot()
{
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    ContactsMainForm* page = open(sourceNamed(QStringLiteral("Sample iPhone")), driver);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    // Row 3 of the sample list is a contact with a portrait, so the screenshots show a picture on
    // the card.
    tree->setCurrentIndex(tree->model()->index(3, 0));
    QVERIFY(!isOneColour(photoLabel(page->findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo")))->pixmap()));
    // The same window state is saved under two names.
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("contacts")));
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("contacts-list")));
}

namespace {
// A local database page on a fresh folder holding the two people.
struct LocalPage
{
    // A fresh folder per test, removed with the struct.
    QTemporaryDir dir;
    std::unique_ptr<_LocalDbItemNode> node;
    // Declared after the node, so the page is destroyed first, while the node it was built on
    // still exists.
    std::unique_ptr<ContactsMainForm> page;
    // With filled false no store file is written and the page opens on an empty folder; false is
    // returned only when filling fails.
    bool make(bool filled = true)
    {
        if (filled && !fillStore(dir.filePath(QStringLiteral("contacts.db")), people()))
            return false;
        // A database node over the folder with seven zero counts and no parent.
        node = std::make_unique<_LocalDbItemNode>(QDir(dir.path()), std::array<qint64, 7>{}, nullptr);
        page = std::make_unique<ContactsMainForm>(node.get(), nullptr);
        page->show();
        return true;
    }
    // The store path, as fillStore wrote it and sqlite reads it back.
    QString db() const { return dir.filePath(QStringLiteral("contacts.db")); }
};

} // namespace

void TestContactsPage::menus_data()
{
    QTest::addColumn<QString>("source");
    // The toolbar and context menu texts expected, in order.
    QTest::addColumn<QStringList>("toolbar");
    QTest::addColumn<QStringList>("context");
    // Two devices are up (the sample and the virtual one), so the transfers are enabled.
    QTest::newRow("device page") << "Sample iPhone"
                                 << QStringList{"Backup Contacts",  "Transfer iPhone Contacts to other iPhone",
                                                "Extract Contacts", "Print Contacts",
                                                "Add Contact",      "Import Contacts from file",
                                                "Delete Contacts"}
                                 << QStringList{"Backup selected Contacts",
                                                "Transfer selected Contacts to other iPhone",
                                                "Extract selected Contacts",
                                                "Print selected Contacts",
                                                "Edit Contact",
                                                "Delete selected Contacts"};
    // A database page shows no backup entry, and its transfer goes from the database to a device.
    QTest::newRow("local database page") << "Saved"
                                         << QStringList{"Transfer Contacts from Database to iPhone",
                                                        "Extract Contacts",
                                                        "Print Contacts",
                                                        "Add Contact",
                                                        "Import Contacts from file",
                                                        "Delete Contacts"}
                                         << QStringList{"Transfer selected Contacts from Database to iPhone",
                                                        "Extract selected Contacts", "Print selected Contacts",
                                                        "Edit Contact", "Delete selected Contacts"};
}

void TestContactsPage::menus()
{
    QFETCH(QString, source);
    QFETCH(QStringList, toolbar);
    QFETCH(QStringList, context);
    ModalDriver driver(30000);
    // Only the device page raises the notes box.
    if (source == QLatin1String("Sample iPhone"))
        driver.answer(QMessageBox::Ok);
    ContactsMainForm* page = open(sourceNamed(source), driver);
    QVERIFY(page);
    QStringList texts;
    // Every toolbar entry must be enabled and have an icon; each action is deleted here once read.
    for (QAction* action : page->toolbarActions()) {
        texts << action->text();
        QVERIFY(action->isEnabled());
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        delete action;
    }
    QCOMPARE(texts, toolbar);
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    // Nothing selected: no menu.
    tree->clearSelection();
    // With nothing selected this call is expected to open no menu, so the driver must report
    // nothing.
    page->contextMenu();
    QVERIFY(driver.failures().isEmpty());
    tree->setCurrentIndex(tree->model()->index(0, 0));
    QStringList menuTexts;
    // The menu is checked from inside the driver, while its exec is running, and then closed so
    // contextMenu can return.
    driver.answerWith([&menuTexts](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            menuTexts << action->text();
            QVERIFY(action->isEnabled());
            QVERIFY(!action->icon().isNull());
        }
        menu->close();
    });
    page->contextMenu();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(menuTexts, context);
}

void TestContactsPage::toolbarDelete_data()
{
    // device picks a virtual device page; otherwise a fresh local database page.
    QTest::addColumn<bool>("device");
    QTest::newRow("device page warns") << true;
    QTest::newRow("local database page deletes the store") << false;
}

void TestContactsPage::toolbarDelete()
{
    QFETCH(bool, device);
    LocalPage local;
    ContactsMainForm* page = nullptr;
    QTemporaryDir virtualDir;
    std::unique_ptr<_IOSDeviceItemNode> deviceNode;
    std::unique_ptr<ContactsMainForm> devicePage;
    if (device) {
        // The device page is built on a virtual device record whose folder holds a filled store.
        QVERIFY(fillStore(virtualDir.filePath(QStringLiteral("contacts.db")), people()));
        _IOSDevice record;
        record.deviceFolder = virtualDir.path();
        deviceNode = std::make_unique<_IOSDeviceItemNode>(record, nullptr);
        devicePage = std::make_unique<ContactsMainForm>(deviceNode.get(), nullptr);
        page = devicePage.get();
    } else {
        QVERIFY(local.make());
        page = local.page.get();
    }
    ModalDriver driver;
    // The device page raises one Ok box; the database page asks a Yes confirmation and then shows
    // an Ok success box.
    driver.answer(device ? QMessageBox::Ok : QMessageBox::Yes);
    if (!device)
        driver.answer(QMessageBox::Ok);
    page->miToolbarDelete();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    if (device) {
        QCOMPARE(driver.seen().at(0).text, QStringLiteral("Please select Contacts to delete."));
        // The device store still holds both contacts: the toolbar delete removes nothing on a
        // device page.
        QCOMPARE(sqlite(virtualDir.filePath(QStringLiteral("contacts.db")), "select count(*) from contact"), "2");
    } else {
        QCOMPARE(driver.seen().at(1).text, QStringLiteral("Successfully deleted all contacts."));
        // The database page empties its list and its store.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:0"));
        QCOMPARE(sqlite(local.db(), "select count(*) from contact"), "0");
    }
}

void TestContactsPage::exportFormats_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("check"); // a shell command over the written file, printing "ok"
    // Passes when vobject parses two cards from the file; otherwise it prints what it read.
    const QString vobject = testenv::python() + " -c \"import sys,vobject;"
                                                "c=list(vobject.readComponents(open(sys.argv[1]).read()));"
                                                "print('ok' if len(c)==2 else c)\" ";
    // Passes when the file reads as three rows, the header and the two people; utf-8-sig also
    // accepts a leading byte-order mark.
    const QString csv = testenv::python() + " -c \"import sys,csv;"
                                            "r=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig')));"
                                            "print('ok' if len(r)==3 else r)\" ";
    QTest::newRow("vCard") << "VCard Files(*.vcf)"
                           << "out"
                           << "out.vcf" << vobject;
    QTest::newRow("CSV") << "CSV Files(*.csv)"
                         << "out"
                         << "out.csv" << csv;
    QTest::newRow("text") << "Text Files(*.txt)"
                          << "out"
                          << "out.txt"
                          << "grep -q Byron %1 && echo ok || cat %1";
    // An empty check only requires the file to exist.
    QTest::newRow("HTML") << "HTML files(*.html)"
                          << "out"
                          << "out.html"
                          << "";
    // Choosing Word writes the file with the .doc suffix.
    QTest::newRow("Word gives HTML as .doc") << "Word files(*.doc)"
                                             << "out"
                                             << "out.doc"
                                             << "";
    // pdfinfo fails on a file that is not a readable PDF, so "ok" is printed only for a real one.
    QTest::newRow("PDF") << "PDF files(*.pdf)"
                         << "out"
                         << "out.pdf"
                         << "pdfinfo %1 >/dev/null && echo ok #";
    // A suffix the user typed is kept even when it differs from the chosen filter; the content
    // follows the filter.
    QTest::newRow("a typed suffix stays") << "VCard Files(*.vcf)"
                                          << "out.txt"
                                          << "out.txt" << vobject;
    // The PDF filter writes PDF content under the typed ".dat" suffix.
    QTest::newRow("PDF under another suffix") << "PDF files(*.pdf)"
                                              << "out.dat"
                                              << "out.dat"
                                              << "pdfinfo %1 >/dev/null && echo ok #";
}

void TestContactsPage::exportFormats()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, check);
    LocalPage local;
    QVERIFY(local.make());
    QTemporaryDir out;
    filedialogs::Request asked;
    // Answers the save dialog with the typed name and the chosen filter, and keeps the request the
    // page made.
    answerFileDialog(out.filePath(typed), filter, &asked);
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    BoxRecorder boxes;
    local.page->miToolbarExport();
    // Exactly one box, the success text: a second box would be an error.
    QCOMPARE(boxes.texts.size(), 1); // the success text
    // The dialog offers all six formats in this order, joined by ";;".
    QCOMPARE(asked.filter, QStringLiteral("VCard Files(*.vcf);;CSV Files(*.csv);;Text Files(*.txt);;HTML "
                                          "files(*.html);;Word files(*.doc);;PDF files(*.pdf)"));
    // The proposed name starts with "contacts(".
    QVERIFY(QFileInfo(asked.dir).fileName().startsWith(QStringLiteral("contacts(")));
    const QString file = out.filePath(written);
    QVERIFY2(QFileInfo::exists(file), qPrintable(QDir(out.path()).entryList().join(QLatin1Char(' '))));
    if (!check.isEmpty()) {
        // A check holding %1 gets the path put in its place; any other check ends in a space and
        // gets the path appended, as in the python commands above.
        const QString command = check.contains(QStringLiteral("%1")) ? check.arg(file) : check + file;
        QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-c"), command}), QStringLiteral("ok"));
    }
}

void TestContactsPage::import_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("added");
    // An empty text means no such box is expected.
    QTest::addColumn<QString>("skipped"); // the box that says what was skipped, before the others
    QTest::newRow("vCard") << "VCard Files(*.vcf)"
                           << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Day;Dee;;;\r\nFN:Dee Day\r\n"
                                         "TEL;TYPE=CELL:+1 555 0142\r\nEND:VCARD\r\n")
                           << 1 << "";
    QTest::newRow("CSV") << "CSV Files(*.csv)"
                         << QByteArray("First Name,Last Name,Mobile Phone\r\nEve,Fox,+1 555 0143\r\n") << 1 << "";
    // An empty file imports nothing and leads to the "Found No Contact in file." box.
    QTest::newRow("empty vCard") << "VCard Files(*.vcf)" << QByteArray() << 0 << "";
    QTest::newRow("empty CSV") << "CSV Files(*.csv)" << QByteArray() << 0 << "";
    // One of the two cards is skipped for having no name and counted in a first box; the other is
    // imported.
    QTest::newRow("vCard with a card without a name")
        << "VCard Files(*.vcf)"
        << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nTEL;TYPE=CELL:+1 555 0144\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Fox & Day LLC\r\nTEL;TYPE=WORK:+1 555 0145\r\nEND:VCARD\r\n")
        << 1 << "1 of the 2 contacts in the file have no name and were not imported.";
    // The only record has no first or last name, so nothing is imported and both boxes appear.
    QTest::newRow("CSV of records without a name")
        << "CSV Files(*.csv)" << QByteArray("First Name,Mobile Phone\r\n,+1 555 0146\r\n") << 0
        << "1 of the 1 contacts in the file have no name and were not imported.";
}

void TestContactsPage::import()
{
    QFETCH(QString, filter);
    QFETCH(QByteArray, bytes);
    QFETCH(int, added);
    QFETCH(QString, skipped);
    LocalPage local;
    QVERIFY(local.make());
    QTemporaryDir in;
    QFile file(in.filePath(QStringLiteral("in")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    answerFileDialog(file.fileName(), filter);
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    // backupFinished is watched to see whether the page reports a change to the database.
    QSignalSpy finished(local.page.get(), &ContactsMainForm::backupFinished);
    BoxRecorder boxes;
    local.page->miImport();
    // One box when nothing was skipped; otherwise the skipped box first and the result box second.
    QCOMPARE(boxes.texts.size(), skipped.isEmpty() ? 1 : 2);
    if (!skipped.isEmpty())
        QCOMPARE(boxes.texts.first(), skipped);
    // The store held the two people before the import.
    QCOMPARE(sqlite(local.db(), "select count(*) from contact"), QString::number(2 + added));
    // The signal comes only when something was added, and it carries the database folder's name.
    QCOMPARE(finished.size(), added ? 1 : 0);
    if (added) {
        QCOMPARE(finished.at(0).at(0).toString(), QDir(local.dir.path()).dirName());
        QCOMPARE(local.page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:3"));
    } else {
        // When nothing is added, the last box is the not-found text.
        QCOMPARE(boxes.texts.last(), QStringLiteral("Found No Contact in file."));
    }
}

void TestContactsPage::backupProposesSafeName()
{
    QTemporaryDir virtualDir;
    QVERIFY(fillStore(virtualDir.filePath(QStringLiteral("contacts.db")), people()));
    _IOSDevice record;
    record.deviceFolder = virtualDir.path();
    // A device name with a slash and a colon: the proposed database name must leave both out.
    record.deviceName = QStringLiteral("A/B:C");
    _IOSDeviceItemNode node(record, nullptr);
    ContactsMainForm page(&node, nullptr);
    QSignalSpy finished(&page, &ContactsMainForm::backupFinished);
    QString proposed;
    // Answers the backup's name dialog: it records the proposed name and presses OK to accept it.
    BoxRecorder boxes([&proposed](QWidget* w) {
        auto* names = w->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
        proposed = names ? names->currentText() : QString();
        QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    page.miToolbarBackup();
    // "A/B:C" loses its slash and colon and gains "-backup".
    QCOMPARE(proposed, QStringLiteral("ABC-backup"));
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(finished.size(), 1);
    // The finished signal names the new database.
    QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("ABC-backup"));
    // The backup is a new database under the local databases folder, holding both contacts of the
    // device store.
    QCOMPARE(sqlite(localDatabasesDir().absoluteFilePath(QStringLiteral("ABC-backup/contacts.db")),
                    "select count(*) from contact"),
             QStringLiteral("2"));
}

void TestContactsPage::printOpensPreview()
{
    LocalPage local;
    QVERIFY(local.make());
    ModalDriver driver(30000);
    QString title;
    // The preview's title is recorded and the dialog rejected, so nothing is printed.
    driver.answerWith([&title](QWidget* w) {
        title = w->windowTitle();
        qobject_cast<QDialog*>(w)->reject();
    });
    local.page->miToolbarPrint();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(title, QStringLiteral("Print Contacts"));
}

namespace {
// One contact's records on the simulated device as "C|first last" and "I|id|value", sorted (plistlib).
QStringList deviceRecordsOf(const QString& records, const QString& contactId)
{
    // Contact records are matched by key; item records with a value are matched when the id is in
    // their contact list. The lines are sorted so they compare line by line with cacheRecordsOf.
    const QString script = QStringLiteral(
        "import plistlib,sys\n"
        "out=[]\n"
        "for k,r in plistlib.load(open(sys.argv[1],'rb')).items():\n"
        "  if r['com.apple.syncservices.RecordEntityName']=='com.apple.contacts.Contact':\n"
        "    if k==sys.argv[2]: out.append('C|%s %s'%(r.get('first name',''),r.get('last name','')))\n"
        "  elif sys.argv[2] in r.get('contact',[]) and 'value' in r: out.append('I|%s|%s'%(k,r['value']))\n"
        "print('\\n'.join(sorted(out)))\n");
    const QString out = run(testenv::python(), {QStringLiteral("-c"), script, records, contactId});
    // Empty output gives an empty list instead of a list holding one empty string.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

// The same contact in the cache (sqlite3): its name and its phones' and e-mails' device ids and values.
QStringList cacheRecordsOf(const QString& db, const QString& contactId)
{
    // Builds the same two line shapes as deviceRecordsOf from the cache: "C|" and the full name,
    // then "I|", the item's source id and data1 for the contact's data rows of types 3 and 4.
    const QString out =
        sqlite(db, QStringLiteral("select 'C|' || full_name from contact where src_id = '%1' union all "
                                  "select 'I|' || d.src_id || '|' || d.data1 from data d join contact c on c._id = "
                                  "d.contact_id where c.src_id = '%1' and d.type in (3, 4);")
                       .arg(contactId));
    QStringList lines = out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    // Sorted like the device side, so equal sets compare equal.
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

void TestContactsPage::deviceEditAndDelete()
{
    auto* node = static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Sample iPhone")));
    QVERIFY(node);
    // The page's cache for this device, read with sqlite to pick contacts and check changes.
    const QString db = node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    // The simulated device's contact records, read with plistlib.
    const QString records = m_devices.path() + QStringLiteral("/sample/sync/com.apple.Contacts/records.plist");
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    // The load's progress dialog comes only while the contacts stamp is unset, that is when no
    // opening since the connection has loaded the device.
    if (!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid())
        driver.answerWith([](QWidget*) {});
    ContactsMainForm* page = open(node, driver);
    QVERIFY(page);
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));

    // Two contacts with a phone: one to edit, one to delete.
    const QStringList picked = sqlite(db, QStringLiteral("select c.full_name || '|' || c.src_id || '|' || d.data1 "
                                                         "from contact c join data d on d.contact_id = c._id "
                                                         "where d.type = 3 group by c._id order by c.full_name "
                                                         "limit 2"))
                                   .split(QLatin1Char('\n'));
    QCOMPARE(picked.size(), 2);
    const QString editedName = picked[0].section(QLatin1Char('|'), 0, 0);
    const QString editedId = picked[0].section(QLatin1Char('|'), 1, 1);
    const QString oldPhone = picked[0].section(QLatin1Char('|'), 2);
    const QString deletedName = picked[1].section(QLatin1Char('|'), 0, 0);
    const QString deletedId = picked[1].section(QLatin1Char('|'), 1, 1);
    QVERIFY(!editedId.isEmpty() && !deletedId.isEmpty());
    // Device and cache must agree before any change, so a difference after the edit comes from the
    // edit.
    QCOMPARE(deviceRecordsOf(records, editedId), cacheRecordsOf(db, editedId));

    // The send dialog offers no Cancel.
    auto checkNoCancel = [](QWidget* w) {
        QVERIFY(qobject_cast<ProgressForm*>(w));
        for (QPushButton* button : w->findChildren<QPushButton*>())
            QVERIFY(!button->isEnabled());
    };

    // A phone edit reaches the device and the cache, which agree on ids and values.
    const QString newPhone = QStringLiteral("+44 20 7946 0999");
    // Finds the phone field showing the old number among the phone editor's direct children, types
    // the new number and saves.
    driver.answerWith([&](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        QLineEdit* phone = nullptr;
        for (QLineEdit* edit : dialog->editor()->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            if (edit->text() == oldPhone)
                phone = edit;
        QVERIFY(phone);
        phone->setText(newPhone);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    // The send's progress dialog follows the edit dialog.
    driver.answerWith(checkNoCancel);
    // Selects the contact by name, as row numbers can change between slots.
    tree->setCurrentIndex(tree->model()->index(rowNamed(tree->model(), editedName), 0));
    page->miEdit();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    const QStringList device = deviceRecordsOf(records, editedId);
    // The new number shows up as the value of one of the contact's item lines on the device.
    QVERIFY2(device.join(QLatin1Char(' ')).contains(QLatin1Char('|') + newPhone), qPrintable(device.join(' ')));
    // The old number no longer appears as a value followed by another line.
    QVERIFY(!device.join(QLatin1Char(' ')).contains(QLatin1Char('|') + oldPhone + QLatin1Char(' ')));
    // After the edit the cache's ids and values still match the device's.
    QCOMPARE(device, cacheRecordsOf(db, editedId));

    // A delete takes the contact and its items off the device and out of the cache.
    driver.answer(QMessageBox::Yes);
    driver.answerWith(checkNoCancel);
    driver.answer(QMessageBox::Ok);
    tree->setCurrentIndex(tree->model()->index(rowNamed(tree->model(), deletedName), 0));
    page->miDelete();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(deviceRecordsOf(records, deletedId), QStringList());
    QCOMPARE(cacheRecordsOf(db, deletedId), QStringList());
    // The row is gone from the list.
    QCOMPARE(rowNamed(tree->model(), deletedName), -1);
    // The edited contact survives the delete unchanged on both sides.
    QCOMPARE(deviceRecordsOf(records, editedId), cacheRecordsOf(db, editedId));
}

void TestContactsPage::deviceEditRefused_data()
{
    QTest::addColumn<QByteArray>("fault"); // the com.apple.mobilesync fault at the "remap" reply
    QTest::addColumn<QString>("error");
    // The text expected in the error box is given per row.
    QTest::newRow("bogus reply") << QByteArray("<key>WrongName</key><dict><key>remap</key>"
                                               "<string>SDMessageBogus</string></dict>")
                                 << "SDMessageProcessChanges";
    // With no expected text this row asks only for a non-empty error box.
    QTest::newRow("connection closed") << QByteArray("<key>Close</key><dict><key>remap</key><true/></dict>") << "";
}

void TestContactsPage::deviceEditRefused()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, error);
    auto* node = static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Sample iPhone")));
    QVERIFY(node);
    const QString db = node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    const QString folder = m_devices.path() + QStringLiteral("/sample");
    const QString records = folder + QStringLiteral("/sync/com.apple.Contacts/records.plist");
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    if (!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid())
        driver.answerWith([](QWidget*) {});
    ContactsMainForm* page = open(node, driver);
    QVERIFY(page);
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    // The first contact by name with a type 3 row, as "name|value".
    const QString picked = sqlite(db, QStringLiteral("select c.full_name || '|' || d.data1 from contact c join data d "
                                                     "on d.contact_id = c._id where d.type = 3 order by c.full_name "
                                                     "limit 1"));
    const QString name = picked.section(QLatin1Char('|'), 0, 0);
    const QString oldPhone = picked.section(QLatin1Char('|'), 1);
    QVERIFY(!oldPhone.isEmpty());

    // The device fails the change at its remap reply.
    writeFaults(folder, fault);
    // Removes the faults file when the slot ends, even after a failed check, so later slots talk
    // to a device that works.
    auto removeFaults = qScopeGuard([folder] { QFile::remove(folder + QStringLiteral("/faults.plist")); });
    // Snapshots of the cache and of the device records, compared again after the refused edit.
    const QString dumpBefore = sqlite(db, QStringLiteral(".dump"));
    const QString recordsBefore = run(QStringLiteral("sha1sum"), {records});

    QString shown;
    driver.answerWith([&](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        for (QLineEdit* edit : dialog->editor()->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            if (edit->text() == oldPhone)
                edit->setText(QStringLiteral("+44 20 7946 0123"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    // The send's dialog may close before it is ever seen: its error box comes next either way.
    driver.passOver(QStringLiteral("ProgressForm"));
    // Records the error box's text and accepts it.
    driver.answerWith([&shown](QWidget* w) {
        shown = qobject_cast<QMessageBox*>(w)->text();
        qobject_cast<QMessageBox*>(w)->accept();
    });
    // Counts model resets: the list must be read again once after the failure.
    QSignalSpy reset(tree->model(), &QAbstractItemModel::modelReset);
    tree->setCurrentIndex(tree->model()->index(rowNamed(tree->model(), name), 0));
    page->miEdit();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The error box must have text, and that text must hold the row's expected text.
    QVERIFY2(!shown.isEmpty() && shown.contains(error), qPrintable(shown));
    // Neither the cache nor the device took the change, and the list was read again.
    QCOMPARE(sqlite(db, QStringLiteral(".dump")), dumpBefore);
    QCOMPARE(run(QStringLiteral("sha1sum"), {records}), recordsBefore);
    // Exactly one reset: the list was read again from the cache after the refusal.
    QCOMPARE(reset.size(), 1);
    const int at = rowNamed(tree->model(), name);
    QVERIFY(at >= 0);
    // The row's model node holds the contact as now listed; its phones must still include the old
    // number.
    auto* rowNode =
        dynamic_cast<ItemModelContacts::_ContactsItemNode*>(page->model().nodeOf(tree->model()->index(at, 0)));
    QVERIFY(rowNode);
    QStringList phones;
    for (const pim::_Entity& phone : rowNode->contact.entities.value(pim::ENTITY_PHONE))
        phones << phone.values.value(QStringLiteral("data1")).toString();
    QVERIFY2(phones.contains(oldPhone), qPrintable(phones.join(QLatin1Char(' '))));
}

ContactsMainForm* TestContactsPage::openDevicePage(_IOSDeviceItemNode* node)
{
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    // As in the slots above, the load dialog is expected only while the contacts stamp is unset.
    if (!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid())
        driver.answerWith([](QWidget*) {});
    ContactsMainForm* page = open(node, driver);
    // Failures are logged before null is returned, so the caller's plain check still shows why the
    // page was not opened.
    if (!driver.failures().isEmpty())
        qWarning() << driver.failures();
    return driver.failures().isEmpty() ? page : nullptr;
}

ContactsMainForm* TestContactsPage::openAnyPage(AbsTreeItemModel::_ItemNode* node)
{
    // Device pages raise the notes box and maybe the load, so they go through openDevicePage;
    // other sources open with no dialogs queued.
    if (node->type == NODE_IOS_DEVICE)
        return openDevicePage(static_cast<_IOSDeviceItemNode*>(node));
    ModalDriver driver;
    return open(node, driver);
}

namespace {
// Answers the transfer's device chooser: notes the devices it offers, picks NAME and accepts.
std::function<void(QWidget*)> pickDevice(const QString& name, QStringList* offered)
{
    return [name, offered](QWidget* w) {
        auto* devices = w->findChild<QComboBox*>(QStringLiteral("cbDevice"));
        // All offered names are recorded before one is picked.
        for (int i = 0; devices && i < devices->count(); ++i)
            *offered << devices->itemText(i);
        if (devices)
            devices->setCurrentIndex(devices->findText(name));
        QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    };
}

// The full names of the contact records on a simulated device, sorted (plistlib).
QStringList deviceContactNames(const QString& records)
{
    const QString script = QStringLiteral(
        "import os,plistlib,sys\n"
        "rs=plistlib.load(open(sys.argv[1],'rb')) if os.path.exists(sys.argv[1]) else {}\n"
        "print('\\n'.join(sorted(('%s %s'%(r.get('first name',''),r.get('last name',''))).strip() for r in "
        "rs.values() if r['com.apple.syncservices.RecordEntityName']=='com.apple.contacts.Contact')))\n");
    const QString out = run(testenv::python(), {QStringLiteral("-c"), script, records});
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

} // namespace

void TestContactsPage::threeDeletesInOneSession()
{
    auto* node = static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Sample iPhone")));
    QVERIFY(node);
    ContactsMainForm* page = openDevicePage(node);
    QVERIFY(page);
    const QString folder = deviceFolder(QStringLiteral("sample"));
    const QString records = folder + QStringLiteral("/sync/com.apple.Contacts/records.plist");
    const QString db = node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    // More than three rows, so some contacts remain after three are deleted.
    const int rows = tree->model()->rowCount();
    QVERIFY(rows > 3);
    // Selects rows 0 to 2 in one step, replacing any selection.
    tree->selectionModel()->select(QItemSelection(tree->model()->index(0, 0), tree->model()->index(2, 0)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The selected contacts are read before the delete, to keep their source ids and names for the
    // checks.
    const QList<pim::_Contact> chosen = page->selectedContacts();
    QCOMPARE(chosen.size(), 3);
    const QStringList namesBefore = deviceContactNames(records);
    // The device's journal gets this line at the end of each sync session; counting it before and
    // after tells how many sessions the delete used.
    const QString ended = QStringLiteral("com.apple.mobilesync: connection ended");
    const int sessionsBefore = testenv::journalCount(folder, ended);
    const int changesBefore = testenv::journalCount(folder, QStringLiteral("com.apple.Contacts changes: "));

    ModalDriver driver(30000);
    driver.answer(QMessageBox::Yes);
    // The progress dialog must offer no button that can be pressed: each is disabled or hidden.
    driver.answerWith([](QWidget* w) {
        QVERIFY(qobject_cast<ProgressForm*>(w));
        for (QPushButton* button : w->findChildren<QPushButton*>())
            QVERIFY2(!button->isEnabled() || !button->isVisible(), qPrintable(button->text()));
    });
    driver.answer(QMessageBox::Ok);
    page->miDelete();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));

    // One session carrying the three deletions.
    QTRY_COMPARE(testenv::journalCount(folder, ended), sessionsBefore + 1);
    // One changes line as well: the three deletions went in one batch.
    QCOMPARE(testenv::journalCount(folder, QStringLiteral("com.apple.Contacts changes: ")), changesBefore + 1);
    QStringList expected = namesBefore;
    for (const pim::_Contact& contact : chosen) {
        QCOMPARE(deviceRecordsOf(records, contact.srcId), QStringList());
        QCOMPARE(cacheRecordsOf(db, contact.srcId), QStringList());
        // removeOne takes out one entry per deleted contact, so contacts that share a name are
        // each accounted for.
        QVERIFY(expected.removeOne(contact.fullName));
    }
    QCOMPARE(deviceContactNames(records), expected);
    // The list drops exactly the three rows.
    QCOMPARE(tree->model()->rowCount(), rows - 3);
}

void TestContactsPage::failedLoadShowsCacheAndLoadsAgain()
{
    auto* node = static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Sample iPhone")));
    QVERIFY(node);
    const QString folder = deviceFolder(QStringLiteral("sample"));
    const QString db = node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    // Opening once makes sure the cache holds the device's contacts before the failing load.
    QVERIFY(openDevicePage(node)); // the cache holds the device's contacts
    const QString dumpBefore = sqlite(db, QStringLiteral(".dump"));
    const QString cached = sqlite(db, QStringLiteral("select count(*) from contact"));
    QVERIFY(cached.toInt() > 0);

    // As after a reconnection: the next opening loads, and the device fails in the second batch.
    node->device.loadedAt[_IOSDevice::ContactsLoaded] = QDateTime();
    // Batches of five, with the device closing the connection at batch 2, so the load fails
    // partway.
    writeFaults(folder, "<key>BatchSize</key><integer>5</integer><key>Close</key><dict><key>batch 2</key><true/>"
                        "</dict>");
    auto removeFaults = qScopeGuard([folder] { QFile::remove(folder + QStringLiteral("/faults.plist")); });
    {
        // The queued answers are the notes box, the load's progress dialog, then the error box.
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok);
        driver.answerWith([](QWidget*) {});
        driver.answer(QMessageBox::Ok);
        ContactsMainForm* page = open(node, driver);
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        // The third dialog is the error box, with the critical icon.
        QCOMPARE(driver.seen().at(2).icon, QMessageBox::Critical);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:") + cached);
        // The cache equals its dump from before: the partial load wrote nothing.
        QCOMPARE(sqlite(db, QStringLiteral(".dump")), dumpBefore);
        // The stamp stays unset after a failed load, so the next opening tries again.
        QVERIFY(!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid());
    }
    // The guard is dismissed and the file removed here, so its removal can be checked before the
    // next opening.
    removeFaults.dismiss();
    QVERIFY(QFile::remove(folder + QStringLiteral("/faults.plist")));
    // The next opening loads again.
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    driver.answerWith([](QWidget*) {});
    ContactsMainForm* page = open(node, driver);
    QVERIFY(page);
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The second dialog being a progress dialog shows that a load ran.
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("ProgressForm"));
    QVERIFY(node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid());
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:") + cached);
}

// A device whose sync service answers slowly: Cancel in the load's progress dialog ends the load
// at once; the cache, the stamp and the list stay as they were, and the next opening loads.
void TestContactsPage::cancelledLoadKeepsCache()
{
    auto* node = static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Sample iPhone")));
    QVERIFY(node);
    const QString folder = deviceFolder(QStringLiteral("sample"));
    const QString db = node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
    QVERIFY(openDevicePage(node));
    const QString dumpBefore = sqlite(db, QStringLiteral(".dump"));
    const QString cached = sqlite(db, QStringLiteral("select count(*) from contact"));
    QVERIFY(cached.toInt() > 0);

    node->device.loadedAt[_IOSDevice::ContactsLoaded] = QDateTime();
    // Every reply from the device is delayed by 500 ms, so the load is still running when Cancel
    // is clicked.
    writeFaults(folder, "<key>ReplyDelayMs</key><integer>500</integer>");
    auto removeFaults = qScopeGuard([folder] { QFile::remove(folder + QStringLiteral("/faults.plist")); });
    {
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok); // the notes box
        QElapsedTimer sinceCancel;
        driver.answerWith([&sinceCancel](QWidget* dialog) {
            QVERIFY(qobject_cast<ProgressForm*>(dialog));
            // Clicks Cancel 300 ms after the progress dialog appears and starts the clock; the
            // dialog is the timer's context, so the click is dropped if the dialog is gone first.
            QTimer::singleShot(300, dialog, [&sinceCancel, dialog] {
                sinceCancel.start();
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            });
        });
        ContactsMainForm* page = open(node, driver);
        // Elapsed time from the Cancel click until the page opened; -1 when the click never
        // happened.
        const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        QVERIFY(page);
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
        // Only the notes box and the progress dialog: a cancel raises no error box.
        QCOMPARE(driver.seen().size(), 2); // no error box after a cancel
        QVERIFY(afterCancel >= 0);
        // The load must stop within a second of Cancel, not wait for the slowed replies to run
        // out.
        QVERIFY2(afterCancel < 1000, qPrintable(QStringLiteral("%1 ms after Cancel").arg(afterCancel)));
        QVERIFY(!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid());
        // Cache, stamp, count and list all stay as they were before the cancelled load.
        QCOMPARE(sqlite(db, QStringLiteral(".dump")), dumpBefore);
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:") + cached);
        QCOMPARE(page->findChild<MyTreeView*>(QStringLiteral("treeContacts"))->model()->rowCount(), cached.toInt());
    }
    removeFaults.dismiss();
    QVERIFY(QFile::remove(folder + QStringLiteral("/faults.plist")));
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok);
    driver.answerWith([](QWidget*) {});
    QVERIFY(open(node, driver));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().at(1).className, QStringLiteral("ProgressForm"));
    QVERIFY(node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid());
}

void TestContactsPage::menuStatesByDeviceCount_data()
{
    QTest::addColumn<bool>("devicePage");
    QTest::addColumn<int>("devices");
    // The transfer entry's index holds false when there is no other device to send to.
    QTest::addColumn<bool>("transfer"); // the first entry of both lists: I2I on a device, DB2I on a database
    // On a device page its own device is no target, so one device leaves the transfer disabled.
    QTest::newRow("device page, its own device only") << true << 1 << false;
    QTest::newRow("device page, two devices") << true << 2 << true;
    QTest::newRow("local database, no device") << false << 0 << false;
    QTest::newRow("local database, one device") << false << 1 << true;
    QTest::newRow("local database, two devices") << false << 2 << true;
}

void TestContactsPage::menuStatesByDeviceCount()
{
    QFETCH(bool, devicePage);
    QFETCH(int, devices);
    QFETCH(bool, transfer);
    QTemporaryDir dir;
    QVERIFY(fillStore(dir.filePath(QStringLiteral("contacts.db")), people()));
    // A private device root, separate from the window's, holding as many virtual devices as the
    // row asks for.
    _RootDeviceItemNode root;
    for (int n = 0; n < devices; ++n) {
        _IOSDevice record;
        record.deviceFolder = dir.path(); // virtual: the page opens its folder's store
        record.uniqueDeviceId = QStringLiteral("virtual-%1").arg(n);
        root.children << new _IOSDeviceItemNode(record, &root);
    }
    _LocalDbItemNode localNode(QDir(dir.path()), {}, nullptr);
    // The page gets the private root, so it counts only those devices.
    ContactsMainForm page(devicePage ? root.children.first() : &localNode, &root);
    page.show();
    QList<bool> toolbar;
    // Only the enabled state of each entry is recorded; each action is deleted once read.
    for (QAction* action : page.toolbarActions()) {
        toolbar << action->isEnabled();
        delete action;
    }
    // A device page has seven toolbar entries and a database page six, with the transfer second on
    // a device page and first on a database page.
    QList<bool> expected(devicePage ? 7 : 6, true);
    expected[devicePage ? 1 : 0] = transfer;
    QCOMPARE(toolbar, expected);

    auto* tree = page.findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    tree->setCurrentIndex(tree->model()->index(0, 0));
    QList<bool> menu;
    ModalDriver driver;
    // Records the enabled state of each menu entry, then closes the menu so contextMenu returns.
    driver.answerWith([&menu](QWidget* w) {
        for (QAction* action : w->actions())
            menu << action->isEnabled();
        w->close();
    });
    page.contextMenu();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The context menu has one entry fewer than the toolbar, with the transfer in the same place.
    expected = QList<bool>(devicePage ? 6 : 5, true);
    expected[devicePage ? 1 : 0] = transfer;
    QCOMPARE(menu, expected);
}

// A second simulated device, with no contacts when first made; null when it could not be made.
_IOSDeviceItemNode* TestContactsPage::secondDevice()
{
    // The device is made only if it is not listed yet; later calls reuse the same node and the
    // contacts it has gained.
    if (!sourceNamed(QStringLiteral("Second iPhone"))) {
        ModalDriver driver(30000);
        driver.answer(QMessageBox::Ok);
        // Runs the device maker for a folder named "second" with no contacts. A non-zero exit, a
        // dialog left unanswered or a driver failure gives null.
        if (QProcess::execute(testenv::python(),
                              {testenv::sourceDir() + QStringLiteral("/tools/sampledevice/sampledevice.py"),
                               m_devices.path(), QStringLiteral("--folder"), QStringLiteral("second"),
                               QStringLiteral("--udid"), QStringLiteral("6b6b6b6b"), QStringLiteral("--name"),
                               QStringLiteral("Second iPhone"), QStringLiteral("--no-contacts")}) != 0 ||
            !driver.waitAnswered(30000) || !driver.failures().isEmpty())
            return nullptr;
        QElapsedTimer clock;
        clock.start();
        // Waits up to 30 s, in 20 ms steps, for the window to list the new device.
        while (!sourceNamed(QStringLiteral("Second iPhone")) && clock.elapsed() < 30000)
            QTest::qWait(20);
    }
    // Still null if the device never showed up in time.
    return static_cast<_IOSDeviceItemNode*>(sourceNamed(QStringLiteral("Second iPhone")));
}

void TestContactsPage::intoSecondDevice_data()
{
    QTest::addColumn<QString>("source"); // the page that acts
    QTest::addColumn<QString>("action"); // a filter of the import's file dialog, "I2I" or "DB2I"
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("gained");
    QTest::newRow("vCard import") << "Second iPhone"
                                  << "VCard Files(*.vcf)"
                                  << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Day;Dee;;;\r\nFN:Dee Day\r\n"
                                                "TEL;TYPE=CELL:+1 555 0142\r\nEND:VCARD\r\n")
                                  << QStringList{"Dee Day"};
    // Both rows of the CSV become contacts on the device.
    QTest::newRow("CSV import") << "Second iPhone"
                                << "CSV Files(*.csv)"
                                << QByteArray("First Name,Last Name,Mobile Phone\r\nEve,Fox,+1 555 0143\r\n"
                                              "Gil,Hart,+1 555 0144\r\n")
                                << QStringList{"Eve Fox", "Gil Hart"};
    // The gained name is filled in at run time with the last row of the sample list.
    QTest::newRow("I2I of the selection") << "Sample iPhone"
                                          << "I2I" << QByteArray() << QStringList(); // the list's last contact
    // The database transfer sends both of its people.
    QTest::newRow("DB2I of the whole database") << "Saved"
                                                << "DB2I" << QByteArray() << QStringList{"Ada Byron", "Bo Chan"};
}

void TestContactsPage::intoSecondDevice()
{
    QFETCH(QString, source);
    QFETCH(QString, action);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, gained);
    // The second device gains contacts in each row, so every row compares with the names read just
    // before it acts.
    const QString folder = deviceFolder(QStringLiteral("second"));
    _IOSDeviceItemNode* second = secondDevice();
    QVERIFY(second);
    const QString records = folder + QStringLiteral("/sync/com.apple.Contacts/records.plist");
    AbsTreeItemModel::_ItemNode* node = sourceNamed(source);
    QVERIFY(node);
    ContactsMainForm* page = openAnyPage(node);
    QVERIFY(page);
    const QStringList before = deviceContactNames(records);
    // The target's load stamp, which a transfer must leave unchanged.
    const QDateTime stamp = second->device.loadedAt[_IOSDevice::ContactsLoaded];
    QSignalSpy finished(page, &ContactsMainForm::backupFinished);

    QStringList offered;
    // The chooser handler picks the second device; for imports it is not needed.
    BoxRecorder boxes(pickDevice(QStringLiteral("Second iPhone"), &offered));
    QTemporaryDir in;
    auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
    if (action == QLatin1String("I2I")) {
        auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
        // The last row of the list is selected and its name added to the expected gains.
        const QModelIndex last = tree->model()->index(tree->model()->rowCount() - 1, 0);
        gained << last.data().toString();
        tree->setCurrentIndex(last);
        page->miI2I();
    } else if (action == QLatin1String("DB2I")) {
        page->miToolbarDB2I();
    } else {
        QFile input(in.filePath(QStringLiteral("in")));
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write(file);
        input.close();
        answerFileDialog(input.fileName(), action);
        page->miImport();
    }
    // Waits for the result box, which may come after the call has returned.
    QTRY_VERIFY(boxes.texts.size() >= 1);
    // Only the success box, no warning or error.
    QCOMPARE(boxes.texts.size(), 1); // the success text
    QStringList expected = before + gained;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(deviceContactNames(records), expected);
    // Transfer actions start with "I" or "D"; the import filters start with "V" or "C".
    if (action.startsWith(QLatin1Char('I')) || action.startsWith(QLatin1Char('D'))) {
        // A transfer: the page's own device is never offered; the target's stamp stays.
        QVERIFY(offered.contains(QStringLiteral("Second iPhone")));
        if (node->type == NODE_IOS_DEVICE)
            QVERIFY(!offered.contains(node->text));
        // Sending contacts to the device does not mark its contacts as loaded.
        QCOMPARE(second->device.loadedAt[_IOSDevice::ContactsLoaded], stamp);
    } else {
        // An import on the device's page: its list shows the new contacts.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(),
                 QStringLiteral("Total:%1").arg(expected.size()));
    }
    // None of these actions emits backupFinished, which reports a change to a local database.
    QCOMPARE(finished.size(), 0);
}

void TestContactsPage::transferToVirtualDeviceRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("DB2I from a local database") << "Saved";
    QTest::newRow("I2I from the sample device") << "Sample iPhone";
}

void TestContactsPage::transferToVirtualDeviceRefused()
{
    QFETCH(QString, source);
    // The chooser offers the virtual device too; it has no sync service to take the contacts.
    AbsTreeItemModel::_ItemNode* node = sourceNamed(source);
    QVERIFY(node);
    ContactsMainForm* page = openAnyPage(node);
    QVERIFY(page);
    // Snapshots of the virtual store, its folder and the cache path, all compared after the
    // refused transfer.
    const QDir virtualDir(dataDir().absoluteFilePath(QStringLiteral("virtual_ios/v1")));
    const QString virtualStore = virtualDir.filePath(QStringLiteral("contacts.db"));
    const QString dumpBefore = sqlite(virtualStore, QStringLiteral(".dump"));
    const QStringList filesBefore = virtualDir.entryList(QDir::Files);
    const QString cache = dataDir().absoluteFilePath(QStringLiteral("ios_cache/virtual-1"));
    const bool cacheBefore = QFileInfo::exists(cache);

    QStringList offered;
    // Picks the virtual device in the chooser.
    BoxRecorder boxes(pickDevice(QStringLiteral("Bench phone"), &offered));
    if (node->type == NODE_IOS_DEVICE)
        page->miToolbarI2I();
    else
        page->miToolbarDB2I();
    QTRY_VERIFY(boxes.texts.size() >= 1);
    // Waits a little longer, so a second box that comes late is also counted.
    QTest::qWait(100);
    QVERIFY(offered.contains(QStringLiteral("Bench phone")));
    QCOMPARE(boxes.texts.size(), 1);
    // The only box says there is no connection to the device.
    QVERIFY2(boxes.texts.first().contains(QStringLiteral("No device connection.")), qPrintable(boxes.texts.first()));
    QCOMPARE(sqlite(virtualStore, QStringLiteral(".dump")), dumpBefore);
    QCOMPARE(virtualDir.entryList(QDir::Files), filesBefore);
    QCOMPARE(QFileInfo::exists(cache), cacheBefore);
    // Even if the cache folder existed before, no contacts store was created in it.
    QVERIFY(!QFileInfo::exists(cache + QStringLiteral("/contacts.db")));
}

void TestContactsPage::portraitsKeptByCommands_data()
{
    QTest::addColumn<QString>("command");
    // One row per command that shows, edits or copies the pictured contact.
    for (const char* command : {"card", "edit", "export", "backup", "transfer"})
        QTest::newRow(command) << command;
}

// The list keeps no photo bytes: its icon, the card and every command that edits or copies a
// contact read them from the store, so Ada's portrait arrives whole (sqlite3, vobject, plistlib).
void TestContactsPage::portraitsKeptByCommands()
{
    QFETCH(QString, command);
    const QByteArray bytes = portrait(QColor(70, 130, 180));
    // Upper-case hex, matching what sqlite's hex() returns for the stored bytes.
    const QString hex = QString::fromLatin1(bytes.toHex().toUpper());
    // Lower-case SHA-1 hex, matching what python's hexdigest prints.
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    // Reads data15 of the pictured contact's rows of type 2 as hex, from any store.
    const auto storedHex = [](const QString& db) {
        return sqlite(db, QStringLiteral("select hex(d.data15) from data d join contact c on c._id = d.contact_id "
                                         "where d.type = 2 and c.full_name = 'Ada Byron';"));
    };
    LocalPage local;
    ContactsMainForm* page = nullptr;
    // The transfer row sends the shared "Saved" database to the second device; the other rows use
    // a fresh local page.
    if (command == QLatin1String("transfer")) {
        QVERIFY(secondDevice());
        page = openAnyPage(sourceNamed(QStringLiteral("Saved")));
    } else {
        QVERIFY(local.make());
        page = local.page.get();
    }
    QVERIFY(page);
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    const int ada = rowNamed(tree->model(), QStringLiteral("Ada Byron"));
    QVERIFY(ada >= 0);
    // The list icon must equal the small picture made from the stored bytes.
    QCOMPARE(tree->model()->index(ada, 0).data(Qt::DecorationRole).value<QImage>(),
             ItemModelContacts::picture18(bytes));
    tree->setCurrentIndex(tree->model()->index(ada, 0));
    auto* card = page->findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    QVERIFY(!isOneColour(photoLabel(card)->pixmap()));

    if (command == QLatin1String("edit")) {
        // Only the phone changes; the photo row is written back as it was.
        BoxRecorder boxes([](QWidget* w) {
            auto* dialog = qobject_cast<EditContactForm*>(w);
            QVERIFY(dialog);
            // The edit dialog arrives with the stored photo bytes loaded.
            QVERIFY(!dialog->editor()->photoFields.bytes.isEmpty());
            const QList<QLineEdit*> edits =
                dialog->editor()->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
            QVERIFY(!edits.isEmpty());
            edits.first()->setText(QStringLiteral("+44 20 7946 0777"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
        });
        page->miEdit();
        // An edit on a local database raises no box.
        QCOMPARE(boxes.texts, QStringList());
        // The new number is stored once.
        QCOMPARE(sqlite(local.db(), QStringLiteral("select count(*) from data where data1 = '+44 20 7946 0777';")),
                 QStringLiteral("1"));
        // The stored photo bytes are the original PNG, byte for byte.
        QCOMPARE(storedHex(local.db()), hex);
        QVERIFY(!isOneColour(photoLabel(card)->pixmap()));
    } else if (command == QLatin1String("export")) {
        QTemporaryDir out;
        answerFileDialog(out.filePath(QStringLiteral("all.vcf")), QStringLiteral("VCard Files(*.vcf)"));
        auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
        // With nothing selected the export writes every contact.
        tree->clearSelection();
        BoxRecorder boxes;
        page->miToolbarExport();
        QCOMPARE(boxes.texts.size(), 1);
        const QString script =
            QStringLiteral("import hashlib,sys,vobject\n"
                           "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                           "  if c.fn.value=='Ada Byron': print(hashlib.sha1(c.photo.value).hexdigest())\n");
        // The photo vobject reads for the pictured contact has the SHA-1 of the original PNG.
        QCOMPARE(run(testenv::python(), {QStringLiteral("-c"), script, out.filePath(QStringLiteral("all.vcf"))}), sha1);
    } else if (command == QLatin1String("backup")) {
        QString chosen;
        BoxRecorder boxes([&chosen](QWidget* w) {
            auto* names = w->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
            QVERIFY(names);
            // Types a database name into the backup dialog and accepts it.
            names->setCurrentText(QStringLiteral("Portraits"));
            chosen = names->currentText();
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        page->miBackup();
        QCOMPARE(chosen, QStringLiteral("Portraits"));
        QCOMPARE(boxes.texts.size(), 1);
        // The new database stores the photo bytes unchanged.
        QCOMPARE(storedHex(localDatabasesDir().absoluteFilePath(QStringLiteral("Portraits/contacts.db"))), hex);
    } else if (command == QLatin1String("transfer")) {
        QStringList offered;
        BoxRecorder boxes(pickDevice(QStringLiteral("Second iPhone"), &offered));
        // Sends the whole database to the second device.
        page->miDB2I();
        QTRY_VERIFY(boxes.texts.size() >= 1);
        QCOMPARE(boxes.texts.size(), 1);
        const QString script = QStringLiteral(
            "import hashlib,plistlib,sys\n"
            "for r in plistlib.load(open(sys.argv[1],'rb')).values():\n"
            "  if r.get('first name')=='Ada' and 'image' in r: print(hashlib.sha1(r['image']).hexdigest())\n");
        // The image in the device record has the SHA-1 of the original bytes.
        QCOMPARE(run(testenv::python(), {QStringLiteral("-c"), script,
                                         deviceFolder(QStringLiteral("second")) +
                                             QStringLiteral("/sync/com.apple.Contacts/records.plist")}),
                 sha1);
    }
}

void TestContactsPage::backupImportedThroughWindow_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("encrypted") << QStringLiteral("s3cret");
}

void TestContactsPage::backupImportedThroughWindow()
{
    QFETCH(QString, password);
    // Each row gets its own device name and database name, so the two imports do not clash.
    const QString name = password.isEmpty() ? QStringLiteral("Cast plain") : QStringLiteral("Cast locked");
    const QString database = password.isEmpty() ? QStringLiteral("CastPlain") : QStringLiteral("CastLocked");
    // A backup whose address book holds the sample device's pictured people.
    QTemporaryDir source;
    const QString generator = testenv::sourceDir() + QStringLiteral("/tools/backupgen/backupgen.py");
    // The generator writes the source data for the backup and prints nothing on success.
    QCOMPARE(
        run(testenv::python(), {generator, QStringLiteral("sample-source"), source.path(), QStringLiteral("--cast")}),
        QString());
    // Builds the backup in the default backup root under the database's name, with the device name
    // given and an iteration count of 50.
    QStringList backup{generator,
                       QStringLiteral("backup"),
                       source.path(),
                       BackupManifest::defaultBackupRoot().absoluteFilePath(database),
                       QStringLiteral("--name"),
                       name,
                       QStringLiteral("--iter"),
                       QStringLiteral("50")};
    // A password makes the generator write an encrypted backup, which the import must then unlock.
    if (!password.isEmpty())
        backup << QStringLiteral("--password") << password;
    QCOMPARE(run(testenv::python(), backup), QString());

    // The main window's import command: the backup, its password, the database's name.
    BoxRecorder boxes([&](QWidget* w) {
        if (auto* list = w->findChild<QTreeView*>(QStringLiteral("listBackups"))) {
            // Listed as "<device name>-<folder>".
            bool found = false;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                // Any row whose text starts with the device name and a dash is selected; when
                // several match, the last one stays current.
                if (list->model()->index(row, 0).data().toString().startsWith(name + QLatin1Char('-'))) {
                    list->setCurrentIndex(list->model()->index(row, 0));
                    found = true;
                }
            }
            // Cancel is pressed when no row matches, so the dialog closes and the failed check
            // below ends the slot instead of hanging.
            QTest::mousePress(
                w->findChild<QPushButton*>(found ? QStringLiteral("btnLoad") : QStringLiteral("btnCancel")),
                Qt::LeftButton);
            QVERIFY(found);
        } else if (auto* passcode = w->findChild<QLineEdit*>(QStringLiteral("txtPasscode"))) {
            passcode->setText(password);
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        } else if (auto* names = w->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"))) {
            names->setEditText(database);
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        } else {
            // Any other dialog fails the slot, naming its class.
            QFAIL(qPrintable(w->metaObject()->className()));
        }
    });
    // The main window's import command, triggered by its action.
    m_window->findChild<QAction*>(QStringLiteral("miLoadItunesBackup"))->trigger();
    // Waits until the window lists the new database.
    QTRY_VERIFY(sourceNamed(database));

    ModalDriver driver;
    ContactsMainForm* page = open(sourceNamed(database), driver);
    QVERIFY(page);
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    // The backup's address book holds 12 contacts.
    QCOMPARE(tree->model()->rowCount(), 12);
    const int row = rowNamed(tree->model(), QStringLiteral("Aiko Tanaka"));
    QVERIFY(row >= 0);
    tree->setCurrentIndex(tree->model()->index(row, 0));
    auto* card = page->findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    QVERIFY(!isOneColour(photoLabel(card)->pixmap()));
    // The card shows the phone of the chosen contact.
    QVERIFY(cardTexts(card).join(QLatin1Char(' ')).contains(QStringLiteral("+81 90 1234 5678")));
}

// Values with no place to break (a note of 76 digits as a real backup held one, a long e-mail
// address, a link's long token) on the card at the main window's default size: each lies whole in
// its label, inside the card's content, and the card scrolls sideways far enough to show it.
void TestContactsPage::longValuesReadWhole()
{
    const QString digits =
        QStringLiteral("4929107551602263871093355204768512397701483216659087741526390718824405930172");
    // Checks the note really holds 76 characters.
    QCOMPARE(digits.size(), 76);
    const QString email = QStringLiteral("bartholomew.featherstonehaugh@consolidatedholdings.example");
    const QString link =
        QStringLiteral("https://click.mailer.example/ls/click?upn=Q3xJv8Kp2WmZr4Ty9NbLd6Hs1GfCq7Ue5Va0");
    pim::_Contact contact(0, QString(), QStringLiteral("Bartholomew Featherstonehaugh"));
    contact.entities[pim::ENTITY_NAME] << row(
        {{"data1", contact.fullName}, {"data2", "Bartholomew"}, {"data3", "Featherstonehaugh"}});
    contact.entities[pim::ENTITY_EMAIL] << row({{"data1", email}, {"data2", 2}});
    contact.entities[pim::ENTITY_WEBSITE] << row({{"data1", link}, {"data2", 1}});
    contact.entities[pim::ENTITY_NOTE] << row({{"data1", digits}});
    const QString name = QStringLiteral("Long values");
    const QDir folder(localDatabasesDir().absoluteFilePath(name));
    QVERIFY(QDir().mkpath(folder.path()));
    QVERIFY(fillStore(folder.filePath(QStringLiteral("contacts.db")), {contact}));
    // Has the window take note of the new database folder; the next line checks that it is listed.
    m_window->updateLocalDbCounts(name);
    QVERIFY(sourceNamed(name));

    // The size a new main window opens at.
    const QSize before = m_window->size();
    // Puts the window back to its earlier size when the slot ends, even after a failed check.
    auto restore = qScopeGuard([&] { m_window->resize(before); });
    // The window is resized to 1000 by 680 for this check.
    m_window->resize(1000, 680);
    ModalDriver driver;
    ContactsMainForm* page = open(sourceNamed(name), driver);
    QVERIFY(page);
    QTRY_VERIFY(page->isVisible());
    auto* tree = page->findChild<MyTreeView*>(QStringLiteral("treeContacts"));
    QCOMPARE(tree->model()->rowCount(), 1);
    tree->setCurrentIndex(tree->model()->index(0, 0));
    auto* card = page->findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    QVERIFY(card);
    QWidget* content = card->widget();
    // Waits for the card to show the contact's name first.
    QTRY_COMPARE(cardTexts(card).value(0), contact.fullName);

    // Each pair is the label's full text and the value that must fit whole inside it.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("Work:") + email, email}, {QStringLiteral("Home page:") + link, link}, {digits, digits}};
    for (const auto& [text, value] : values) {
        QLabel* label = nullptr;
        // The last label whose text matches exactly is kept.
        for (QLabel* candidate : content->findChildren<QLabel*>())
            label = candidate->text() == text ? candidate : label;
        QVERIFY2(label, qPrintable(text));
        QVERIFY(label->isVisible());
        // Wider than the card: without sideways room it would be cut.
        const int wide = QFontMetrics(label->font()).horizontalAdvance(value);
        // The value must be wider than the card's viewport, or the check would prove nothing.
        QVERIFY2(wide > card->viewport()->width(), qPrintable(QStringLiteral("%1 fits anyway").arg(value)));
        // The label's content is at least as wide as the value, so the value is neither cut nor
        // wrapped.
        QVERIFY2(label->contentsRect().width() >= wide,
                 qPrintable(QStringLiteral("%1: %2 px of %3").arg(value).arg(label->contentsRect().width()).arg(wide)));
        // The label is tall enough for its own text at its width.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(value));
        const QRect inContent(label->mapTo(content, QPoint(0, 0)), label->size());
        // The label lies wholly inside the card's content widget.
        QVERIFY(content->rect().contains(inContent));
    }
    // The scroll bar reaches the content's right edge.
    QScrollBar* sideways = card->horizontalScrollBar();
    QTRY_VERIFY(sideways->isVisible());
    // The scroll range equals how far the content is wider than the viewport, so scrolling to the
    // end reaches its right edge.
    QCOMPARE(sideways->maximum(), content->width() - card->viewport()->width());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("contacts-long-values")));
    // Scrolled fully right for the second screenshot.
    sideways->setValue(sideways->maximum());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("contacts-long-values-scrolled")));
}

// Creates the application object, runs every slot in order and returns the failure count.
QTEST_MAIN(TestContactsPage)
#include "test_contacts_page.moc"
