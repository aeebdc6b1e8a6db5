// One command at a time, through the main window as a user uses it. Right behind the button that
// closes a command's dialog (every kind of dialog a command opens, and the password dialog of a page
// being built), the user's next click is queued on another command (a tool button, the menu bar)
// or on another row of the page, so both arrive in the same pass of the event loop and the click
// comes while the command still waits there. For each: the program lives on, the queued command
// never runs (a command clicked while another runs is dropped), a queued row is selected as before,
// and what the user confirmed is done on what was chosen when confirming: the stores (sqlite3) and
// the files written (python's csv) hold exactly that, and no contact data row is left without its
// contact.
#include "AbsMainForm.h"
#include "DataFolders.h"
#include "ItemModelSMSHandle.h"
#include "MsgAttachment.h"
#include "MsgHelpers.h"
#include "PagesRegistry.h"
#include "QueuedClickWindow.h"
#include "QueuedClicks.h"
#include "TestEnvironment.h"

#include <QLabel>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QScopedValueRollback>
#include <QStringEncoder>

using namespace importfixture;

namespace {

// The source's name does two jobs. It is the --name given to the added device, and it is the key
// sourceNamed() uses to find that source again, so both must stay the same string.
const QString kLocked = QStringLiteral("Locked iPhone");
// The same text is the --backup-password the locked device is built with and the text typed into
// the passcode dialog, so the voicemail page can only be built when the two match.
const char kPassword[] = "queued-clicks";

// Sees the input to WATCHED before the window does: whether a press came, and whether it came
// while the command still ran.
class ArrivalSpy : public QObject
{
public:
    // The filter is installed on the application, so it sees events for every object before their
    // own handlers do. Qt removes a filter object when it is destroyed, so a spy on the stack
    // watches only for as long as it lives.
    ArrivalSpy(QObject* watched, const bool* running) : m_watched(watched), m_running(running)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Set by the first mouse press on the watched widget, whether or not a command was running at
    // the time.
    bool arrived = false;
    // Sticky: once any press arrives while the flag is true, later presses that arrive after the
    // command cannot clear it.
    bool duringCommand = false;

protected:
    // Returning false lets every event go on to the widget as usual. The spy only observes, so the
    // window still handles the queued click as a real one.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::MouseButtonPress) {
            arrived = true;
            // The flag is read through the pointer at the moment the press arrives. It reflects
            // the command's state then, not its state when the spy was built.
            duringCommand = duringCommand || *m_running;
        }
        return false;
    }

private:
    // The widget whose presses are recorded; presses to any other object are ignored.
    QObject* m_watched;
    // Points at the test's m_running. It must outlive the spy.
    const bool* m_running;
};

// Builds an SQL string literal by doubling each single quote, so O'Neil becomes 'O''Neil'. The
// argument is taken by value because replace() changes it in place.
QString sqlText(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The records python's csv module reads from a file, the title row not counted; -1 when it fails.
int csvRecords(const QString& path)
{
    // Python's csv module parses the file, so quoted fields with commas or line breaks count as
    // one record. It is an independent reader, not the program's own.
    QProcess p;
    p.start(testenv::python(), {QStringLiteral("-c"),
                                QStringLiteral("import csv, sys\n"
                                               "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                               "    print(len(list(csv.reader(f))) - 1)\n"),
                                path});
    // A timeout after 60 seconds, or a non-zero exit (for example a file that cannot be opened,
    // such as an empty path), gives -1. Any non-negative count can then never match it.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    // The script prints the row count minus the title row, so a file with a title and three
    // records yields 3.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
}

// A conversation's messages and the attachments the extraction copies (files that are there).
std::pair<int, int> conversationSize(const QModelIndex& index)
{
    // Assumes the index comes from the conversation list, whose model is ItemModelSMSHandle. Any
    // other model's internal pointer would be misread.
    const auto* node = static_cast<const ItemModelSMSHandle::_HandleItemNode*>(index.internalPointer());
    const MsgMessageList messages = messagesOfChats(node->chats);
    int files = 0;
    // A bool adds as 0 or 1. Each attachment counts once only when it is non-null, has a non-empty
    // path, and that path is a regular file that is not a symbolic link.
    for (const _MsgMessage* m : messages)
        for (const _MsgAttachment* a : m->msgAttachments)
            files += a && !a->localPath.isEmpty() && QFileInfo(a->localPath).isFile() &&
                     !QFileInfo(a->localPath).isSymLink();
    // The first value is the number of messages across all the conversation's chats; the second is
    // the number of attachment files counted above.
    return {int(messages.size()), files};
}

} // namespace

// Drives each table row through the real main window. It chooses a row, runs a command with a
// click queued behind its dialog, then checks the stores, the files and the window.
class TestCommandsOneAtATime : public QObject
{
    Q_OBJECT

public:
    // Which source node a case works on; sourceNode() maps each value to a node of the running
    // window.
    enum Source { Database, Device, Locked };
    // Where the click queued behind the dialog's button lands.
    enum BehindKind { Command, Row, MenuBar };
    using T = TestCommandsOneAtATime;

private:
    // One data row of the test: what is opened and chosen, the command and how its dialog is
    // answered, where the queued click goes, and what is compared before and after.
    struct Case
    {
        // Also the data row's tag that QTest prints.
        const char* name;
        Source source;
        // A node identifier such as NODE_CONTACTS. It is passed both to QueuedClickWindow::child()
        // and to m_window.open().
        int category;
        QString list; // the page's list in which a row is chosen before the command; empty for none
        // The row chosen before the command; invalid for none.
        std::function<QModelIndex(T&, QAbstractItemView*)> choose;
        // A tool-bar button's text, "menu:" and an entry of the chosen row's context menu, or empty:
        // the category's node itself is clicked, and its page is built.
        QString command;
        // Tells the dialog the command opens apart from other widgets the driver is shown.
        std::function<bool(QWidget*)> isDialog;
        // Fills the dialog and returns the widget to click. The print preview closer returns
        // nullptr after posting Escape itself, and the import answers return nullptr when their
        // file could not be written.
        std::function<QWidget*(QWidget*, T&)> answer;
        BehindKind behind;
        // Command: a tool-bar button's text; MenuBar: a menu's title; Row: unused (the row other()
        // gives is clicked).
        QString behindName;
        // Snapshot taken after the row is chosen and before the command. Where two values are
        // needed they are joined with '|' and split again with section().
        std::function<QString(T&)> before;
        // Runs after the window has settled; boxes holds the texts of the message boxes the driver
        // saw during the command.
        std::function<void(T&, const QString& before, const QStringList& boxes)> check;
    };

    // Built anew on every call, so the index a data row carries selects the same case each time.
    static QList<Case> cases();

    QueuedClickWindow m_window;
    QString m_scratch; // the row's own folder for the files it writes
    // Incremented before each row, so each row writes into its own folder named row1, row2 and so
    // on.
    int m_row = 0;
    // The spy reads this flag through a pointer to learn whether a press arrived during the
    // command.
    bool m_running = false; // the command's click is still being handled

    // What was chosen before the command, and the row the queued click goes to.
    QPersistentModelIndex m_chosen;
    // The chosen row's display text. Rename and delete checks count contacts by it after the
    // command.
    QString m_chosenText;
    // The conversation() chooser sets this and m_chosenFiles. They stay 0 for other choosers, and
    // other() and the checks compare against them.
    int m_chosenMessages = 0;
    int m_chosenFiles = 0;
    QString m_otherText;
    // Read from the page's lbCount label with trailingNumber(). It stays 0 when the page has no
    // such label or the command builds the page.
    qint64 m_shownTotal = 0; // the page's "Total" before the command

    MainWindow* window() const { return m_window.window(); }
    _LocalDbItemNode* database() const { return m_window.database(); }
    QString store(const char* name) const { return m_window.store(name); }
    // The messages of a local database the pages show (item_type 4 rows are never read).
    static QString messageRows(const QDir& folder)
    {
        // Rows with item_type 4 are left out of the count so it matches what the pages show. The
        // count comes back as text, as sqlite() returns it.
        return sqlite(messageDb(folder.absolutePath()),
                      QStringLiteral("select count(*) from message where item_type <> 4"));
    }
    QString localMessages() const { return messageRows(database()->folder); }
    QString contactsNamed(const QString& fullName) const
    {
        // The name is quoted with sqlText(), so a contact name containing an apostrophe still
        // makes a valid query.
        return sqlite(store("contacts.db"),
                      QStringLiteral("select count(*) from contact where full_name = %1").arg(sqlText(fullName)));
    }
    QString nameRows(const QString& first, const QString& last) const
    {
        // Counts data rows of type 1 with data2 equal to FIRST and data3 equal to LAST. The edit
        // and add checks expect exactly one such row for the name typed into the editor.
        return sqlite(store("contacts.db"), QStringLiteral("select count(*) from data where type = 1 and "
                                                           "data2 = %1 and data3 = %2")
                                                .arg(sqlText(first), sqlText(last)));
    }

    AbsTreeItemModel::_ItemNode* sourceNode(Source source) const
    {
        switch (source) {
        case Database:
            return database();
        case Device:
            return m_window.sample().sampleDevice();
        case Locked:
            return m_window.sample().sourceNamed(kLocked);
        }
        // Reached only for a value outside the enum; the caller's QVERIFY then fails the row.
        return nullptr;
    }

    // The row the queued click goes to: another contact, or a conversation of another size.
    QModelIndex other(QAbstractItemView* view) const
    {
        // Only top-level rows in column 0 are tried, in order from the top.
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index == m_chosen)
                continue;
            // Any list other than the conversation list takes the first row that is not the chosen
            // one.
            if (view->objectName() != QLatin1String("listHandle"))
                return index;
            const auto [messages, files] = conversationSize(index);
            // A conversation is taken only when its message count differs from the chosen one and,
            // when the chosen one has attachments, its file count differs as well. Work done on
            // the wrong conversation then shows in the counts. For example, with 3 messages and 2
            // files chosen, a row of 5 messages and 2 files is skipped, and one of 5 and 1 is
            // taken.
            if (messages != m_chosenMessages && (m_chosenFiles == 0 || files != m_chosenFiles))
                return index;
        }
        // No suitable row gives an invalid index, which the caller's QVERIFY rejects.
        return QModelIndex();
    }

    void checkNoContactlessRows()
    {
        // Every data row's contact_id must name an existing contact. A delete that removes
        // contacts but leaves their data rows makes the count non-zero.
        QCOMPARE(sqlite(store("contacts.db"),
                        QStringLiteral("select count(*) from data where contact_id not in (select _id from contact)")),
                 QStringLiteral("0"));
    }

private slots:
    void initTestCase();
    void oneCommandAtATime_data();
    void oneCommandAtATime();
};

void TestCommandsOneAtATime::initTestCase()
{
    // Pages are registered before the window starts, so its nodes can build them.
    pages::registerPages();
    qunsetenv("DORVANQUILL_WEB_HOST");
    // An empty string means the window started; otherwise it holds the reason, which is printed.
    QString error = m_window.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A phone whose backups are encrypted: its voicemail page asks for the backup's password.
    QVERIFY2(m_window.sample().addDevice(QStringLiteral("locked"), kLocked,
                                         {"--name", kLocked, "--udid", "locked-udid", "--product-version", "7.1.2",
                                          "--backup-source", "sample", "--contacts-media", "--voicemails", "3",
                                          "--will-encrypt", "true", "--backup-password", kPassword,
                                          "--backup-iterations", "100"},
                                         &error),
             qPrintable(error));
    // The file system page's own entries in the sample device's media area.
    const QString media = m_window.sample().devicePath(QStringLiteral("sample/media"));
    // The folder is the target chosen by the Import Files case.
    QVERIFY(QDir().mkpath(media + QStringLiteral("/Queued In")));
    // queued-delete.txt is deleted by the Delete Files case; queued-keep.txt lies beside it and
    // must survive it.
    for (const char* name : {"/queued-delete.txt", "/queued-keep.txt"}) {
        QFile file(media + QLatin1String(name));
        // "queued\n" is 7 bytes, so a short write fails here rather than later in a case.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("queued\n") == 7);
    }
}

QList<TestCommandsOneAtATime::Case> TestCommandsOneAtATime::cases()
{
    // The row chosen before the command.
    const auto first = [](T&, QAbstractItemView* view) { return view->model()->index(0, 0); };
    // A conversation of the page, one with attachments when asked for; its sizes are kept.
    const auto conversation = [](bool withFiles) {
        // The chosen conversation's sizes are stored in the test before it is returned, so other()
        // and the checks can compare against them.
        return [withFiles](T& t, QAbstractItemView* view) {
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QModelIndex index = view->model()->index(row, 0);
                const auto [messages, files] = conversationSize(index);
                // When files are asked for, conversations without a counted attachment file are
                // passed over.
                if (withFiles && files == 0)
                    continue;
                t.m_chosenMessages = messages;
                t.m_chosenFiles = files;
                return index;
            }
            // No match gives an invalid index, which the caller's QVERIFY rejects.
            return QModelIndex();
        };
    };
    // An entry of the media area (unfolded first) on the file system page.
    const auto mediaEntry = [](const QString& name) {
        return [name](T&, QAbstractItemView* view) {
            // The file system tree's second top-level row is taken to be the media area.
            const QModelIndex media = view->model()->index(1, 0);
            // Expanding the row first makes the model fill in its children, so match() has entries
            // to search.
            qobject_cast<QTreeView*>(view)->expand(media);
            const QModelIndexList found =
                view->model()->match(view->model()->index(0, 0, media), Qt::DisplayRole, name, 1, Qt::MatchExactly);
            // value(0) gives an invalid index when nothing matched.
            return found.value(0);
        };
    };

    // How each kind of dialog is answered.
    const auto editor = [](const QString& firstName, const QString& last) {
        // fillEditor() types the names and gives back the button that applies them.
        return [firstName, last](QWidget* w, T&) { return fillEditor(w, firstName, last); };
    };
    const auto saveAs = [](const QString& name, const QString& filter = QString()) {
        // The file is named inside the row's scratch folder, so written() can find it there
        // afterwards.
        return [name, filter](QWidget* w, T& t) { return fillFileDialog(w, t.m_scratch + '/' + name, filter); };
    };
    const auto intoScratch = [](QWidget* w, T& t) { return fillFileDialog(w, t.m_scratch); };
    // Clicking Yes confirms the command's action on what was chosen.
    const auto yes = [](QWidget* w, T&) -> QWidget* { return qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes); };
    const auto otherBackup = [](QWidget* w, T&) { return chooseBackup(w, QueuedClickWindow::otherBackupName()); };
    const auto sampleDevice = [](QWidget* w, T&) { return chooseDevice(w, SampleDeviceWindow::sampleName()); };
    const auto newDatabase = [](const QString& name) {
        return [name](QWidget* w, T&) { return chooseDatabase(w, name); };
    };
    const auto closePreview = [](QWidget* w, T&) -> QWidget* {
        // The preview closes on the posted Escape, so no button is returned for the driver to
        // click.
        postKey(w, Qt::Key_Escape);
        return nullptr;
    };
    const auto password = [](QWidget* w, T&) -> QWidget* {
        // The password typed is the one the locked device's backup was made with.
        w->findChild<QLineEdit*>(QStringLiteral("txtPasscode"))->setText(QString::fromLatin1(kPassword));
        return w->findChild<QPushButton*>(QStringLiteral("btnOK"));
    };
    const auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
    const auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    // The dialog is recognised by its objectName alone.
    const auto isNamed = [](const char* name) {
        return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
    };

    // What is counted before the command and checked after it.
    const auto contacts = [](T& t) {
        return sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact"));
    };
    const auto messages = [](T& t) { return t.localMessages(); };
    const auto bookmarks = [](T& t) {
        // Only bookmarks rows with type 0 are counted. The HTML export check compares this count
        // against the links it finds.
        return sqlite(t.store("bookmarks.db"), QStringLiteral("select count(*) from bookmarks where type = 0"));
    };
    const auto otherBackupMessages = [](T& t) {
        return sqlite(t.m_window.otherBackupSms(), QStringLiteral("select count(*) from message"));
    };
    const auto unchanged = [](std::function<QString(T&)> counted) {
        // The built check ignores the box texts and only requires the counted value to equal its
        // snapshot.
        return [counted](T& t, const QString& before, const QStringList&) { QCOMPARE(counted(t), before); };
    };
    // The only file of the row's folder whose name starts with NAME.
    const auto written = [](T& t, const QString& name) {
        // A missing file or more than one match gives an empty path. The reads that follow then
        // fail their comparisons.
        const QStringList found = QDir(t.m_scratch).entryList({name + QLatin1Char('*')}, QDir::Files);
        return found.size() == 1 ? QDir(t.m_scratch).filePath(found.first()) : QString();
    };
    // The attachments of the chosen conversation, extracted and counted in the box.
    const auto extractedChosen = [](T& t, const QStringList& boxes) {
        // Every file under the scratch folder is counted, so the number of copies must be exactly
        // the chosen conversation's file count.
        const QStringList copied = filesUnder(t.m_scratch);
        QCOMPARE(copied.size(), t.m_chosenFiles);
        // The expected box names the chosen count and the folder of the first copied file, escaped
        // as HTML as the box shows it.
        QVERIFY2(boxes.contains(QStringLiteral("Successfully extracted %1 MMS attachment to %2.")
                                    .arg(t.m_chosenFiles)
                                    .arg(QFileInfo(copied.value(0)).absolutePath().toHtmlEscaped())),
                 qPrintable(boxes.join('|')));
    };

    // A phone's card saved as UTF-16 with its byte-order mark, with a blank number beside a filled one.
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sixteen;Uma;;;\r\nFN:Uma Sixteen\r\n"
                                        "TEL;TYPE=CELL:+1 555 0116\r\nTEL;TYPE=HOME:\r\nEND:VCARD\r\n");

    // The first group queues a tool-bar command or the Tools menu behind each kind of dialog. The
    // second group queues a click on another row of the page's list.
    return {
        // ---- another command queued behind each kind of dialog
        {"editor's Apply of Edit Contact, Delete Contacts of that contact", Database, NODE_CONTACTS,
         QStringLiteral("treeContacts"), first, QStringLiteral("menu:Edit Contact"), isNamed("EditContactForm"),
         editor(QStringLiteral("Edna"), QStringLiteral("Queued")), Command, QStringLiteral("Delete Contacts"), contacts,
         [](T& t, const QString& before, const QStringList&) {
             // The queued Delete Contacts did not run: the contact count is the same as before,
             // and the edited name is stored once.
             QCOMPARE(sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact")), before);
             QCOMPARE(t.nameRows(QStringLiteral("Edna"), QStringLiteral("Queued")), QStringLiteral("1"));
         }},
        {"editor's Apply of Add Contact, Delete Contacts of all",
         Database,
         NODE_CONTACTS,
         QString(),
         {},
         QStringLiteral("Add Contact"),
         isNamed("EditContactForm"),
         editor(QStringLiteral("Ada"), QStringLiteral("Added")),
         Command,
         QStringLiteral("Delete Contacts"),
         contacts,
         [](T& t, const QString& before, const QStringList&) {
             // Exactly one contact was added and nothing was deleted.
             QCOMPARE(sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact")).toLongLong(),
                      before.toLongLong() + 1);
             QCOMPARE(t.nameRows(QStringLiteral("Ada"), QStringLiteral("Added")), QStringLiteral("1"));
         }},
        {"confirm box of Delete Files, Delete Files again", Device, NODE_FILE_SYSTEM, QStringLiteral("treeFiles"),
         mediaEntry(QStringLiteral("queued-delete.txt")), QStringLiteral("Delete Files"), isBox, yes, Command,
         QStringLiteral("Delete Files"), [](T&) { return QString(); },
         [](T& t, const QString&, const QStringList& boxes) {
             // Only the chosen entry is gone and its sibling stays. The boxes are exactly one
             // confirm and one success, so the queued Delete Files never asked a second time.
             const QString media = t.m_window.sample().devicePath(QStringLiteral("sample/media/"));
             QVERIFY(!QFileInfo::exists(media + QStringLiteral("queued-delete.txt")));
             QVERIFY(QFileInfo::exists(media + QStringLiteral("queued-keep.txt")));
             QCOMPARE(boxes, (QStringList{QStringLiteral("Confirm to delete selected files?"),
                                          QStringLiteral("Successfully deleted files.")}));
         }},
        {"open dialog of Import Files, Delete Files of that folder", Device, NODE_FILE_SYSTEM,
         QStringLiteral("treeFiles"), mediaEntry(QStringLiteral("Queued In")), QStringLiteral("Import Files"),
         isFileDialog,
         [](QWidget* w, T& t) {
             // The file to import is written into the scratch folder first; any write failure
             // returns nullptr.
             QFile file(t.m_scratch + QStringLiteral("/imported.txt"));
             if (!file.open(QIODevice::WriteOnly) || file.write("imported\n") != 9)
                 return static_cast<QWidget*>(nullptr);
             file.close();
             // The dialog is moved to the scratch folder, so the quoted bare name picks the file
             // just written.
             qobject_cast<QFileDialog*>(w)->setDirectory(t.m_scratch);
             return fillFileDialog(w, QStringLiteral("\"imported.txt\""));
         },
         Command, QStringLiteral("Delete Files"), [](T&) { return QString(); },
         [](T& t, const QString&, const QStringList& boxes) {
             // The file arrived, with its content, in the folder chosen before the command, not
             // anywhere else.
             QCOMPARE(readAll(t.m_window.sample().devicePath(QStringLiteral("sample/media/Queued In/imported.txt"))),
                      QStringLiteral("imported\n"));
             QCOMPARE(boxes, QStringList{QStringLiteral("Successfully transferred 1 files to iPhone.")});
         }},
        {"save dialog of Export Messages to file, Delete Messages of all",
         Database,
         NODE_SMS,
         QString(),
         {},
         QStringLiteral("Export Messages to file"),
         isFileDialog,
         saveAs(QStringLiteral("all.csv"), QStringLiteral("CSV Files(*.csv)")),
         Command,
         QStringLiteral("Delete Messages"),
         messages,
         [written](T& t, const QString& before, const QStringList&) {
             // No message was deleted, and the export holds as many records as the page's Total
             // showed.
             QCOMPARE(t.localMessages(), before);
             QCOMPARE(csvRecords(written(t, QStringLiteral("all"))), t.m_shownTotal);
         }},
        {"backup chooser of Export SMS to iTunes Backup, Delete Messages of that conversation", Database, NODE_SMS,
         QStringLiteral("listHandle"), conversation(false), QStringLiteral("menu:Export SMS to iTunes Backup"),
         isNamed("LoadItunesBackupDlg"), otherBackup, Command, QStringLiteral("Delete Messages"),
         [otherBackupMessages](T& t) { return otherBackupMessages(t) + '|' + t.localMessages(); },
         [otherBackupMessages](T& t, const QString& before, const QStringList& boxes) {
             // The snapshot is "backup|local". For example, with "10|40" and 3 chosen messages,
             // the other backup must now hold 13 and the local store still 40.
             QCOMPARE(otherBackupMessages(t).toLongLong(), before.section('|', 0, 0).toLongLong() + t.m_chosenMessages);
             QCOMPARE(t.localMessages(), before.section('|', 1));
             QVERIFY2(boxes.contains(QStringLiteral("Successfully exported %1 SMS.").arg(t.m_chosenMessages)),
                      qPrintable(boxes.join('|')));
         }},
        {"save dialog of Extract Bookmarks, Delete Bookmarks of all",
         Database,
         NODE_BOOKMARKS,
         QString(),
         {},
         QStringLiteral("Extract Bookmarks"),
         isFileDialog,
         saveAs(QStringLiteral("bookmarks.html")),
         Command,
         QStringLiteral("Delete Bookmarks"),
         bookmarks,
         [bookmarks, written](T& t, const QString& before, const QStringList&) {
             // The bookmarks are all still there, and the HTML holds one link per bookmark counted
             // before.
             QCOMPARE(bookmarks(t), before);
             QCOMPARE(
                 QString::number(readAll(written(t, QStringLiteral("bookmarks"))).count(QStringLiteral("<A HREF="))),
                 before);
         }},
        {"device chooser of Transfer Bookmarks, Delete Bookmarks of all",
         Database,
         NODE_BOOKMARKS,
         QString(),
         {},
         QStringLiteral("Transfer Bookmarks from Database to iPhone"),
         isNamed("DataSourceSelForm"),
         sampleDevice,
         Command,
         QStringLiteral("Delete Bookmarks"),
         [bookmarks](T& t) {
             // The snapshot joins the bookmark count and the number of Bookmarks commits in the
             // sample device's journal.
             return bookmarks(t) + '|' +
                    QString::number(testenv::journalCount(t.m_window.sample().devicePath(QStringLiteral("sample")),
                                                          QStringLiteral("com.apple.Bookmarks committed ")));
         },
         [bookmarks](T& t, const QString& before, const QStringList&) {
             // Nothing was deleted locally, and exactly one commit reached the device.
             QCOMPARE(bookmarks(t), before.section('|', 0, 0));
             QCOMPARE(testenv::journalCount(t.m_window.sample().devicePath(QStringLiteral("sample")),
                                            QStringLiteral("com.apple.Bookmarks committed ")),
                      before.section('|', 1).toInt() + 1);
         }},
        {"folder dialog of Extract attachment, Delete Messages of all",
         Database,
         NODE_SMS,
         QString(),
         {},
         QStringLiteral("Extract attachment from Messages"),
         isFileDialog,
         intoScratch,
         Command,
         QStringLiteral("Delete Messages"),
         messages,
         [](T& t, const QString& before, const QStringList& boxes) {
             // The check recounts the files under the scratch folder, and the single box must
             // report that number.
             QCOMPARE(t.localMessages(), before);
             QVERIFY(!filesUnder(t.m_scratch).isEmpty());
             QVERIFY2(boxes.size() == 1 &&
                          boxes.first().startsWith(
                              QStringLiteral("Successfully extracted %1 ").arg(filesUnder(t.m_scratch).size())),
                      qPrintable(boxes.join('|')));
         }},
        {"print preview of Print Messages closed, Delete Messages of all",
         Database,
         NODE_SMS,
         QString(),
         {},
         QStringLiteral("Print Messages"),
         [](QWidget* w) { return qobject_cast<QPrintPreviewDialog*>(w) != nullptr; },
         closePreview,
         Command,
         QStringLiteral("Delete Messages"),
         messages,
         [unchanged, messages](T& t, const QString& before, const QStringList& boxes) {
             // Closing the preview changes nothing and shows no box at all.
             unchanged(messages)(t, before, boxes);
             QCOMPARE(boxes, QStringList());
         }},
        {"database chooser of Backup Contacts on the device, Extract Contacts",
         Device,
         NODE_CONTACTS,
         QString(),
         {},
         QStringLiteral("Backup Contacts"),
         isNamed("LocalDbSelForm"),
         newDatabase(QStringLiteral("Queued backup")),
         Command,
         QStringLiteral("Extract Contacts"),
         [](T&) { return QString(); },
         [](T& t, const QString&, const QStringList&) {
             // The chosen database name locates the new local source that the backup created.
             auto* node =
                 static_cast<_LocalDbItemNode*>(t.m_window.sample().sourceNamed(QStringLiteral("Queued backup")));
             QVERIFY(node);
             // The new database holds as many contacts as the device page's Total showed.
             QCOMPARE(sqlite(node->folder.absoluteFilePath(QStringLiteral("contacts.db")),
                             QStringLiteral("select count(*) from contact"))
                          .toLongLong(),
                      t.m_shownTotal);
             // Nothing was extracted into the scratch folder, so the queued Extract Contacts did
             // not run.
             QVERIFY(filesUnder(t.m_scratch).isEmpty());
         }},
        {"password dialog of a page being built, Clear Cache files",
         Locked,
         NODE_VOICEMAIL,
         QString(),
         {},
         QString(),
         isNamed("PasscodeDlg"),
         password,
         MenuBar,
         QStringLiteral("Tools"),
         [](T&) { return QString(); },
         [](T& t, const QString&, const QStringList& boxes) {
             // The Tools menu's Clear Cache entry was not taken: its success box never showed, and
             // the locked device's cache folder is still there.
             QVERIFY(!boxes.contains(QStringLiteral("Successfully cleared cache files.")));
             QVERIFY(QFileInfo::exists(dataDir().absoluteFilePath(QStringLiteral("ios_cache/locked-udid"))));
             AbsMainForm* page = t.window()->currentPage();
             // The page was built behind the password dialog. Its count matches the three
             // voicemails the locked device was made with.
             QVERIFY(page->inherits("VoicemailMainForm"));
             QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lbCount"))->text(), QStringLiteral("Total:3"));
         }},

        // ---- another row clicked behind the dialog's button
        {"editor's Apply of Edit Contact, another contact", Database, NODE_CONTACTS, QStringLiteral("treeContacts"),
         first, QStringLiteral("menu:Edit Contact"), isNamed("EditContactForm"),
         editor(QStringLiteral("Edgar"), QStringLiteral("Rowed")), Row, QString(), contacts,
         [](T& t, const QString& before, const QStringList&) {
             // The chosen contact was renamed, so its old full name is gone, while the row clicked
             // behind keeps its own name.
             QCOMPARE(sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact")), before);
             QCOMPARE(t.nameRows(QStringLiteral("Edgar"), QStringLiteral("Rowed")), QStringLiteral("1"));
             QCOMPARE(t.contactsNamed(t.m_chosenText), QStringLiteral("0"));
             QCOMPARE(t.contactsNamed(t.m_otherText), QStringLiteral("1"));
         }},
        {"open dialog of Import Contacts from a UTF-16 file, another contact", Database, NODE_CONTACTS,
         QStringLiteral("treeContacts"), first, QStringLiteral("Import Contacts from file"), isFileDialog,
         [card](QWidget* w, T& t) {
             // The vCard is written as the UTF-16LE byte-order mark (FF FE) followed by the text
             // encoded in UTF-16LE.
             QFile file(t.m_scratch + QStringLiteral("/utf16.vcf"));
             const QByteArray bytes = QByteArray("\xff\xfe", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(card);
             if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                 return static_cast<QWidget*>(nullptr);
             // The dialog gets the full path of the file just written.
             return fillFileDialog(w, file.fileName());
         },
         Row, QString(), contacts,
         [](T& t, const QString& before, const QStringList&) {
             // One contact came from the file.
             QCOMPARE(sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact")).toLongLong(),
                      before.toLongLong() + 1);
             // The blank number stored nothing.
             QCOMPARE(sqlite(t.store("contacts.db"),
                             QStringLiteral("select group_concat(data1) from data where type = 3 and contact_id = "
                                            "(select contact_id from data where type = 1 and data2 = 'Uma' and "
                                            "data3 = 'Sixteen')")),
                      QStringLiteral("+1 555 0116"));
         }},
        {"confirm box of Delete Contacts, another contact", Database, NODE_CONTACTS, QStringLiteral("treeContacts"),
         first, QStringLiteral("Delete Contacts"), isBox, yes, Row, QString(), contacts,
         [](T& t, const QString& before, const QStringList&) {
             // Exactly one contact is gone: the one chosen before the confirm, not the row clicked
             // behind it.
             QCOMPARE(sqlite(t.store("contacts.db"), QStringLiteral("select count(*) from contact")).toLongLong(),
                      before.toLongLong() - 1);
             QCOMPARE(t.contactsNamed(t.m_chosenText), QStringLiteral("0"));
             QCOMPARE(t.contactsNamed(t.m_otherText), QStringLiteral("1"));
         }},
        {"confirm box of Delete Messages with this contact, another conversation", Database, NODE_SMS,
         QStringLiteral("listHandle"), conversation(false), QStringLiteral("menu:Delete Messages with this contact"),
         isBox, yes, Row, QString(), messages,
         [](T& t, const QString& before, const QStringList& boxes) {
             // The local store lost exactly the chosen conversation's messages, and the box
             // reports that number.
             QCOMPARE(t.localMessages().toLongLong(), before.toLongLong() - t.m_chosenMessages);
             QVERIFY2(boxes.contains(QStringLiteral("Successfully Deleted %1 Messages.").arg(t.m_chosenMessages)),
                      qPrintable(boxes.join('|')));
         }},
        {"save dialog of Export Messages with this contact, another conversation", Database, NODE_SMS,
         QStringLiteral("listHandle"), conversation(false),
         QStringLiteral("menu:Export Messages with this contact to file"), isFileDialog,
         saveAs(QStringLiteral("one.csv"), QStringLiteral("CSV Files(*.csv)")), Row, QString(), messages,
         [written](T& t, const QString& before, const QStringList&) {
             // The export holds only the chosen conversation's messages, and nothing was deleted.
             QCOMPARE(t.localMessages(), before);
             QCOMPARE(csvRecords(written(t, QStringLiteral("one"))), t.m_chosenMessages);
         }},
        {"backup chooser of Export SMS to iTunes Backup, another conversation", Database, NODE_SMS,
         QStringLiteral("listHandle"), conversation(false), QStringLiteral("menu:Export SMS to iTunes Backup"),
         isNamed("LoadItunesBackupDlg"), otherBackup, Row, QString(), otherBackupMessages,
         [otherBackupMessages](T& t, const QString& before, const QStringList& boxes) {
             // The other backup grew by the chosen conversation's messages.
             QCOMPARE(otherBackupMessages(t).toLongLong(), before.toLongLong() + t.m_chosenMessages);
             QVERIFY2(boxes.contains(QStringLiteral("Successfully exported %1 SMS.").arg(t.m_chosenMessages)),
                      qPrintable(boxes.join('|')));
         }},
        {"folder dialog of Extract attachment with this contact, another conversation", Database, NODE_SMS,
         QStringLiteral("listHandle"), conversation(true),
         QStringLiteral("menu:Extract attachment from Messages with this contact"), isFileDialog, intoScratch, Row,
         QString(), [](T&) { return QString(); },
         [extractedChosen](T& t, const QString&, const QStringList& boxes) { extractedChosen(t, boxes); }},
        {"database chooser of Backup Messages with this contact on the device, another conversation", Device, NODE_SMS,
         QStringLiteral("listHandle"), conversation(false), QStringLiteral("menu:Backup Messages with this contact"),
         isNamed("LocalDbSelForm"), newDatabase(QStringLiteral("Queued messages")), Row, QString(),
         [](T&) { return QString(); },
         [](T& t, const QString&, const QStringList&) {
             auto* node =
                 static_cast<_LocalDbItemNode*>(t.m_window.sample().sourceNamed(QStringLiteral("Queued messages")));
             QVERIFY(node);
             // The new database holds the chosen conversation's messages, counted the way the
             // pages show them.
             QCOMPARE(messageRows(node->folder).toLongLong(), t.m_chosenMessages);
         }},
    };
}

void TestCommandsOneAtATime::oneCommandAtATime_data()
{
    // Each data row carries only its case's position, since a Case holds std::function values.
    QTest::addColumn<int>("index");
    const QList<Case> all = cases();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).name) << i;
}

void TestCommandsOneAtATime::oneCommandAtATime()
{
    // The position selects the case from a fresh cases() list.
    QFETCH(int, index);
    const Case c = cases().at(index);
    // The counter increments before use, so every row gets a fresh folder even when an earlier row
    // failed.
    m_scratch = m_window.scratch(QStringLiteral("row%1").arg(++m_row));
    QVERIFY(QDir().mkpath(m_scratch));
    // State left by the previous row is cleared, so choosers and checks never read stale values.
    m_chosen = QPersistentModelIndex();
    m_chosenText.clear();
    m_otherText.clear();
    m_chosenMessages = m_chosenFiles = 0;
    m_shownTotal = 0;

    AbsTreeItemModel::_ItemNode* source = sourceNode(c.source);
    QVERIFY(source);
    // This lookup may find nothing yet when the command itself is the click that builds the page;
    // it is repeated below.
    AbsTreeItemModel::_ItemNode* category = QueuedClickWindow::child(source, c.category);
    AbsMainForm* page = nullptr;
    if (c.command.isEmpty()) {
        // The command is the click on the category: its page is built.
        BoxCatcher boxes;
        // The source is clicked and the window settled before the category is looked up again.
        m_window.clickNode(source);
        QVERIFY(settleWindow(*window()));
        category = QueuedClickWindow::child(source, c.category);
    } else {
        // The page is opened before the command, so its Total and its lists are there to read.
        page = m_window.open(source, c.category);
        QVERIFY(page);
        // Pages without an lbCount label leave the shown total at 0.
        if (const auto* label = page->findChild<QLabel*>(QStringLiteral("lbCount")))
            m_shownTotal = trailingNumber(label->text());
    }
    QVERIFY(category);

    QAbstractItemView* view = nullptr;
    if (!c.list.isEmpty()) {
        // A case that names a list always opens a page first, so page is set here.
        view = page->findChild<QAbstractItemView*>(c.list);
        QVERIFY(view);
        // Rows are clicked only once the view has been laid out and has a visible height.
        QTRY_VERIFY(view->viewport()->height() > 0);
        const QModelIndex chosen = c.choose(*this, view);
        QVERIFY(chosen.isValid());
        // The row is clicked as a user would, so the page's own selection handling sees it.
        QVERIFY(QueuedClickWindow::clickRow(view, chosen));
        m_chosen = chosen;
        m_chosenText = chosen.data().toString();
    }
    // The snapshot is taken after the row is chosen, so selecting a row is never counted as the
    // command's effect.
    const QString before = c.before(*this);

    // Where the queued click goes, and what it must not start.
    QWidget* behindWidget = nullptr;
    QPoint behindAt;
    QAction* queuedCommand = nullptr;
    QModelIndex otherRow;
    switch (c.behind) {
    case Command: {
        // The action must be enabled: a disabled button ignores the click whatever the command
        // does, so the row would prove nothing.
        queuedCommand = m_window.toolbarAction(c.behindName);
        QVERIFY2(queuedCommand && queuedCommand->isEnabled(), qPrintable(c.behindName));
        behindWidget = window()->toolBar()->widgetForAction(queuedCommand);
        behindAt = behindWidget->rect().center();
        break;
    }
    case MenuBar: {
        QMenuBar* bar = window()->menuBar();
        // The center of the menu whose title matches becomes the point to click; no match leaves a
        // null point.
        for (QAction* action : bar->actions())
            if (action->text() == c.behindName)
                behindAt = bar->actionGeometry(action).center();
        QVERIFY(!behindAt.isNull());
        behindWidget = bar;
        // The Tools menu's Clear Cache action; the menuEntry set further on names the same entry.
        queuedCommand = window()->findChild<QAction*>(QStringLiteral("miClearCache"));
        break;
    }
    case Row:
        QVERIFY(view);
        otherRow = other(view);
        QVERIFY(otherRow.isValid());
        m_otherText = otherRow.data().toString();
        // The row is scrolled into view before its rectangle is read, so the click point lies
        // inside the viewport.
        view->scrollTo(otherRow);
        behindWidget = view->viewport();
        behindAt = view->visualRect(otherRow).center();
        break;
    }
    QVERIFY(behindWidget);
    // The connections go with this scope, also when a check fails early.
    QObject scope;
    int queuedRuns = 0;
    if (queuedCommand)
        connect(queuedCommand, &QAction::triggered, &scope, [&queuedRuns] { ++queuedRuns; });
    bool otherRowCurrent = false;
    if (view)
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, &scope,
                [&](const QModelIndex& current) { otherRowCurrent = otherRowCurrent || current == otherRow; });
    ArrivalSpy arrival(behindWidget, &m_running);

    QueuedClickDriver driver;
    driver.isDialog = c.isDialog;
    driver.answer = [&c, this](QWidget* w) { return c.answer(w, *this); };
    // The click is posted, not sent, so it waits in the event queue and arrives in the same pass
    // as the dialog's button click.
    driver.behind = [behindWidget, behindAt] { postClick(behindWidget, behindAt); };
    {
        // The flag is true only while the command's click is handled. The rollback restores it
        // even when QVERIFY2 returns early.
        const QScopedValueRollback<bool> running(m_running, true);
        if (c.command.isEmpty()) {
            // Were the queued click to open its menu, the menu's entry would be taken.
            driver.menuEntry = QStringLiteral("Clear Cache files");
            // Clicking the category is the command: the page is built and its password dialog
            // shows.
            m_window.clickNode(category);
        } else {
            QVERIFY2(m_window.runCommand(c.command, view, driver), qPrintable(c.command));
        }
    }

    // The queued click came while the command was on the stack; a command it would start did not
    // run, a row it clicked was selected.
    QVERIFY(driver.answered);
    // Any widget the driver met and did not expect fails the row and is named in the message.
    QVERIFY2(driver.unexpected.isEmpty(), qPrintable(driver.unexpected.join(QStringLiteral(", "))));
    QVERIFY(arrival.arrived);
    QVERIFY(arrival.duringCommand);
    // Once for the command itself when the queued click is on its own button.
    QCOMPARE(queuedRuns, c.behind == Command && c.behindName == c.command ? 1 : 0);
    if (c.behind == Row)
        QVERIFY(otherRowCurrent);
    // The write's report to the window is queued behind the command.
    QCoreApplication::processEvents();
    QVERIFY(settleWindow(*window()));

    // The check sees the snapshot and the box texts the driver collected.
    c.check(*this, before, driver.boxes);
    // A failed check ends the row here, so the store checks do not pile further failures onto it.
    if (QTest::currentTestFailed())
        return;
    checkNoContactlessRows();
    // The tree the window shows must match what the local database's stores hold after the
    // command.
    compareTreeWithStores(database());
    if (c.behind == MenuBar) {
        // With the command returned, the menu opens again.
        QTest::mouseClick(behindWidget, Qt::LeftButton, {}, behindAt);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
    }
}

// Supplies main(), which creates the application object that the window and the event filter need,
// and runs the test slots.
QTEST_MAIN(TestCommandsOneAtATime)
#include "test_commands_one_at_a_time.moc"
