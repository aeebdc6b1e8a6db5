// Contact edits on a connected device's page, through the page's widgets: what the device holds
// afterwards (its records read with plistlib) and what the cache holds (the sqlite3 tool) must
// agree, values and ids; an Apply without change writes and sends nothing; company cards stay
// company cards; the tool bar's commands take the contacts as edited.

#include "BoxRecorder.h"
#include "ContactEditor.h"
#include "ContactPageUtil.h"
#include "ContactsMainForm.h"
#include "DataFolders.h"
#include "DateEntitiesEditor.h"
#include "EditContactForm.h"
#include "FileDialogs.h"
#include "GenericEntitiesEditor.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "SampleDeviceWindow.h"
#include "TestEnvironment.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace contactpage;

namespace {

// Tests drive the contacts page of a sample device window through its widgets and dialogs, then
// check the device and its cache against each other. initTestCase writes the device's records file
// once with a Python plistlib script. Each test then opens the page, selects a row, and lets a
// ModalDriver callback fill the edit dialog and press Apply. Afterwards the test reads the records
// back with Python and the cache with sqlite, and compares them, the records file's sha1sum and
// the sync journal count with values taken before the edit. All tests share the one "edits"
// device, so an edit stays in place for the slots that run after it.
const QString kDevice = QStringLiteral("Edit iPhone");

// The device's contacts, written with plistlib: a person with phonetic names and an address with
// a country code, a company card, a phone of a type word the program does not know, a person
// whose phones the tests add, change and remove, and one with dates at the midnight of days that
// had none in America/Sao_Paulo (summer time began at 00:00).
const char* const kRecords = R"(
import datetime,plistlib,sys
E='com.apple.syncservices.RecordEntityName'
C='com.apple.contacts.'
r={}
r['1']={E:C+'Contact','first name':'Ingrid','last name':'Berg','first name yomi':'Ingri',
        'last name yomi':'Baerg','display as company':'person','birthday':datetime.datetime(1980,5,17,12,0,0)}
r['5/1/2']={E:C+'Street Address','contact':['1'],'type':'home','street':'Strandgaten 5','city':'Bergen',
            'postal code':'5013','country':'Norway','country code':'no'}
r['2']={E:C+'Contact','company name':'Fjord Ferjer AS','department':'Booking','display as company':'company'}
r['3/2/3']={E:C+'Phone Number','contact':['2'],'type':'work','value':'+47 55 00 00 01'}
r['3']={E:C+'Contact','first name':'Tomas','last name':'Ruiz','display as company':'person'}
r['3/3/4']={E:C+'Phone Number','contact':['3'],'type':'iPhone','value':'+34 600 000 004'}
r['4']={E:C+'Contact','first name':'Bea','last name':'Lund','display as company':'person'}
r['4/4/5']={E:C+'Email Address','contact':['4'],'type':'home','value':'bea@example.org'}
r['5']={E:C+'Contact','first name':'Dora','last name':'Costa','display as company':'person',
        'birthday':datetime.datetime(1999,10,3)}
r['12/5/6']={E:C+'Date','contact':['5'],'type':'anniversary','value':datetime.datetime(2018,11,4)}
plistlib.dump(r,open(sys.argv[1],'wb'))
)";

// Sorting makes device-versus-cache comparisons independent of row order. An empty text gives an
// empty list rather than one empty string, so a contact with no rows compares equal to an empty
// list.
QStringList lines(const QString& text)
{
    QStringList all = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    std::sort(all.begin(), all.end());
    return all;
}

// The phones, e-mails and web pages naming the device contact, as "id|value" (plistlib).
QStringList deviceItems(const QString& records, const QString& contactId)
{
    const QString script = QStringLiteral("import plistlib,sys\n"
                                          "for k,r in plistlib.load(open(sys.argv[1],'rb')).items():\n"
                                          "  if sys.argv[2] in r.get('contact',[]) and 'value' in r:\n"
                                          "    print('%s|%s'%(k,r['value']))\n");
    return lines(run(testenv::python(), {QStringLiteral("-c"), script, records, contactId}));
}

// The same rows of that contact in the cache, as "source id|value".
QStringList cacheItems(const QString& db, const QString& contactId)
{
    // The output has the same "id|value" shape as deviceItems, so the two sorted lists can be
    // compared directly, ids included. The id is pasted into a quoted literal; the ids used here
    // are plain digits.
    return lines(sqlite(db, QStringLiteral("select d.src_id || '|' || d.data1 from data d join contact c on "
                                           "c._id = d.contact_id where c.src_id = '%1' and d.type in (3, 4, 13);")
                                .arg(contactId)));
}

// The SHOWN keys of each device record whose KEY holds VALUE, as "key=value;..." (plistlib).
QStringList deviceContactsWith(const QString& records, const QString& key, const QString& value,
                               const QStringList& shown)
{
    // Keys missing from a record print as empty, and the keys come out in the order given. For
    // example, the shown keys {"display as company", "department"} on the company card give
    // "display as company=company;department=Booking".
    const QString script = QStringLiteral("import plistlib,sys\n"
                                          "for r in plistlib.load(open(sys.argv[1],'rb')).values():\n"
                                          "  if r.get(sys.argv[2])==sys.argv[3]:\n"
                                          "    print(';'.join('%s=%s'%(k,r.get(k,'')) for k in sys.argv[4:]))\n");
    return lines(run(testenv::python(), QStringList{QStringLiteral("-c"), script, records, key, value} + shown));
}

QList<QLineEdit*> phoneEdits(EditContactForm* dialog)
{
    // Only line edits directly under the phone editor count. Callers take last() as the newest
    // row, so this relies on added rows' edits coming last among its children.
    return dialog->editor()->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
}

QLineEdit* phoneEdit(EditContactForm* dialog, const QString& number)
{
    // Returns the first row whose text matches exactly, or null; every caller checks the result
    // with QVERIFY.
    for (QLineEdit* edit : phoneEdits(dialog))
        if (edit->text() == number)
            return edit;
    return nullptr;
}

// Presses the remove button in the row of this line edit of an entity editor.
void removeRowOf(QLineEdit* edit)
{
    // Assumes the row widgets sit in a grid with the remove button in column 2 of the same row. A
    // failed QVERIFY records the failure and returns from this helper only.
    auto* grid = qobject_cast<QGridLayout*>(edit->parentWidget()->layout());
    QVERIFY(grid);
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(edit), &row, &column, &rows, &columns);
    // itemAtPosition is given the edit's own row, so the button removes that row and no other.
    auto* remove = qobject_cast<QToolButton*>(grid->itemAtPosition(row, 2)->widget());
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
}

void addPhone(EditContactForm* dialog, const QString& number)
{
    // add() appends a row; the number is then typed key by key into the last direct-child line
    // edit.
    dialog->editor()->phoneEditor->add();
    QTest::keyClicks(phoneEdits(dialog).last(), number);
}

void apply(EditContactForm* dialog)
{
    // btnSave is the button the tests call Apply.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
}

// Answers the local database chooser with a database of this name.
std::function<void(QWidget*)> chooseLocalDb(const QString& name)
{
    // The lambda copies the name, so it stays valid after this function returns. It picks the name
    // in the combo box and presses OK.
    return [name](QWidget* w) {
        auto* names = w->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
        QVERIFY(names);
        names->setCurrentText(name);
        QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    };
}

} // namespace

class TestContactDeviceEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void applyWithoutChange_data();
    void applyWithoutChange();
    void datesShowAsTheirDays();
    void addedRowsReachDeviceAndCache();
    void newContactWithSeveralRowsOfEachKind();
    void addedPhonesRefused_data();
    void addedPhonesRefused();
    void companyCardCopied_data();
    void companyCardCopied();
    void companyCardEdited();
    void toolbarCommandsTakeEdits_data();
    void toolbarCommandsTakeEdits();

private:
    // Opens the device's contacts page (loading the device's contacts the first time).
    ContactsMainForm* openPage();
    // Edits the contact of the row named NAME through the edit dialog; FILL fills in the dialog and
    // presses Apply. Any box is a failure.
    void edit(ContactsMainForm* page, const QString& name, const std::function<void(EditContactForm*)>& fill);
    // Looks the tree up by object name each time; it is null if the page has no such child.
    MyTreeView* tree(ContactsMainForm* page) { return page->findChild<MyTreeView*>(QStringLiteral("treeContacts")); }
    // Makes the row named NAME current; false when the list has none.
    bool select(ContactsMainForm* page, const QString& name);
    QString cache() const;
    QString folder() const { return m_sample.devicePath(QStringLiteral("edits")); }
    QString records() const { return folder() + QStringLiteral("/sync/com.apple.Contacts/records.plist"); }
    // Used as a before/after count: an Apply that changes nothing must leave it unchanged.
    int syncSessions() const { return testenv::journalCount(folder(), QStringLiteral("com.apple.mobilesync")); }

    // The one sample window and its devices, shared by every slot.
    SampleDeviceWindow m_sample;
};

void TestContactDeviceEdit::initTestCase()
{
    pages::registerContactsPage();
    QString error;
    QVERIFY2(m_sample.start(&error), qPrintable(error));
    // The device is added with its own udid and name; the contacts it holds are the records
    // written just below.
    QVERIFY2(m_sample.addDevice(QStringLiteral("edits"), kDevice,
                                {QStringLiteral("--udid"), QStringLiteral("7c7c7c7c"), QStringLiteral("--name"),
                                 kDevice, QStringLiteral("--no-contacts")},
                                &error),
             qPrintable(error));
    // Creates the folder for records.plist, because the script only opens the file and would fail
    // without it.
    QVERIFY(QDir().mkpath(QFileInfo(records()).path()));
    // Comparing with an empty string makes any output from the seeding script fail the setup.
    QCOMPARE(run(testenv::python(), {QStringLiteral("-c"), QString::fromLatin1(kRecords), records()}), QString());
}

QString TestContactDeviceEdit::cache() const
{
    // Casts without a check, so it assumes the source named kDevice exists and is an iOS device
    // node.
    auto* node = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(kDevice));
    return node->device.cacheDir().absoluteFilePath(QStringLiteral("contacts.db"));
}

ContactsMainForm* TestContactDeviceEdit::openPage()
{
    auto* node = static_cast<_IOSDeviceItemNode*>(m_sample.sourceNamed(kDevice));
    if (!node)
        return nullptr;
    // Every modal wait in these tests uses a 30000 ms limit.
    ModalDriver driver(30000);
    driver.answer(QMessageBox::Ok); // the notes box
    // The progress form is expected only on the first open; later opens find ContactsLoaded
    // already stamped and skip it.
    if (!node->device.loadedAt[_IOSDevice::ContactsLoaded].isValid())
        driver.passOver(QStringLiteral("ProgressForm"));
    auto* page = qobject_cast<ContactsMainForm*>(m_sample.openCategory(node, NODE_CONTACTS, driver));
    if (!driver.failures().isEmpty())
        qWarning() << driver.failures();
    // Any driver failure returns null, so the caller's QVERIFY(page) stops the test; the failures
    // are printed first.
    return driver.failures().isEmpty() ? page : nullptr;
}

bool TestContactDeviceEdit::select(ContactsMainForm* page, const QString& name)
{
    // A negative row means no row has that name; column 0 is made current, and miEdit acts on the
    // current row.
    const int row = rowNamed(tree(page)->model(), name);
    if (row >= 0)
        tree(page)->setCurrentIndex(tree(page)->model()->index(row, 0));
    return row >= 0;
}

void TestContactDeviceEdit::edit(ContactsMainForm* page, const QString& name,
                                 const std::function<void(EditContactForm*)>& fill)
{
    QVERIFY2(select(page, name), qPrintable(name));
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    // fill runs while the dialog is open. If fill leaves the dialog open, for example because
    // Apply was refused, the dialog is rejected so miEdit can return.
    driver.answerWith([&](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        fill(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    page->miEdit();
    // The driver's failures include QVERIFY-style failures raised inside fill, which is why they
    // are checked after the wait.
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
}

void TestContactDeviceEdit::applyWithoutChange_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("phonetic names, an address with a country code") << "Ingrid Berg";
    QTest::newRow("company card") << "Fjord Ferjer AS";
    QTest::newRow("phone of an unknown type") << "Tomas Ruiz";
}

void TestContactDeviceEdit::applyWithoutChange()
{
    QFETCH(QString, name);
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    // The whole cache is dumped as text, so any change to any table fails the comparisons below.
    const QString dump = sqlite(cache(), QStringLiteral(".dump"));
    // The values the editor does not show are there to lose.
    for (const char* hidden : {"'Baerg'", "'no'", "'company'"})
        QVERIFY2(dump.contains(QLatin1String(hidden)), hidden);
    // The sha1sum output of the records file shows whether the device side was rewritten.
    const QString sha1 = run(QStringLiteral("sha1sum"), {records()});
    const int sessions = syncSessions();
    edit(page, name, [](EditContactForm* dialog) { apply(dialog); });
    QCOMPARE(sqlite(cache(), QStringLiteral(".dump")), dump);
    QCOMPARE(syncSessions(), sessions);
    QCOMPARE(run(QStringLiteral("sha1sum"), {records()}), sha1);
}

// The editor shows each stored date as its day in every zone, and an Apply without change keeps it.
void TestContactDeviceEdit::datesShowAsTheirDays()
{
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    const QString dump = sqlite(cache(), QStringLiteral(".dump"));
    // Both dates are stored as midnight text without a zone, so the dialog must show them as those
    // same days.
    QVERIFY(dump.contains(QLatin1String("'1999-10-03T00:00:00'")));
    QVERIFY(dump.contains(QLatin1String("'2018-11-04T00:00:00'")));
    const int sessions = syncSessions();
    QList<QDate> shown;
    edit(page, QStringLiteral("Dora Costa"), [&shown](EditContactForm* dialog) {
        for (auto* date : dialog->editor()->dateEditor->findChildren<QDateTimeEdit*>(Qt::FindDirectChildrenOnly))
            shown << date->date();
        apply(dialog);
    });
    // Sorting removes any dependence on the order of the date rows in the editor.
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QList<QDate>{QDate(1999, 10, 3), QDate(2018, 11, 4)}));
    QCOMPARE(sqlite(cache(), QStringLiteral(".dump")), dump);
    QCOMPARE(syncSessions(), sessions);
}

void TestContactDeviceEdit::addedRowsReachDeviceAndCache()
{
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    // The cache keeps the device record key as src_id, so Bea Lund is "4", as in the seeded
    // records.
    const QString bea = sqlite(cache(), QStringLiteral("select src_id from contact where full_name = 'Bea Lund'"));
    QCOMPARE(bea, QStringLiteral("4"));
    // Checks that device and cache hold the same rows with the same ids, that no id contains '-',
    // and that the sorted values equal VALUES. VALUES must already be sorted: '+' sorts before
    // 'b', so the phones come before the e-mail.
    const auto agree = [&](const QStringList& values) {
        const QStringList device = deviceItems(records(), bea);
        QCOMPARE(device, cacheItems(cache(), bea));
        QStringList shown;
        for (const QString& item : device) {
            // Every row has a device id of its own, none left at the local stand-in.
            QVERIFY2(!item.section(QLatin1Char('|'), 0, 0).contains(QLatin1Char('-')), qPrintable(item));
            shown << item.section(QLatin1Char('|'), 1);
        }
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, values);
    };

    // Two phones added in one edit: two device records, two ids in the cache.
    edit(page, QStringLiteral("Bea Lund"), [](EditContactForm* dialog) {
        addPhone(dialog, QStringLiteral("+47 400 00 001"));
        addPhone(dialog, QStringLiteral("+47 400 00 002"));
        // A row added, filled and removed again in the same edit is nothing.
        addPhone(dialog, QStringLiteral("+47 400 00 003"));
        // last() is the third phone's row here, the one typed just before.
        removeRowOf(phoneEdits(dialog).last());
        apply(dialog);
    });
    agree({"+47 400 00 001", "+47 400 00 002", "bea@example.org"});
    // Snapshot of Bea's rows after the first edit; only its size is used later.
    const QStringList ids = deviceItems(records(), bea);

    // A change of an added phone replaces its record.
    edit(page, QStringLiteral("Bea Lund"), [](EditContactForm* dialog) {
        QLineEdit* phone = phoneEdit(dialog, QStringLiteral("+47 400 00 001"));
        QVERIFY(phone);
        phone->setText(QStringLiteral("+47 400 00 011"));
        apply(dialog);
    });
    agree({"+47 400 00 002", "+47 400 00 011", "bea@example.org"});
    // Three rows before and three after: the changed phone replaces its record instead of adding
    // one.
    QCOMPARE(deviceItems(records(), bea).size(), ids.size());

    // Removing the other takes it off the device.
    edit(page, QStringLiteral("Bea Lund"), [](EditContactForm* dialog) {
        QLineEdit* phone = phoneEdit(dialog, QStringLiteral("+47 400 00 002"));
        QVERIFY(phone);
        removeRowOf(phone);
        apply(dialog);
    });
    agree({"+47 400 00 011", "bea@example.org"});
}

void TestContactDeviceEdit::newContactWithSeveralRowsOfEachKind()
{
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    // A new contact goes through miAdd, so no row is selected first.
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith([](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        ContactEditor* editor = dialog->editor();
        QTest::keyClicks(editor->nameFields.firstName, QStringLiteral("Nils"));
        QTest::keyClicks(editor->nameFields.lastName, QStringLiteral("Dahl"));
        addPhone(dialog, QStringLiteral("+47 400 00 101"));
        addPhone(dialog, QStringLiteral("+47 400 00 102"));
        for (GenericEntitiesEditor* rows : {editor->emailEditor, editor->websiteEditor}) {
            const QString kind = rows == editor->emailEditor ? QStringLiteral("nils%1@example.org")
                                                             : QStringLiteral("https://example.org/nils%1");
            for (int n = 1; n <= 2; ++n) {
                rows->add();
                QTest::keyClicks(rows->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).last(), kind.arg(n));
            }
        }
        apply(dialog);
    });
    page->miAdd();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));

    const QString nils = sqlite(cache(), QStringLiteral("select src_id from contact where full_name = 'Nils Dahl'"));
    // The contact must have a device id: not empty and not starting with '-'.
    QVERIFY2(!nils.isEmpty() && !nils.startsWith(QLatin1Char('-')), qPrintable(nils));
    // Exactly one device contact has the first name Nils, and its last name is Dahl.
    QCOMPARE(deviceContactsWith(records(), QStringLiteral("first name"), QStringLiteral("Nils"),
                                {QStringLiteral("last name")}),
             QStringList{"last name=Dahl"});
    const QStringList device = deviceItems(records(), nils);
    // Six rows: two phones, two e-mails and two web pages.
    QCOMPARE(device.size(), 6);
    QCOMPARE(device, cacheItems(cache(), nils));
    for (const QString& item : device)
        QVERIFY2(!item.section(QLatin1Char('|'), 0, 0).contains(QLatin1Char('-')), qPrintable(item));
}

void TestContactDeviceEdit::addedPhonesRefused_data()
{
    // Each row is a plist fragment written into the device folder's faults file before the edit.
    QTest::addColumn<QByteArray>("fault"); // the com.apple.mobilesync fault
    QTest::newRow("closed at the remap") << QByteArray("<key>Close</key><dict><key>remap</key><true/></dict>");
    QTest::newRow("refused at the finish") << QByteArray("<key>DiskFull</key><true/>");
}

void TestContactDeviceEdit::addedPhonesRefused()
{
    QFETCH(QByteArray, fault);
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    const QString dump = sqlite(cache(), QStringLiteral(".dump"));
    const QString sha1 = run(QStringLiteral("sha1sum"), {records()});
    writeFaults(folder(), fault);
    // The guard deletes faults.plist on every exit from the test, including a failed QVERIFY, so
    // later tests sync without the fault.
    auto removeFaults = qScopeGuard([this] { QFile::remove(folder() + QStringLiteral("/faults.plist")); });

    QVERIFY(select(page, QStringLiteral("Bea Lund")));
    ModalDriver driver(30000);
    driver.passOver(QStringLiteral("ProgressForm"));
    driver.answerWith([](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        addPhone(dialog, QStringLiteral("+47 400 00 201"));
        addPhone(dialog, QStringLiteral("+47 400 00 202"));
        apply(dialog);
    });
    // Queued after the dialog's answer, because the error box appears only after Apply.
    driver.answer(QMessageBox::Ok); // the worker's error
    page->miEdit();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // The last box the driver saw is the error, and it must be critical.
    QCOMPARE(driver.seen().last().icon, QMessageBox::Critical);
    // Neither side took the phones: they still agree.
    QCOMPARE(sqlite(cache(), QStringLiteral(".dump")), dump);
    QCOMPARE(run(QStringLiteral("sha1sum"), {records()}), sha1);
}

void TestContactDeviceEdit::companyCardCopied_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("transfer to another device") << "transfer";
    QTest::newRow("backup into a local database") << "backup";
}

void TestContactDeviceEdit::companyCardCopied()
{
    QFETCH(QString, command);
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    QVERIFY(select(page, QStringLiteral("Fjord Ferjer AS")));
    if (command == QLatin1String("transfer")) {
        // Answers the device chooser by picking the sample device by name and pressing OK.
        BoxRecorder boxes([](QWidget* w) {
            auto* devices = w->findChild<QComboBox*>(QStringLiteral("cbDevice"));
            QVERIFY(devices);
            devices->setCurrentIndex(devices->findText(SampleDeviceWindow::sampleName()));
            QTest::mousePress(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        page->miI2I();
        // Waits up to 30 s for the single box, because the transfer's box can arrive after miI2I
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 1, 30000);
        QCOMPARE(boxes.icons.first(), QMessageBox::Information);
        // A company with its name, not a nameless person.
        QCOMPARE(deviceContactsWith(m_sample.devicePath(QStringLiteral("sample/sync/com.apple.Contacts/records.plist")),
                                    QStringLiteral("company name"), QStringLiteral("Fjord Ferjer AS"),
                                    {QStringLiteral("display as company"), QStringLiteral("department")}),
                 QStringList{"display as company=company;department=Booking"});
    } else {
        BoxRecorder boxes(chooseLocalDb(QStringLiteral("Companies")));
        page->miBackup();
        // Backup is checked right away: its one box has been recorded by the time miBackup
        // returns.
        QCOMPARE(boxes.texts.size(), 1);
        // The type 10 row holds the company name, the department and the display kind, as the
        // expected "Fjord Ferjer AS|Fjord Ferjer AS|Booking|company" shows.
        QCOMPARE(sqlite(localDatabasesDir().absoluteFilePath(QStringLiteral("Companies/contacts.db")),
                        QStringLiteral("select c.full_name, d.data1, d.data5, d.data6 from contact c join data d "
                                       "on d.contact_id = c._id where d.type = 10")),
                 QStringLiteral("Fjord Ferjer AS|Fjord Ferjer AS|Booking|company"));
    }
}

// Runs after companyCardCopied, which still needs the name "Fjord Ferjer AS"; this test renames
// the card to "Fjord Ferjer ASA".
void TestContactDeviceEdit::companyCardEdited()
{
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    // Only the company stands for the names: the card saves.
    edit(page, QStringLiteral("Fjord Ferjer AS"), [](EditContactForm* dialog) {
        QVERIFY(dialog->editor()->nameFields.firstName->text().isEmpty());
        QVERIFY(dialog->editor()->nameFields.lastName->text().isEmpty());
        dialog->editor()->organizationFields.department->setText(QStringLiteral("Tickets"));
        dialog->editor()->organizationFields.company->setText(QStringLiteral("Fjord Ferjer ASA"));
        apply(dialog);
        // A closed dialog after Apply means the card was accepted.
        QVERIFY(!dialog->isVisible());
    });
    // The device record is found by its new company name; the display kind stays company and the
    // department is the new one.
    QCOMPARE(deviceContactsWith(records(), QStringLiteral("company name"), QStringLiteral("Fjord Ferjer ASA"),
                                {QStringLiteral("display as company"), QStringLiteral("department")}),
             QStringList{"display as company=company;department=Tickets"});
    QCOMPARE(sqlite(cache(), QStringLiteral("select c.full_name, d.data5, d.data6 from contact c join data d on "
                                            "d.contact_id = c._id where d.type = 10 and c.src_id = '2'")),
             QStringLiteral("Fjord Ferjer ASA|Tickets|company"));

    // Cleared of its company too, a card without names is refused. (It is listed by its company,
    // as the device shows it.)
    const int sessions = syncSessions();
    const QString dump = sqlite(cache(), QStringLiteral(".dump"));
    // The list now carries the renamed card.
    QVERIFY(select(page, QStringLiteral("Fjord Ferjer ASA")));
    ModalDriver driver(30000);
    // The driver is captured by reference so the callback can queue the answer to the warning box
    // before Apply opens it.
    driver.answerWith([&driver](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        dialog->editor()->organizationFields.company->clear();
        driver.answerWith([dialog](QWidget* box) {
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            // Rejecting is posted so that it runs after the box has closed.
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
        });
        // Apply is posted to the event loop, so the callback returns before Apply opens the
        // warning box.
        QTimer::singleShot(0, dialog, [dialog] { apply(dialog); });
    });
    page->miEdit();
    QVERIFY(driver.waitAnswered(30000));
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // Two modals were seen: the edit dialog and the warning.
    QCOMPARE(driver.seen().size(), 2);
    const QString warned = driver.seen().at(1).text;
    QCOMPARE(warned, QStringLiteral("First name or Last name can't be blank."));
    // The refused Apply left both the cache and the sync journal unchanged.
    QCOMPARE(sqlite(cache(), QStringLiteral(".dump")), dump);
    QCOMPARE(syncSessions(), sessions);
}

void TestContactDeviceEdit::toolbarCommandsTakeEdits_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("extract") << "extract";
    QTest::newRow("backup") << "backup";
}

void TestContactDeviceEdit::toolbarCommandsTakeEdits()
{
    QFETCH(QString, command);
    ContactsMainForm* page = openPage();
    QVERIFY(page);
    // The number differs per data row: "extract" has 7 letters, giving "+34 600 000 07", and
    // "backup" has 6, giving "+34 600 000 06". Because edits persist between rows, each check can
    // pass only on its own row's edit.
    const QString number = QStringLiteral("+34 600 000 0%1").arg(command.size());
    edit(page, QStringLiteral("Tomas Ruiz"), [&number](EditContactForm* dialog) {
        const QList<QLineEdit*> edits = phoneEdits(dialog);
        // Tomas Ruiz has one seeded phone; each row overwrites it, so the count stays one.
        QCOMPARE(edits.size(), 1);
        edits.first()->setText(number);
        apply(dialog);
    });
    // With nothing selected, the command below must still include Tomas Ruiz.
    tree(page)->clearSelection();
    QTemporaryDir out;
    if (command == QLatin1String("extract")) {
        answerFileDialog(out.filePath(QStringLiteral("all.vcf")), QStringLiteral("VCard Files(*.vcf)"));
        // Resets the file chooser on every exit, so later dialogs are not answered with this path.
        auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
        BoxRecorder boxes;
        page->miToolbarExport();
        QCOMPARE(boxes.texts.size(), 1);
        // Prints the first TEL of the card whose FN is Tomas Ruiz, so the output must be exactly
        // the edited number.
        const QString script = QStringLiteral("import sys,vobject\n"
                                              "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                                              "  if c.fn.value=='Tomas Ruiz': print(c.tel.value)\n");
        QCOMPARE(run(testenv::python(), {QStringLiteral("-c"), script, out.filePath(QStringLiteral("all.vcf"))}),
                 number);
    } else {
        BoxRecorder boxes(chooseLocalDb(QStringLiteral("Edited")));
        page->miToolbarBackup();
        QCOMPARE(boxes.texts.size(), 1);
        // Type 3 rows hold the phone value in data1, as the cache query in the edit checks uses.
        QCOMPARE(sqlite(localDatabasesDir().absoluteFilePath(QStringLiteral("Edited/contacts.db")),
                        QStringLiteral("select d.data1 from contact c join data d on d.contact_id = c._id where "
                                       "d.type = 3 and c.full_name = 'Tomas Ruiz'")),
                 number);
    }
}

// QtTest runs the private slots in declaration order, which the shared device's edits depend on.
QTEST_MAIN(TestContactDeviceEdit)
#include "test_contact_device_edit.moc"
