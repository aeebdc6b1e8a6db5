/*
 * Tests the contact editing dialog and its editor widgets. Each test builds a contact in memory
 * with row() and stored() or deviceCard(), opens an EditContactForm over it and sets the
 * ContactEditor's child widgets directly. It then compares what getChanges reports under the
 * device rule and the local rule, flattened by summary(). Save paths raise modal message boxes
 * that a ModalDriver answers. Tests that write a real store read the database file back through
 * the sqlite3 tool. initTestCase installs the English translator first, so titles and box texts
 * are compared in English.
 */
#include "AddrEntitiesEditor.h"
#include "BackupContactsThread.h"
#include "ContactDisplayer.h"
#include "ContactEditor.h"
#include "ContactsMainForm.h"
#include "DateEntitiesEditor.h"
#include "EditContactForm.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "GenericEntitiesEditor.h"
#include "IOSContactCombineRule.h"
#include "ItemModelMain.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "ModalDriver.h"
#include "MyTreeView.h"
#include "Screenshots.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using Edit = std::function<void(ContactEditor*)>;
// Registering Edit lets a QTest data column carry a lambda that changes one ContactEditor per data
// row.
Q_DECLARE_METATYPE(Edit)

namespace {
// Builds one row whose source id is derived from its id, so row(2, {{"data1", "x"}}) gives id 2,
// source "src2" and the value "x" under data1.
pim::_Entity row(qint64 id, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    pim::_Entity entity(id, QStringLiteral("src%1").arg(id));
    for (const auto& [column, value] : values)
        entity.values.insert(QString::fromLatin1(column), value);
    return entity;
}

// A stored contact with a row of most kinds; ids as a store gives them.
pim::_Contact stored()
{
    // The contact id is 7, and the row ids 1 to 6, 8 and 9 are all distinct, so the trailing
    // number of a summary line names exactly one row.
    pim::_Contact c(7, QStringLiteral("c7"), QStringLiteral("Ann Lee"));
    c.entities[pim::ENTITY_NAME] << row(1, {{"data1", "Ann Lee"}, {"data2", "Ann"}, {"data3", "Lee"}});
    c.entities[pim::ENTITY_PHONE] << row(2, {{"data1", "+1 555 0100"}, {"data2", "2"}})
                                  << row(3, {{"data1", "+1 555 0101"}, {"data2", "0"}, {"data3", "Boat"}});
    c.entities[pim::ENTITY_EMAIL] << row(4, {{"data1", "ann@example.org"}, {"data2", "1"}});
    // Row 6 is the second nickname, which the expectations below list as "5:3:6".
    c.entities[pim::ENTITY_NICKNAME] << row(5, {{"data1", "Annie"}, {"data2", "1"}})
                                     << row(6, {{"data1", "Second"}, {"data2", "1"}});
    c.entities[pim::ENTITY_GROUP] << row(8, {{"data1", "12"}});
    c.entities[pim::ENTITY_POSTAL] << row(
        9, {{"data2", "1"}, {"data4", "1 Main St"}, {"data7", "Springfield"}, {"data10", "USA"}});
    return c;
}

// Each change becomes "type:action:id", so a whole list compares as one string; a row created in
// the editor has id 0, as in "1:1:0".
QStringList summary(const QList<_EntityChange>& changes)
{
    QStringList lines;
    for (const _EntityChange& c : changes)
        lines << QStringLiteral("%1:%2:%3").arg(c.type).arg(c.action).arg(c.entity.id);
    return lines;
}

// Runs the sqlite3 command-line tool with one statement and waits up to 30 seconds. It returns the
// trimmed output, one row per line with columns joined by '|', as in "1|Zed <Ray> & Co|Zed\n3|555
// 0123|2".
QString sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

// QtTest runs the slots in declaration order, and each _data slot feeds its rows to the slot of
// the same name.
class TestContactEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void getChanges_data();
    void getChanges();
    void datesKeepStoredText();
    void hiddenColumnsKept_data();
    void hiddenColumnsKept();
    void companyCardSaves_data();
    void companyCardSaves();
    void yearlessDates();
    void saveChecks_data();
    void saveChecks();
    void addAndRenameThroughPage();
    void deletePhotoLink_data();
    void deletePhotoLink();
};

void TestContactEdit::initTestCase()
{
    // The translator is static because installTranslator keeps only a pointer to it, so it must
    // outlive this slot.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
}

void TestContactEdit::getChanges_data()
{
    QTest::addColumn<bool>("iosRule");
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QStringList>("expected");
    // The second nickname is never shown, so every save of a stored contact deletes it.
    const QString extraNickname = QStringLiteral("5:3:6");
    // Every case runs under both rules, and the rule prefix keeps the row tags unique.
    for (bool ios : {false, true}) {
        const char* rule = ios ? "device rule: " : "local rule: ";
        auto name = [rule](const char* text) { return QByteArray(rule) + text; };
        QTest::newRow(name("untouched")) << ios << false << Edit([](ContactEditor*) {}) << QStringList{extraNickname};
        // A new contact has no stored nickname to delete, so its only change is the new name row;
        // getChanges checks that its text is trimmed to "Bo".
        QTest::newRow(name("new with a first name only"))
            << ios << true << Edit([](ContactEditor* e) { e->nameFields.firstName->setText(QStringLiteral(" Bo ")); })
            << QStringList{"1:1:0"};
        QTest::newRow(name("middle name only"))
            << ios << false << Edit([](ContactEditor* e) { e->nameFields.middleName->setText(QStringLiteral("M")); })
            << QStringList{"1:2:1", extraNickname};
        QTest::newRow(name("cleared stored phone")) << ios << false << Edit([](ContactEditor* e) {
            // Clearing the first phone box changes only row 2; row 3 is not touched.
            e->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(0)->clear();
        }) << QStringList{"3:3:2", extraNickname};
        // A phone row that is added but left empty produces no change.
        QTest::newRow(name("new phone row left empty"))
            << ios << false << Edit([](ContactEditor* e) { e->phoneEditor->add(); }) << QStringList{extraNickname};
        QTest::newRow(name("phone label changed")) << ios << false << Edit([](ContactEditor* e) {
            // The expected id 3 shows that index 1 is the type box of the second stored phone.
            e->phoneEditor->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly).at(1)->setEditText("Home");
        }) << QStringList{"3:2:3", extraNickname};
        // Bytes that are not an image still count as a chosen photo and give a new row with id 0.
        QTest::newRow(name("photo chosen"))
            << ios << false << Edit([](ContactEditor* e) { e->setPhoto(QByteArray("not a picture")); })
            << QStringList{"2:1:0", extraNickname};
        QTest::newRow(name("address edited")) << ios << false << Edit([](ContactEditor* e) {
            // The expected id 9 shows that the first address box edits the postal row.
            e->addressEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)
                .at(0)
                ->setText(QStringLiteral("Canada"));
        }) << QStringList{"12:2:9", extraNickname};
    }
}

void TestContactEdit::getChanges()
{
    QFETCH(bool, iosRule);
    QFETCH(bool, isNew);
    QFETCH(Edit, edit);
    QFETCH(QStringList, expected);
    // With isNew the contact is empty, so every row in the result comes from the edit.
    const pim::_Contact contact = isNew ? pim::_Contact() : stored();
    EditContactForm dialog(&contact, nullptr);
    edit(dialog.editor());
    const IOSContactCombineRule ios;
    const LocalDbCombineRule local;
    // The cast gives both branches of the conditional a common pointer type.
    const AbsContactCombineRule* rule = iosRule ? static_cast<const AbsContactCombineRule*>(&ios) : &local;
    const QList<_EntityChange> changes = dialog.getChanges(rule, contact);
    QCOMPARE(summary(changes).join(" "), expected.join(" "));
    if (isNew)
        QCOMPARE(changes.first().entity.values.value("data1").toString(), QStringLiteral("Bo"));
}

void TestContactEdit::datesKeepStoredText()
{
    pim::_Contact contact = stored();
    // Row 20 is a yearless date and row 21 carries a zone suffix.
    contact.entities[pim::ENTITY_EVENT] << row(20, {{"data1", "--06-15"}, {"data2", "3"}})
                                        << row(21, {{"data1", "1980-05-04T00:00:00Z"}, {"data2", "1"}});
    EditContactForm dialog(&contact, nullptr);
    const QList<QDateTimeEdit*> dates =
        dialog.editor()->dateEditor->findChildren<QDateTimeEdit*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(dates.size(), 2);
    // The zoned date shows its own fields, whatever the local zone.
    QCOMPARE(dates.at(1)->date(), QDate(1980, 5, 4));
    // Only a phone is edited, and the expected changes hold no date rows, so the dates load and
    // compare as unchanged.
    dialog.editor()
        ->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)
        .at(0)
        ->setText(QStringLiteral("+1 555 0199"));
    const LocalDbCombineRule rule;
    QCOMPARE(summary(dialog.getChanges(&rule, contact)), (QStringList{"3:2:2", "5:3:6"}));
    // Reading rows back from the widgets shows that untouched dates keep their stored text
    // exactly, the zone suffix included.
    const QList<pim::_Entity> rows = dialog.editor()->dateEditor->getEntities("data2", "data3", "data1");
    QCOMPARE(rows.at(0).values.value("data1").toString(), QStringLiteral("--06-15"));
    QCOMPARE(rows.at(1).values.value("data1").toString(), QStringLiteral("1980-05-04T00:00:00Z"));
    // A date the user sets is written without zone.
    dates.at(1)->setDate(QDate(1981, 1, 2));
    QCOMPARE(dialog.editor()->dateEditor->getEntities("data2", "data3", "data1").at(1).values.value("data1").toString(),
             QStringLiteral("1981-01-02T00:00:00"));
}

namespace {
// A company card as a device gives it: phonetic names, the company marker and code of its
// organization, an address with a country code, a phone whose type word the program does not know.
pim::_Contact deviceCard()
{
    // The empty-string columns copy the way the device stores empty values.
    pim::_Contact c(9, QStringLiteral("2"), QStringLiteral("Fjord AS"));
    c.entities[pim::ENTITY_NAME] << row(1, {{"data1", "Ola Berg"},
                                            {"data2", "Ola"},
                                            {"data3", "Berg"},
                                            {"data4", ""},
                                            {"data5", ""},
                                            {"data6", ""},
                                            {"data7", "Oola"},
                                            {"data8", "Baerg"}});
    c.entities[pim::ENTITY_PHONE] << row(2, {{"data1", "+47 55 00 00 01"}, {"data2", ""}, {"data3", ""}});
    c.entities[pim::ENTITY_ORGANIZATION] << row(
        3, {{"data1", "Fjord AS"}, {"data2", "1"}, {"data4", ""}, {"data5", "Booking"}, {"data6", "company"}});
    c.entities[pim::ENTITY_POSTAL] << row(4, {{"data1", "Kaien 1\nBergen"},
                                              {"data2", "2"},
                                              {"data4", "Kaien 1"},
                                              {"data7", "Bergen"},
                                              {"data10", ""},
                                              {"data11", "no"}});
    return c;
}
} // namespace

void TestContactEdit::hiddenColumnsKept_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("change");   // type:action:id, or empty for no change
    QTest::addColumn<QStringList>("kept"); // "column=value" of the changed row
    QTest::newRow("untouched") << Edit([](ContactEditor*) {}) << QString() << QStringList();
    QTest::newRow("first name") << Edit([](ContactEditor* e) { e->nameFields.firstName->setText("Ole"); }) << "1:2:1"
                                << QStringList{"data2=Ole", "data7=Oola", "data8=Baerg", "data1=Ole Berg"};
    QTest::newRow("phone number") << Edit([](ContactEditor* e) {
        e->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(0)->setText("+47 55 00 00 02");
    }) << "3:2:2" << QStringList{"data1=+47 55 00 00 02", "data2=", "data3="};
    QTest::newRow("phone type") << Edit([](ContactEditor* e) {
        // The known word "Work" replaces the empty type with 3 and leaves data3 empty.
        e->phoneEditor->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly).at(0)->setEditText("Work");
    }) << "3:2:2" << QStringList{"data1=+47 55 00 00 01", "data2=3", "data3="};
    QTest::newRow("department") << Edit([](ContactEditor* e) { e->organizationFields.department->setText("Sales"); })
                                << "10:2:3" << QStringList{"data5=Sales", "data6=company", "data2=1"};
    QTest::newRow("city") << Edit([](ContactEditor* e) {
        // The expected data7=Voss shows that index 2 is the city box; data1 is rebuilt from the
        // street and the new city, and data11 keeps its country code.
        e->addressEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).at(2)->setText("Voss");
    }) << "12:2:4" << QStringList{"data7=Voss", "data11=no", "data2=2", "data1=Kaien 1\nVoss"};
}

// An untouched row is no change, whatever form its empty columns are stored in; a changed row
// keeps every stored column the user did not change, shown or not.
void TestContactEdit::hiddenColumnsKept()
{
    QFETCH(Edit, edit);
    QFETCH(QString, change);
    QFETCH(QStringList, kept);
    const pim::_Contact contact = deviceCard();
    // Both rules must give the same result, and a fresh dialog for each rule applies the edit to
    // unchanged widgets.
    for (bool ios : {false, true}) {
        EditContactForm dialog(&contact, nullptr);
        edit(dialog.editor());
        const IOSContactCombineRule iosRule;
        const LocalDbCombineRule localRule;
        const QList<_EntityChange> changes =
            dialog.getChanges(ios ? static_cast<const AbsContactCombineRule*>(&iosRule) : &localRule, contact);
        QCOMPARE(summary(changes).join(" "), change);
        for (const QString& column : kept) {
            const QString name = column.section(QLatin1Char('='), 0, 0);
            // Each expected "column=value" is rebuilt from the first change's value through
            // pim::fieldText, so "data2=" matches an empty stored value.
            QCOMPARE(name + QLatin1Char('=') + pim::fieldText(changes.first().entity.values.value(name)), column);
        }
    }
}

void TestContactEdit::companyCardSaves_data()
{
    QTest::addColumn<bool>("company");
    QTest::addColumn<QString>("companyText");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("company card with a company") << true << "Fjord ASA" << true;
    QTest::newRow("company card without a company") << true << " " << false;
    // Once the names are cleared, a person's company does not satisfy the name check.
    QTest::newRow("a person's company stands for nothing") << false << "Fjord AS" << false;
}

void TestContactEdit::companyCardSaves()
{
    QFETCH(bool, company);
    QFETCH(QString, companyText);
    QFETCH(bool, accepted);
    pim::_Contact contact = deviceCard();
    // Removing the company marker turns the device card into a person's card.
    if (!company)
        contact.entities[pim::ENTITY_ORGANIZATION].first().values.remove("data6");
    EditContactForm dialog(&contact, nullptr);
    // The dialog is shown so that the click and the modal box run as they would on screen.
    dialog.show();
    // With both names cleared, only the company text can satisfy the name check.
    dialog.editor()->nameFields.firstName->clear();
    dialog.editor()->nameFields.lastName->clear();
    dialog.editor()->organizationFields.company->setText(companyText);
    ModalDriver driver;
    // Only a refused save raises a box, which the driver then closes with Ok.
    if (!accepted)
        driver.answer(QMessageBox::Ok);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // A result of 0 means the dialog was never accepted.
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : 0);
    if (!accepted) {
        QCOMPARE(driver.seen().at(0).text, QStringLiteral("First name or Last name can't be blank."));
        return;
    }
    // Saved, it stays a company card.
    const LocalDbCombineRule rule;
    QStringList organizations;
    // The changes are still compared against the original contact, so the company row keeps data6
    // after its name is changed.
    for (const _EntityChange& c : dialog.getChanges(&rule, contact))
        if (c.type == pim::ENTITY_ORGANIZATION)
            organizations << c.entity.values.value("data1").toString() + "|" +
                                 c.entity.values.value("data6").toString();
    QCOMPARE(organizations, QStringList{"Fjord ASA|company"});
}

// A date without a year (the phone's 1604, or "--MM-DD") shows its month and day alone and stays
// without a year when changed.
void TestContactEdit::yearlessDates()
{
    pim::_Contact contact = stored();
    contact.entities[pim::ENTITY_EVENT] << row(20, {{"data1", "1604-05-17T00:00:00"}, {"data2", "3"}})
                                        << row(21, {{"data1", "--06-15"}, {"data2", "1"}});
    EditContactForm dialog(&contact, nullptr);
    const QList<QDateTimeEdit*> dates =
        dialog.editor()->dateEditor->findChildren<QDateTimeEdit*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(dates.size(), 2);
    QCOMPARE(dates.at(0)->text(), QStringLiteral("05-17"));
    QCOMPARE(dates.at(1)->text(), QStringLiteral("06-15"));
    QList<pim::_Entity> rows = dialog.editor()->dateEditor->getEntities("data2", "data3", "data1");
    QCOMPARE(rows.at(0).values.value("data1").toString(), QStringLiteral("1604-05-17T00:00:00"));
    QCOMPARE(rows.at(1).values.value("data1").toString(), QStringLiteral("--06-15"));
    // Stepping the day section up turns 17 into 18, and the stored text keeps the 1604 year.
    dates.at(0)->setFocus();
    dates.at(0)->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClick(dates.at(0), Qt::Key_Up);
    QCOMPARE(dates.at(0)->text(), QStringLiteral("05-18"));
    rows = dialog.editor()->dateEditor->getEntities("data2", "data3", "data1");
    QCOMPARE(rows.at(0).values.value("data1").toString(), QStringLiteral("1604-05-18T00:00:00"));
}

void TestContactEdit::saveChecks_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("brokenStore");
    QTest::addColumn<QString>("box");
    QTest::newRow("no name") << "  " << false << "First name or Last name can't be blank.";
    QTest::newRow("name exists") << "ann" << false << "Contact ann Lee has already existed.";
    QTest::newRow("store fails the check") << "Bo" << true << "file is not a database";
}

void TestContactEdit::saveChecks()
{
    QFETCH(QString, first);
    QFETCH(bool, brokenStore);
    QFETCH(QString, box);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("contacts.db"));
    LocalContactsDb store(file, QSharedPointer<AbsContactCombineRule>(new LocalDbCombineRule));
    // Writing 4096 'x' bytes over the file makes it no database; the size check at the end shows
    // that the failed save left the file as it was.
    if (brokenStore) {
        QFile junk(file);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    } else {
        pim::_Contact ann = stored();
        // Resetting the id makes the store save Ann as a new contact; the outputs into and merged
        // are not checked.
        ann.id = 0;
        pim::_Contact into;
        bool merged = false;
        store.saveContact(ann, into, merged);
    }
    const pim::_Contact empty;
    EditContactForm dialog(&empty, &store);
    dialog.show();
    dialog.editor()->nameFields.firstName->setText(first);
    // The last name is "Lee" cut to 3 characters, or to 0 when the first name is blank, so the "no
    // name" row leaves both names empty.
    dialog.editor()->nameFields.lastName->setText(QStringLiteral("Lee").left(first.trimmed().isEmpty() ? 0 : 3));
    ModalDriver driver;
    driver.answer(QMessageBox::Ok);
    // Escape is pressed before the save click, yet the dialog must still be open afterwards.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    // contains is used because the box text may carry more around the store's message.
    QVERIFY2(driver.seen().at(0).text.contains(box), qPrintable(driver.seen().at(0).text));
    // The dialog stays open with its input.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.editor()->nameFields.firstName->text(), first);
    // The store is closed before the file size is read.
    store.close();
    if (brokenStore)
        QCOMPARE(QFileInfo(file).size(), 4096);
}

void TestContactEdit::addAndRenameThroughPage()
{
    QTemporaryDir dir;
    // The node points at the temporary directory, where the page keeps contacts.db.
    _LocalDbItemNode node(QDir(dir.path()), {}, nullptr);
    ContactsMainForm page(&node, nullptr);
    page.resize(1000, 600);
    page.show();
    const QString file = dir.filePath(QStringLiteral("contacts.db"));
    auto* tree = page.findChild<MyTreeView*>(QStringLiteral("treeContacts"));

    ModalDriver driver;
    // The callback runs on the next modal widget; miAdd opens the dialog modally, so the callback
    // fills in the dialog and saves it from inside.
    driver.answerWith([](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Contact"));
        QTest::keyClicks(dialog->editor()->nameFields.firstName, QStringLiteral("Zed"));
        // The angle brackets and ampersand check that the name passes literally to the store, the
        // card label and later the window title.
        QTest::keyClicks(dialog->editor()->nameFields.lastName, QStringLiteral("<Ray> & Co"));
        // The added phone row is the last one, so last() finds its box.
        dialog->editor()->phoneEditor->add();
        QTest::keyClicks(dialog->editor()->phoneEditor->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly).last(),
                         QStringLiteral("555 0123"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    page.miAdd();
    QVERIFY(driver.waitAnswered());
    QCOMPARE(sqlite(file, QStringLiteral("select full_name from contact")), QStringLiteral("Zed <Ray> & Co"));
    QCOMPARE(sqlite(file, QStringLiteral("select type, data1, data2 from data order by type")),
             QStringLiteral("1|Zed <Ray> & Co|Zed\n3|555 0123|2"));
    // After adding, the new contact is selected as row 0 and shown on the card.
    QCOMPARE(tree->currentIndex().row(), 0);
    auto* card = page.findChild<ContactDisplayer*>(QStringLiteral("wdContactInfo"));
    QCOMPARE(card->widget()->findChild<QLabel*>(QStringLiteral("lbName"))->text(), QStringLiteral("Zed <Ray> & Co"));

    // Rename through a double click on the row.
    driver.answerWith([](QWidget* w) {
        auto* dialog = qobject_cast<EditContactForm*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Contact Zed <Ray> & Co"));
        QVERIFY(saveScreenshot(dialog, QStringLiteral("contacts-edit")));
        dialog->editor()->nameFields.lastName->setText(QStringLiteral("Ray"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    // The single click selects row 0 before the double click opens the edit dialog.
    const QRect rect = tree->visualRect(tree->model()->index(0, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(sqlite(file, QStringLiteral("select full_name from contact")), QStringLiteral("Zed Ray"));
    QCOMPARE(sqlite(file, QStringLiteral("select data1, data3 from data where type = 1")),
             QStringLiteral("Zed Ray|Ray"));
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Zed Ray"));
    QCOMPARE(card->widget()->findChild<QLabel*>(QStringLiteral("lbName"))->text(), QStringLiteral("Zed Ray"));

    // Cancel asks; No keeps the dialog, Yes leaves the store alone.
    driver.answerWith([&driver](QWidget* w) {
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("btnCancel"));
        driver.answerWith([cancel, &driver](QWidget* box) {
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
            driver.answer(QMessageBox::Yes);
            QTimer::singleShot(0, cancel, [cancel] { emit cancel->pressed(); });
        });
        QTimer::singleShot(0, cancel, [cancel] { emit cancel->pressed(); });
    });
    page.miEdit();
    QVERIFY(driver.waitAnswered());
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(sqlite(file, QStringLiteral("select full_name from contact")), QStringLiteral("Zed Ray"));
}

void TestContactEdit::deletePhotoLink_data()
{
    QTest::addColumn<QByteArray>("photo");
    // An 8x8 red PNG encoded in memory gives a photo that decodes.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QTest::newRow("no photo: no link") << QByteArray();
    QTest::newRow("a photo") << png;
    QTest::newRow("undecodable bytes can still go") << QByteArray("not a picture");
}

void TestContactEdit::deletePhotoLink()
{
    QFETCH(QByteArray, photo);
    pim::_Contact contact = stored();
    // Only non-empty bytes add a photo row, and they go under data15 of row 10.
    if (!photo.isEmpty())
        contact.entities[pim::ENTITY_PHOTO] << row(10, {{"data15", photo}});
    // The editor is tested on its own, without the form.
    ContactEditor editor;
    editor.setContact(contact);
    // The editor must be shown, because a child reports isVisible only while its window is shown.
    editor.show();
    auto* link = editor.findChild<QLabel*>(QStringLiteral("lbDeletePhoto"));
    QVERIFY(link);
    QCOMPARE(link->isVisible(), !photo.isEmpty());
    if (photo.isEmpty())
        return;
    // Emitting linkActivated acts as a click; it must hide the link and clear the photo bytes.
    emit link->linkActivated(QStringLiteral("#"));
    QVERIFY(!link->isVisible());
    QVERIFY(editor.photoFields.bytes.isEmpty());
}

// QTEST_MAIN supplies main and the application object, and the moc include is needed because
// Q_OBJECT sits in this file.
QTEST_MAIN(TestContactEdit)
#include "test_contact_edit.moc"
