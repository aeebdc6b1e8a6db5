// DataSourceSelForm and LocalDbSelForm through their widgets.
#include "DataFolders.h"
#include "DataSourceSelForm.h"
#include "FileLock.h"
#include "LocalDbFolders.h"
#include "LocalDbNames.h"
#include "LocalDbSelForm.h"
#include "ModalDriver.h"
#include "Translator.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Sends only a mouse press, with no release, to the push button that has this object name among
// the dialog's children.
void press(QWidget* dialog, const char* button)
{
    QTest::mousePress(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

} // namespace

class TestChoosers : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before every other test. It fills the databases folder with entries that later
    // rows rely on: two database folders, a plain file, a symbolic link to the temporary folder,
    // and two folders whose names break the rules for a new name.
    void initTestCase()
    {
        // Static, so the translator outlives this slot while the application still holds its
        // address.
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
        QVERIFY(localDatabasesDir().mkpath(QStringLiteral("Home")));
        QVERIFY(localDatabasesDir().mkpath(QStringLiteral("alpha")));
        // Opening for writing creates an empty file, which is closed when plain goes out of scope.
        // The listing must leave it out, and typing its name must fail.
        QFile plain(localDatabasesDir().absoluteFilePath(QStringLiteral("not-a-db.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The link points outside the databases folder. It is listed like any folder and taken as
        // listed.
        QVERIFY(QFile::link(QDir::tempPath(), localDatabasesDir().absoluteFilePath(QStringLiteral("elsewhere"))));
        // Listed databases whose names a new one could not take.
        QVERIFY(localDatabasesDir().mkpath(QStringLiteral("a:b")));
        QVERIFY(localDatabasesDir().mkpath(QStringLiteral(" padded ")));
    }

    // The int serves only as a distinct address. With a single source the combo box is expected to
    // show it already at index 0, so OK alone makes setSources return &a.
    void dataSourceOneIsPreselected()
    {
        int a = 0;
        // The handler must be set before setSources runs the dialog, since setSources returns the
        // chosen pointer only once the dialog has closed.
        ModalDriver driver;
        driver.answerWith([](QWidget* dialog) {
            QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("cbDevice"))->currentIndex(), 0);
            press(dialog, "btnOK");
        });
        DataSourceSelForm form;
        void* chosen = form.setSources(QStringLiteral("Pick"), {_DataSourceItem(":res/iphone.png", "Ann", &a)});
        QVERIFY(driver.failures().isEmpty());
        QCOMPARE(chosen, static_cast<void*>(&a));
    }

    // With two sources nothing is preselected (index -1). The first OK therefore raises a warning;
    // after Bob, at index 1, is chosen, the second OK returns &b.
    void dataSourceOfTwoNeedsAChoice()
    {
        int a = 0;
        int b = 0;
        ModalDriver driver;
        // The driver answers one box at a time: the presses run after its handler has returned,
        // and the second only once the warning of the first was answered.
        driver.answerWith([](QWidget* dialog) {
            QTimer::singleShot(0, dialog, [dialog] {
                auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbDevice"));
                QCOMPARE(box->currentIndex(), -1);
                QCOMPARE(box->count(), 2);
                press(dialog, "btnOK");
                box->setCurrentIndex(1);
                press(dialog, "btnOK");
            });
        });
        // This queued Ok answers the warning that the first press raises.
        driver.answer(QMessageBox::Ok);
        DataSourceSelForm form;
        void* chosen = form.setSources(QStringLiteral("Pick"), {_DataSourceItem(":res/iphone.png", "Ann", &a),
                                                                _DataSourceItem(":res/iphone.png", "Bob", &b)});
        QVERIFY(driver.failures().isEmpty());
        // The driver sees two boxes: the chooser first, then the warning at index 1.
        QCOMPARE(driver.seen().size(), 2);
        QCOMPARE(driver.seen().at(1).text, QStringLiteral("Need to select a Device to continue"));
        QCOMPARE(chosen, static_cast<void*>(&b));
    }

    // The Cancel row uses an empty list and the Escape row a list of one, so both ways out are
    // covered with and without a choice available.
    void dataSourceCancelAndEscape_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("empty list, Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    // Either way setSources returns a null pointer.
    void dataSourceCancelAndEscape()
    {
        QFETCH(bool, escape);
        int a = 0;
        ModalDriver driver;
        driver.answerWith([escape](QWidget* dialog) {
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                press(dialog, "btnClose");
        });
        DataSourceSelForm form;
        QList<_DataSourceItem> items;
        if (escape)
            items << _DataSourceItem(":res/iphone.png", "Ann", &a);
        QVERIFY(!form.setSources(QStringLiteral("Pick"), items));
        QVERIFY(driver.failures().isEmpty());
    }

    // The folder column is the name expected under localDatabasesDir; the warning column is
    // matched as a prefix of the last box's text.
    void localDbNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder"); // empty: refused
        QTest::addColumn<QString>("warning");
        const QString invalid = QStringLiteral("A Database name cannot contain any of the characters");
        const QString empty = QStringLiteral("Select one Database or enter a new Database name");
        const QString cannot = QStringLiteral("Cannot create the Database folder");
        // Blanks around a typed name are dropped: " name " gives the folder "name", which did not
        // exist before, so createdDir is expected to be true.
        QTest::newRow("blanks trimmed") << " name "
                                        << "name" << QString();
        QTest::newRow("dots and hyphens") << "my.db-backup"
                                          << "my.db-backup" << QString();
        QTest::newRow("existing folder") << "Home"
                                         << "Home" << QString();
        QTest::newRow("empty") << "" << QString() << empty;
        QTest::newRow("blanks only") << "   " << QString() << empty;
        QTest::newRow("slash") << "a/b" << QString() << invalid;
        QTest::newRow("colon") << "x:y" << QString() << invalid;
        QTest::newRow("dot") << "." << QString() << invalid;
        QTest::newRow("dot dot") << ".." << QString() << invalid;
        // A plain file of this name was made in initTestCase, so a folder cannot be made under it.
        QTest::newRow("a file takes the name") << "not-a-db.txt" << QString() << cannot;
        // What is listed is taken as listed: a link, a name the rules refuse for a new database,
        // blanks that trimming would drop.
        QTest::newRow("listed link") << "elsewhere"
                                     << "elsewhere" << QString();
        // The typed "x:y" is refused, yet "a:b" is accepted because it is already listed.
        QTest::newRow("listed name with a colon") << "a:b"
                                                  << "a:b" << QString();
        QTest::newRow("listed name with blanks around") << " padded "
                                                        << " padded " << QString();
    }

    // Drives LocalDbSelForm by typing into its editable combo box, then checks the result, the
    // chosen folder and whether it was created.
    void localDbNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, warning);
        // This snapshot is taken before the dialog opens. A refused name must leave the listing
        // unchanged, and createdDir is compared against it.
        const QStringList before = localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        ModalDriver driver;
        driver.answerWith([typed, warning](QWidget* dialog) {
            // This is deferred to the dialog's own loop, as in dataSourceOfTwoNeedsAChoice, so the
            // warning from btnOK can be answered before btnClose.
            QTimer::singleShot(0, dialog, [dialog, typed, warning] {
                auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
                // The proposed name given to the constructor is what the box shows at first.
                QCOMPARE(box->currentText(), QStringLiteral("Proposed-backup"));
                box->lineEdit()->clear();
                QTest::keyClicks(box->lineEdit(), typed);
                press(dialog, "btnOK");
                // After a warning the dialog is expected to stay open, and btnClose then ends it
                // as Rejected.
                if (!warning.isEmpty())
                    press(dialog, "btnClose");
            });
        });
        // Only refused names raise a box, so only they get a queued Ok.
        if (!warning.isEmpty())
            driver.answer(QMessageBox::Ok);
        LocalDbSelForm form(nullptr, QStringLiteral("Proposed-backup"));
        const int result = form.exec();
        QVERIFY(driver.waitAnswered());
        QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
        if (folder.isEmpty()) {
            QCOMPARE(result, int(QDialog::Rejected));
            QVERIFY(driver.seen().last().text.startsWith(warning));
            // A refused name must not leave any new file or folder behind.
            QCOMPARE(localDatabasesDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            return;
        }
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(form.selectedDir.absolutePath(), localDatabasesDir().absoluteFilePath(folder));
        QVERIFY(form.selectedDir.exists());
        // For example, "Home" already existed, so no folder is created; "name" did not, so one is.
        QCOMPARE(form.createdDir, !before.contains(folder));
    }

    // Picking an entry from the list must give the same result as typing it: the existing folder
    // "alpha", with no creation.
    void choosingAnEntryEqualsTypingIt()
    {
        ModalDriver driver;
        QStringList entries;
        driver.answerWith([&entries](QWidget* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
            box->setCurrentIndex(box->findText(QStringLiteral("alpha")));
            press(dialog, "btnOK");
        });
        // With an empty proposed name, the first item of the box is expected to be an empty entry.
        LocalDbSelForm form(nullptr, QString());
        QCOMPARE(form.exec(), int(QDialog::Accepted));
        QVERIFY(driver.failures().isEmpty());
        QCOMPARE(entries.first(), QString());
        QVERIFY(entries.contains(QStringLiteral("Home")));
        // The plain file is not a database, so it is left out of the list.
        QVERIFY(!entries.contains(QStringLiteral("not-a-db.txt")));
        QCOMPARE(form.selectedDir.absolutePath(), localDatabasesDir().absoluteFilePath(QStringLiteral("alpha")));
        QVERIFY(!form.createdDir);
    }

    // A database whose making is under way or was left unfinished (its mark there) is no existing
    // one: not offered. Typed, one a running copy makes is refused and one a program that ended
    // left is removed (logged) and made anew. A database another command writes is refused.
    void databasesInTheMaking_data()
    {
        // The state column takes one of three values: "left", "made elsewhere" or "written
        // elsewhere".
        QTest::addColumn<QString>("state"); // "left", "made elsewhere", "written elsewhere"
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("warning"); // empty: accepted as a new database
        QTest::newRow("left by a program that ended") << "left" << false << QString();
        QTest::newRow("made by a running copy")
            << "made elsewhere" << false
            << "The local database Making is being made by another running copy of this program.";
        QTest::newRow("written by another command")
            << "written elsewhere" << true
            << "The local database Making is being written by another command or another running copy of this "
               "program.";
    }

    // Builds a folder "Making" holding a half-written calls.db and a held lock named by
    // lockFileName. It then types "Making" and checks whether the name is offered, accepted or
    // refused, and what remains of the folder afterwards.
    void databasesInTheMaking()
    {
        QFETCH(QString, state);
        QFETCH(bool, offered);
        QFETCH(QString, warning);
        const QString name = QStringLiteral("Making");
        const QString folder = localDatabasesDir().absoluteFilePath(name);
        QVERIFY(localDatabasesDir().mkpath(name));
        QFile half(folder + QStringLiteral("/calls.db"));
        QVERIFY(half.open(QIODevice::WriteOnly) && half.write("half") == 4);
        half.close();
        // "written elsewhere" takes the write lock; both other states take the lock of a new
        // database.
        const char* kind = state == QLatin1String("written elsewhere") ? "write" : "new";
        // A new database's folder says it is unfinished from when it is made.
        if (kind == QLatin1String("new")) {
            // Opening for writing creates the unfinished mark inside the folder.
            QFile unfinished(folder + QLatin1Char('/') + QLatin1String(localdbfolders::kUnfinishedName));
            QVERIFY(unfinished.open(QIODevice::WriteOnly));
        }
        // The lock file lives in the databases folder, beside the database folders.
        FileLock other(localDatabasesDir().absoluteFilePath(localdbnames::lockFileName(kind, name)));
        QVERIFY(other.lock());
        // The lock of a new database also holds the database's name.
        if (kind == QLatin1String("new"))
            QVERIFY(other.append(name.toUtf8()));
        // For "left" the lock file stays but nobody holds it, as after a program that ended.
        if (state == QLatin1String("left"))
            other.unlock();

        ModalDriver driver;
        QStringList entries;
        // The entries are collected when the dialog opens, before the deferred typing, so they
        // show what was offered.
        driver.answerWith([&entries, name, warning](QWidget* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbLocalDbNames"));
            for (int i = 0; i < box->count(); ++i)
                entries << box->itemText(i);
            QTimer::singleShot(0, dialog, [dialog, box, name, warning] {
                box->lineEdit()->clear();
                QTest::keyClicks(box->lineEdit(), name);
                press(dialog, "btnOK");
                if (!warning.isEmpty())
                    press(dialog, "btnClose");
            });
        });
        if (!warning.isEmpty())
            driver.answer(QMessageBox::Ok);
        else
            QTest::ignoreMessage(QtWarningMsg, "Removed the unfinished local database \"Making\": the program making "
                                               "it ended before it was whole");
        {
            LocalDbSelForm form(nullptr, QString());
            const int result = form.exec();
            QVERIFY(driver.waitAnswered());
            QVERIFY2(driver.failures().isEmpty(), qPrintable(driver.failures().join("; ")));
            QCOMPARE(entries.contains(name), offered);
            QCOMPARE(result, int(warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
            if (!warning.isEmpty())
                QCOMPARE(driver.seen().last().text, warning);
            else
                QVERIFY(form.createdDir);
        }
        // A database made anew holds nothing of the left one; a refused name changed nothing.
        QCOMPARE(half.exists(), !warning.isEmpty());
        // The folder exists in every case, either made anew or left untouched.
        QVERIFY(QFileInfo(folder).isDir());
        // Releases and deletes the lock and removes the folder, so that the next row starts from
        // the same listing.
        other.removeAndUnlock();
        QVERIFY(QDir(folder).removeRecursively());
    }
};

QTEST_MAIN(TestChoosers)
#include "test_choosers.moc"
