// The country dialog through its widgets, over every row of the shipped country table (read with
// the sqlite3 command-line tool), and its way out when the table cannot be read.
#include "CountryLibDb.h"
#include "CountrySelForm.h"
#include "DataFolders.h"
#include "ModalDriver.h"
#include "TestEnvironment.h"
#include "Translator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

namespace {

// Every row of the shipped table: its ISO code, the text the dialog shows and its codes.
QJsonArray shippedRows()
{
    // Reads the table with the sqlite3 tool in JSON mode. The shown column joins n, " (+", pnum
    // and ")" as the dialog is expected to show them. Rows are ordered by sn.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-json"), testenv::sourceDir() + QStringLiteral("/src/res/countries.db"),
                  QStringLiteral("select sn, n || ' (+' || pnum || ')' as shown, mmc from countries order by sn")});
    // A missing tool, a timeout after 30 seconds or a nonzero exit gives an empty array, which the
    // size check in initTestCase turns into a failure.
    if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array();
}

QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

class TestCountryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsEveryCountryWithACode();
    void everyRowGivesItsCode_data();
    void everyRowGivesItsCode();
    void unreadableTableHasAWayOut_data();
    void unreadableTableHasAWayOut();
};

void TestCountryDialog::initTestCase()
{
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
    // If the read failed, the data-driven test would silently run no rows, so at least 240 rows
    // are required here.
    QVERIFY(shippedRows().size() >= 240);
}

void TestCountryDialog::listsEveryCountryWithACode()
{
    QStringList expected;
    // Rows whose mmc is empty are expected to be left out of the dialog.
    for (const QJsonValue& row : shippedRows())
        if (!row[QStringLiteral("mmc")].toString().isEmpty())
            expected << row[QStringLiteral("shown")].toString();
    CountrySelForm dialog;
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ltCountries"));
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed << list->item(i)->text();
    // Both lists are sorted, so only their contents are compared, not the dialog's order.
    expected.sort();
    listed.sort();
    QCOMPARE(listed, expected);
    // With a table to choose from, a choice is the only way out.
    QVERIFY(!button(&dialog, "btnCancel"));
}

void TestCountryDialog::everyRowGivesItsCode_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("codes");
    for (const QJsonValue& row : shippedRows()) {
        const QString sn = row[QStringLiteral("sn")].toString();
        const QString shown = row[QStringLiteral("shown")].toString();
        // The row name puts sn before the shown text, so each failure names its country.
        QTest::newRow(qPrintable(sn + QLatin1Char(' ') + shown)) << shown << row[QStringLiteral("mmc")].toString();
    }
}

// Chosen and confirmed, a country gives the first of its codes, three digits that the country
// library knows; a country with none is not offered.
void TestCountryDialog::everyRowGivesItsCode()
{
    QFETCH(QString, shown);
    QFETCH(QString, codes);

    CountrySelForm dialog;
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ltCountries"));
    const QList<QListWidgetItem*> items = list->findItems(shown, Qt::MatchExactly);
    // A country without codes must not be found in the list.
    if (codes.isEmpty()) {
        QVERIFY(items.isEmpty());
        return;
    }
    QCOMPARE(items.size(), 1);
    list->setCurrentItem(items.first());
    ModalDriver driver;
    // The Yes is queued before the press, because pressing OK is expected to ask for confirmation.
    driver.answer(QMessageBox::Yes);
    emit button(&dialog, "btnOK")->pressed();
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).shownText, QStringLiteral("Confirm to select %1?").arg(shown));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Only the first comma-separated code counts: codes "123,456" give "123".
    QCOMPARE(dialog.selectedMcc, codes.section(QLatin1Char(','), 0, 0));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{3}$")).match(dialog.selectedMcc).hasMatch(),
             qPrintable(dialog.selectedMcc));
    bool found = false;
    // The code must also be known to CountryLibDb, opened here with an empty string.
    CountryLibDb(QString()).countryByMcc(dialog.selectedMcc, &found);
    QVERIFY(found);
}

void TestCountryDialog::unreadableTableHasAWayOut_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("its Cancel button") << true;
    QTest::newRow("Escape") << false;
}

// Replaces countries.db in the data folder with 4096 bytes of 'x' so it cannot be read. The guard
// removes the file when the test ends.
void TestCountryDialog::unreadableTableHasAWayOut()
{
    QFETCH(bool, byButton);
    const QString db = dataDir().absoluteFilePath(QStringLiteral("countries.db"));
    // Removing the file first ensures the new file holds only the garbage bytes.
    QFile::remove(db);
    {
        QFile garbage(db);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QCOMPARE(garbage.write(QByteArray(4096, 'x')), qint64(4096));
    }
    const auto restore = qScopeGuard([&db] { QFile::remove(db); });

    ModalDriver driver;
    // The error box is expected while the dialog is being built, so the answer must be queued
    // before construction.
    driver.answer(QMessageBox::Ok); // the error box of the table
    CountrySelForm dialog;
    QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join(QStringLiteral("; "))));
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Critical);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no readable table the list stays empty, and Cancel becomes the way out.
    QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("ltCountries"))->count(), 0);
    QPushButton* cancel = button(&dialog, "btnCancel");
    QVERIFY(cancel && cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    if (byButton)
        QTest::mouseClick(cancel, Qt::LeftButton);
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    // Both ways out must close the dialog as Rejected with no code chosen.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.selectedMcc.isEmpty());
}

QTEST_MAIN(TestCountryDialog)
#include "test_country_dialog.moc"
