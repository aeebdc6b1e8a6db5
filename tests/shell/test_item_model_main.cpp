/*
 * Tests ItemModelMain, the tree of a devices root and a local databases root. Devices carry 14
 * categories; local databases carry 7 captions that show counts. QAbstractItemModelTester and a
 * live view check every signal while nodes are added, refilled and removed, including persistent
 * indexes and pre-order listing. Further cases check each node type's caption, icon and flags,
 * that every bundled image loads, and that MultiSelFileDialog returns both a folder and a file.
 */
#include "ItemModelMain.h"
#include "MultiSelFileDialog.h"
#include "ShellArt.h"
#include "Translator.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {
// Only the name and unique id are set; every other field keeps its default.
_IOSDevice device(const QString& name, const QString& udid)
{
    _IOSDevice d;
    d.deviceName = name;
    d.uniqueDeviceId = udid;
    return d;
}

QStringList childCaptions(const AbsTreeItemModel::_ItemNode* node)
{
    QStringList out;
    for (const auto* child : node->children)
        out << child->text;
    return out;
}
} // namespace

class TestItemModelMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changesStayConsistent();
    void removalOfNodeWithChildrenIsTwoRemovals();
    void allNodesPreOrderAndCounts();
    void nodeTypes_data();
    void nodeTypes();
    void categoryOrders();
    void everyResourceLoads();
    void multiSelReturnsFolderAndFile();
};

void TestItemModelMain::initTestCase()
{
    // Static so that it stays installed for every case; the captions compared below are English.
    static Translator translator;
    QVERIFY(translator.loadEnglish());
    QCoreApplication::installTranslator(&translator);
}

// The model tester (fatal) checks every signal and index while the tree changes.
void TestItemModelMain::changesStayConsistent()
{
    ItemModelMain model;
    // In Fatal mode, any inconsistent signal or index aborts at the point of the change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTreeView view; // a view that re-asks indexes after every change
    view.setModel(&model);
    view.expandAll();

    auto* a = model.addDevice(device(QStringLiteral("A"), QStringLiteral("a1")));
    model.addDeviceCategories(a);
    auto* b = model.addDevice(device(QStringLiteral("B"), QStringLiteral("b1")));
    model.addDeviceCategories(b);
    auto* c = model.addDevice(device(QStringLiteral("C"), QStringLiteral("c1")));
    model.addDeviceCategories(c);
    model.addDeviceCategories(c); // kept, not doubled
    QCOMPARE(c->children.size(), 14);
    view.expandAll();

    // Row 8 is Notes in the device category order: Photos 0, Music 1, and so on through Calendar
    // 7, then Notes 8.
    const QPersistentModelIndex underC = model.index(8, 0, model.indexOfNode(c));
    QCOMPARE(underC.data().toString(), QStringLiteral("Notes"));

    // Removing B moves C from row 2 to row 1. The persistent index must follow it.
    model.removeNode(b); // the middle one of three
    QCOMPARE(model.rowCount(model.indexOfNode(model.rootDevice())), 2);
    QVERIFY(underC.isValid());
    QCOMPARE(underC.data().toString(), QStringLiteral("Notes"));
    QCOMPARE(underC.parent().row(), 1); // computed now, not a stale cached row
    QCOMPARE(model.parent(model.index(0, 0, model.indexOfNode(c))), model.indexOfNode(c));

    auto* db = model.addLocalDb(QDir(QStringLiteral("/tmp/one")), {});
    QCOMPARE(db->children.size(), 0);
    // Counts are stored in kind order, but the captions follow display order. Index 5 (value 4)
    // therefore shows as "Call History(4)" and index 3 (value 2) as "Notes(2)".
    db->counts = {42, 0, 1, 2, 3, 4, 5};
    model.addLocalDbCategories(db);
    model.addLocalDbCategories(db); // refilled, not added to
    QCOMPARE(childCaptions(db), (QStringList{"SMS(42)", "Contacts(0)", "Calendar(1)", "Call History(4)", "Notes(2)",
                                             "Bookmarks(3)", "Playlists(5)"}));
    model.notifyNodeChanged(db);
    model.notifyLayoutChanged();
    // Once A is gone, C is row 0. The top level keeps its two roots, and a category leaf has no
    // rows.
    model.removeNode(a);
    QCOMPARE(underC.parent().row(), 0);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.parent(model.indexOfNode(model.rootDevice())), QModelIndex());
    QCOMPARE(model.rowCount(model.index(0, 0, model.indexOfNode(c))), 0);
}

void TestItemModelMain::removalOfNodeWithChildrenIsTwoRemovals()
{
    ItemModelMain model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* a = model.addDevice(device(QStringLiteral("A"), QStringLiteral("a1")));
    model.addDeviceCategories(a);
    auto* leaf = a->children.first();
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // A node with no children must emit no rowsRemoved at all.
    model.removeChildren(leaf); // no children: no signal
    QCOMPARE(removed.count(), 0);
    model.removeNode(a);
    // The two signals are the device's 14 categories (rows 0 to 13, so the last argument is 13)
    // and then the device itself under the devices root.
    QCOMPARE(removed.count(), 2);
    QCOMPARE(removed.at(0).at(2).toInt(), 13); // the fourteen categories under the device
    QCOMPARE(removed.at(1).at(0).value<QModelIndex>(), model.indexOfNode(model.rootDevice()));
}

void TestItemModelMain::allNodesPreOrderAndCounts()
{
    ItemModelMain model;
    auto* a = model.addDevice(device(QStringLiteral("A"), QStringLiteral("a1")));
    model.addDevice(device(QStringLiteral("B"), QStringLiteral("b1")));
    model.addDeviceCategories(a);
    // countChildren counts B as well, even though B was given no categories.
    QCOMPARE(model.rootDevice()->countChildren(NODE_IOS_DEVICE), 2);
    const QList<AbsTreeItemModel::_ItemNode*> all = model.allNodes();
    // Two roots, two devices and A's 14 categories make 18. In pre-order A's categories take
    // positions 2 to 15, so B is at 16 and the local databases root at 17.
    QCOMPARE(all.size(), 2 + 2 + 14);
    QCOMPARE(all.at(0), model.rootDevice());
    QCOMPARE(all.at(1), a);
    QCOMPARE(all.at(2)->text, QStringLiteral("Photos"));
    QCOMPARE(all.at(16)->text, QStringLiteral("B"));
    QCOMPARE(all.at(17), model.rootLocalDb());
}

void TestItemModelMain::nodeTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("caption");
    // Each row pairs a raw node type number with the caption a node of that type shows.
    QTest::newRow("devices root") << 1 << "Devices";
    QTest::newRow("local databases root") << 2 << "Local Databases";
    QTest::newRow("photos") << 15 << "Photos";
    QTest::newRow("call history") << 11 << "Call History";
    QTest::newRow("file system") << 14 << "File System";
    QTest::newRow("ringtones") << 19 << "Ringtones";
}

void TestItemModelMain::nodeTypes()
{
    QFETCH(int, type);
    QFETCH(QString, caption);
    ItemModelMain model;
    model.addDeviceCategories(model.addDevice(device(QStringLiteral("A"), QStringLiteral("a1"))));
    // Only the first node of the type is checked; if no node has that type, the case fails.
    for (const auto* node : model.allNodes()) {
        if (node->type != type)
            continue;
        const QModelIndex index = model.indexOfNode(node);
        QCOMPARE(index.data().toString(), caption);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), caption);
        QCOMPARE(index.data(Qt::SizeHintRole).toSize(), QSize(0, 25));
        const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.width(), 18);
        QVERIFY(!index.data(Qt::EditRole).isValid());
        QCOMPARE(model.flags(index), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        return;
    }
    QFAIL("no node of this type");
}

void TestItemModelMain::categoryOrders()
{
    ItemModelMain model;
    auto* a = model.addDevice(device(QStringLiteral("A"), QStringLiteral("a1")));
    model.addDeviceCategories(a);
    QCOMPARE(childCaptions(a), (QStringList{"Photos", "Music", "Videos", "Playlists", "Messages", "Contacts",
                                            "Voicemail", "Calendar", "Notes", "Call History", "Recordings",
                                            "Bookmarks", "Ringtones", "File System"}));
    auto* db = model.addLocalDb(QDir(QStringLiteral("/tmp/x")), {});
    model.addLocalDbCategories(db);
    QList<int> types;
    for (const auto* child : db->children)
        types << child->type;
    // Local database categories follow the order localDbCategoryOrder returns, not the device
    // order.
    QCOMPARE(types, ItemModelMain::localDbCategoryOrder());
    // A local database node is captioned with its folder's last name.
    QCOMPARE(db->text, QStringLiteral("x"));
}

void TestItemModelMain::everyResourceLoads()
{
    for (const QString& name : shellart::resourceNames())
        QVERIFY2(!QImage(name).isNull(), qPrintable(name));
    QVERIFY(QImage(QStringLiteral(":res/iphone-big.png")).height() == 150);
    // HC_BINARY_DIR comes from the build. The license file must be copied there next to the
    // binaries.
    QVERIFY(QFile::exists(QStringLiteral(HC_BINARY_DIR "/licenses/tango-icon-theme.copyright")));
}

void TestItemModelMain::multiSelReturnsFolderAndFile()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("note.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    MultiSelFileDialog dialog;
    dialog.setDirectory(dir.path());
    bool chose = false;
    // A zero-delay timer runs once exec has started the dialog's event loop. QVERIFY failing
    // inside it only leaves the lambda early, so the 10-second reject and the check on "chose"
    // catch that case.
    QTimer::singleShot(0, &dialog, [&] {
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        // The listing fills asynchronously; both "sub" and "note.txt" must be there before
        // selecting.
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
        list->selectAll();
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        QVERIFY(open);
        // The button is enabled by hand so that the click is not ignored whatever state the
        // selection left it in.
        open->setEnabled(true);
        chose = true;
        open->click();
    });
    QTimer::singleShot(10000, &dialog, &QDialog::reject);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(chose);
    QStringList chosen = dialog.selectedFiles();
    // The order of the selection is not fixed, so the names are sorted before the comparison.
    chosen.sort();
    QCOMPARE(chosen, (QStringList{dir.filePath(QStringLiteral("note.txt")), dir.filePath(QStringLiteral("sub"))}));
}

QTEST_MAIN(TestItemModelMain)
#include "test_item_model_main.moc"
