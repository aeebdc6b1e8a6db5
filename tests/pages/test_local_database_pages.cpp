// Commands that write into the local database their own page shows, run through the main window as
// a user runs them: a contacts import from a vCard and a CSV file (also into a database emptied
// just before), Add Contact, deletes on the contacts, calendar and messages pages, and an iTunes
// import into the database whose page is open. The program lives on, the page stays (or a fresh
// page of the same category comes) with the new rows, and the tree's counts follow every write.
#include "BoxCatcher.h"
#include "ContactEditor.h"
#include "ContactsMainForm.h"
#include "EditContactForm.h"
#include "EncryptedBackup.h"
#include "FileDialogs.h"
#include "ImportFixture.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MainWindow.h"
#include "MyTreeView.h"
#include "PagesRegistry.h"
#include "ToolbarClick.h"
#include "TreeCounts.h"
#include "WindowImport.h"
#include "WindowSettle.h"
#include "WorkerTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <memory>

using namespace importfixture;

namespace {

const QString kDatabase = QStringLiteral("Ann's iPhone-backup");

qint64 pageTotal(const QWidget* page)
{
    const auto* label = page ? page->findChild<QLabel*>(QStringLiteral("lbCount")) : nullptr;
    return label ? trailingNumber(label->text()) : -1;
}

// The first row DEPTH levels down (0: a top-level row), depth first; invalid when there is none.
QModelIndex firstRowAt(const QAbstractItemModel* model, int depth, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QModelIndex found = depth == 0 ? index : firstRowAt(model, depth - 1, index);
        if (found.isValid())
            return found;
    }
    return {};
}

// Clicks the row in the view as the user does, unfolding its parents first.
void clickRow(QTreeView* view, const QModelIndex& index)
{
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        view->expand(p);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

} // namespace

class TestLocalDatabasePages : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    std::unique_ptr<MainWindow> m_window;

    _LocalDbItemNode* database() const
    {
        for (auto* node : m_window->model()->rootLocalDb()->children)
            if (node->type == NODE_LOCALDB && node->text == kDatabase)
                return static_cast<_LocalDbItemNode*>(node);
        return nullptr;
    }

    AbsTreeItemModel::_ItemNode* category(int type) const
    {
        if (_LocalDbItemNode* db = database())
            for (auto* child : db->children)
                if (child->type == type)
                    return child;
        return nullptr;
    }

    QString folder() const { return database()->folder.absolutePath(); }

    // The database's category node clicked in the tree; the page its selection built.
    AbsMainForm* open(int type)
    {
        QTreeView* tree = m_window->tree();
        clickRow(tree, m_window->model()->indexOfNode(database()));
        AbsTreeItemModel::_ItemNode* node = category(type);
        if (!node)
            return nullptr;
        clickRow(tree, m_window->model()->indexOfNode(node));
        if (!settleWindow(*m_window))
            return nullptr;
        return m_window->model()->nodeOf(tree->currentIndex()) == node ? m_window->currentPage() : nullptr;
    }

    bool clickToolbar(const QString& text) { return clickToolbarButton(*m_window, text); }

    // The Import from iTunes menu into the database's name, the backup being encrypted. The
    // final box's text.
    QString importBackup()
    {
        const QStringList boxes = importFirstBackup(*m_window, workertest::kPassword);
        return boxes.isEmpty() ? QString() : boxes.last();
    }

    void compareTreeWithStores() { ::compareTreeWithStores(database()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        workertest::installEnglish();
        pages::registerPages();
        qunsetenv("HC_SIMULATED_DEVICES");
        qunsetenv("DORVANQUILL_WEB_HOST");
        // An encrypted backup of an iOS 9 phone, as iTunes keeps it.
        const QString error = writeEncryptedBackup(m_tmp.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));

        m_window = std::make_unique<MainWindow>();
        m_window->resize(1000, 680);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(importBackup(), QStringLiteral("Successfully imported data from iTunes Backup."));
        QVERIFY(database());
        QVERIFY(category(NODE_CONTACTS));
        compareTreeWithStores();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        filedialogs::setChooser({});
    }

    // Import Contacts from file on the database's own Contacts page: the card is stored once, the
    // page that ran the command is still shown with the new row, the tree counts it.
    void contactsImport_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("emptyFirst");
        const QByteArray card("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Quill;Dora;;;\r\nFN:Dora Quill\r\n"
                              "TEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n");
        QTest::newRow("vCard file") << "VCard Files(*.vcf)" << card << "Dora Quill" << false;
        QTest::newRow("CSV file") << "CSV Files(*.csv)"
                                  << QByteArray("First Name,Last Name,Mobile Phone\r\nEve,Fox,+1 555 0143\r\n")
                                  << "Eve Fox" << false;
        QTest::newRow("vCard file after Delete Contacts emptied the database")
            << "VCard Files(*.vcf)" << card << "Dora Quill" << true;
    }

    void contactsImport()
    {
        QFETCH(QString, filter);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, emptyFirst);
        const QString store = folder() + QStringLiteral("/contacts.db");
        QPointer<AbsMainForm> page = open(NODE_CONTACTS);
        QVERIFY(qobject_cast<ContactsMainForm*>(page));
        AbsTreeItemModel::_ItemNode* const node = category(NODE_CONTACTS);

        if (emptyFirst) {
            BoxCatcher boxes;
            QVERIFY(clickToolbar(QStringLiteral("Delete Contacts")));
            QCOMPARE(boxes.texts, QStringList({QStringLiteral("Confirm to delete all contacts?"),
                                               QStringLiteral("Successfully deleted all contacts.")}));
            QTRY_COMPARE(node->text, QStringLiteral("Contacts(0)"));
            QCOMPARE(m_window->currentPage(), page.data());
            QCOMPARE(pageTotal(page), 0);
        }

        QTemporaryDir in;
        QFile file(in.filePath(QStringLiteral("contacts")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        filedialogs::setChooser([&](filedialogs::Request& request) {
            request.selectedFilter = filter;
            return file.fileName();
        });
        auto restore = qScopeGuard([] { filedialogs::setChooser({}); });
        const qint64 before = sqlite(store, "select count(*) from contact").toLongLong();
        {
            BoxCatcher boxes;
            QVERIFY(clickToolbar(QStringLiteral("Import Contacts from file")));
            QCOMPARE(boxes.texts, QStringList(QStringLiteral("Successfully backup 1 contacts.")));
        }
        QTRY_COMPARE(node->text, QStringLiteral("Contacts(%1)").arg(before + 1));
        QCOMPARE(m_window->pendingEvents(), 0);
        QCOMPARE(m_window->currentPage(), page.data());
        QCOMPARE(m_window->model()->nodeOf(m_window->tree()->currentIndex()), node);
        QCOMPARE(sqlite(store, QStringLiteral("select count(*) from contact where full_name = '%1'").arg(name)),
                 QStringLiteral("1"));
        QCOMPARE(pageTotal(page), before + 1);
        auto* list = page->findChild<QTreeView*>(QStringLiteral("treeContacts"));
        QCOMPARE(list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name).size(), 1);
        compareTreeWithStores();
    }

    // Add Contact on the database's own page, then Delete Contacts with the new contact selected:
    // each time the page stays and the tree counts what the store holds.
    void newContactThenDeleteIt()
    {
        QPointer<AbsMainForm> page = open(NODE_CONTACTS);
        QVERIFY(qobject_cast<ContactsMainForm*>(page));
        AbsTreeItemModel::_ItemNode* const node = category(NODE_CONTACTS);
        const qint64 before = trailingNumber(node->text);
        {
            BoxCatcher boxes;
            boxes.handlers << [](QWidget* w) {
                auto* dialog = qobject_cast<EditContactForm*>(w);
                QTest::keyClicks(dialog->editor()->nameFields.firstName, QStringLiteral("Ned"));
                QTest::keyClicks(dialog->editor()->nameFields.lastName, QStringLiteral("Newman"));
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
            };
            QVERIFY(clickToolbar(QStringLiteral("Add Contact")));
            QVERIFY(boxes.handlers.isEmpty());
        }
        QTRY_COMPARE(trailingNumber(node->text), before + 1);
        QCOMPARE(m_window->currentPage(), page.data());
        QCOMPARE(pageTotal(page), before + 1);
        compareTreeWithStores();

        auto* list = page->findChild<QTreeView*>(QStringLiteral("treeContacts"));
        QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(list->selectionModel()->selectedRows().first().data().toString(), QStringLiteral("Ned Newman"));
        {
            BoxCatcher boxes;
            QVERIFY(clickToolbar(QStringLiteral("Delete Contacts")));
            QCOMPARE(boxes.texts.size(), 2);
        }
        QTRY_COMPARE(trailingNumber(node->text), before);
        QCOMPARE(m_window->currentPage(), page.data());
        QCOMPARE(pageTotal(page), before);
        compareTreeWithStores();
    }

    // Deletes on two other pages of the database: the page stays and shows what is left, and the
    // tree's count equals the page's total and the store's.
    void deletesFollowedByTree_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("list");   // the view whose first record is clicked; none for "delete all"
        QTest::addColumn<int>("depth");      // of the records in that view (events under their calendar)
        QTest::addColumn<QString>("button"); // the tool-bar command
        QTest::addColumn<int>("boxes");      // confirm and success
        QTest::newRow("one calendar event")
            << int(NODE_CALENDAR) << "listCalendars" << 1 << "Delete Calendar events" << 2;
        QTest::newRow("every calendar event") << int(NODE_CALENDAR) << "" << 0 << "Delete Calendar events" << 2;
        QTest::newRow("one conversation") << int(NODE_SMS) << "listHandle" << 0 << "Delete Messages" << 2;
        QTest::newRow("one message") << int(NODE_SMS) << "treeViewSMS" << 0 << "Delete Messages" << 2;
        QTest::newRow("every message") << int(NODE_SMS) << "" << 0 << "Delete Messages" << 2;
    }

    void deletesFollowedByTree()
    {
        QFETCH(int, type);
        QFETCH(QString, list);
        QFETCH(int, depth);
        QFETCH(QString, button);
        QFETCH(int, boxes);
        QPointer<AbsMainForm> page = open(type);
        QVERIFY(page);
        AbsTreeItemModel::_ItemNode* const node = category(type);
        const qint64 before = trailingNumber(node->text);
        QVERIFY(before > 0);
        if (!list.isEmpty()) {
            auto* view = page->findChild<QTreeView*>(list);
            QVERIFY(view);
            const QModelIndex row = firstRowAt(view->model(), depth);
            QVERIFY(row.isValid());
            // A page just built is laid out once the window's events have run.
            QTRY_VERIFY(view->viewport()->height() > 0);
            clickRow(view, row);
            QVERIFY(view->selectionModel()->isSelected(row));
        }
        {
            BoxCatcher catcher;
            QVERIFY(clickToolbar(button));
            QTRY_COMPARE(catcher.texts.size(), boxes);
        }
        QTRY_VERIFY(trailingNumber(node->text) < before);
        QCOMPARE(m_window->pendingEvents(), 0);
        QCOMPARE(m_window->currentPage(), page.data());
        QCOMPARE(m_window->model()->nodeOf(m_window->tree()->currentIndex()), node);
        QCOMPARE(trailingNumber(node->text), pageTotal(page));
        if (list.isEmpty())
            QCOMPARE(pageTotal(page), 0);
        compareTreeWithStores();
    }

    // An iTunes import into the database whose Contacts page is open: a fresh Contacts page of the
    // same node shows what the import stored, and the tree counts it.
    void importIntoOpenDatabase()
    {
        QPointer<AbsMainForm> page = open(NODE_CONTACTS);
        QVERIFY(page);
        AbsTreeItemModel::_ItemNode* const node = category(NODE_CONTACTS);
        {
            BoxCatcher boxes;
            QVERIFY(clickToolbar(QStringLiteral("Delete Contacts")));
            QTRY_COMPARE(node->text, QStringLiteral("Contacts(0)"));
        }
        QCOMPARE(importBackup(), QStringLiteral("Successfully imported data from iTunes Backup."));
        // The page read before the import goes once nothing it ran is on the stack.
        QTRY_VERIFY(page.isNull());
        QVERIFY(qobject_cast<ContactsMainForm*>(m_window->currentPage()));
        QCOMPARE(m_window->model()->nodeOf(m_window->tree()->currentIndex()), node);
        QCOMPARE(node->text, QStringLiteral("Contacts(3)"));
        QCOMPARE(pageTotal(m_window->currentPage()), 3);
        compareTreeWithStores();
    }
};

QTEST_MAIN(TestLocalDatabasePages)
#include "test_local_database_pages.moc"
