// The page base: sources, the command table of each kind over source and device count, the menu
// that never opens without a selection, the column-width rule and the export-name rule.

#include "DataFolders.h"
#include "DataMainForm.h"
#include "IOSDevice.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "MyTreeView.h"
#include "Translator.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// A page with one list of plain rows and nothing else.
class RowsPage : public DataMainForm
{
public:
    RowsPage(const PageKind& kind, AbsTreeItemModel::_ItemNode* source, AbsTreeItemModel::_ItemNode* root)
        : DataMainForm(kind, source, root, nullptr)
    {
        // The page is laid out at 800x600, and a two-column model with three rows is built: the
        // first cell holds the numbers 0, 1 and 2 and the second is empty. This gives commands() a
        // row to select and lets resizeSetsColumns() check a two-column list.
        QVBoxLayout* rows = buildPageLayout(QStringLiteral("RowsPage"), QSize(800, 600));
        model.setColumnCount(2);
        for (int i = 0; i < 3; ++i)
            model.appendRow({new QStandardItem(QString::number(i)), new QStandardItem(QString())});
        list = createListView(QStringLiteral("list"), &model, 0, this);
        rows->addWidget(list);
    }
    // reload() does nothing, so the page never loads any data and only its layout, commands and
    // menu get tested.
    void reload() override {}
    // With no row selected this returns false, which is the state commands() checks before it
    // selects row 1.
    bool hasSelectedRecords() const override { return selectedRowCount() > 0; }
    QStandardItemModel model;
    QTreeView* list;
};

// Devices root with COUNT devices; the first is the page's source.
struct Tree
{
    _RootDeviceItemNode root;
    std::unique_ptr<_LocalDbItemNode> db;
    // Builds COUNT device nodes under root, each with a distinct name and udid. For example,
    // Tree(2) gives "Phone 0"/"udid-0" and "Phone 1"/"udid-1".
    explicit Tree(int count)
    {
        for (int i = 0; i < count; ++i) {
            _IOSDevice device;
            device.deviceName = QStringLiteral("Phone %1").arg(i);
            device.uniqueDeviceId = QStringLiteral("udid-%1").arg(i);
            root.children << new _IOSDeviceItemNode(device, &root);
        }
        // The local database node sits at "/nowhere/Saved" with a zero-filled count array.
        // storePathBySource() expects this folder as the prefix of the store path.
        db = std::make_unique<_LocalDbItemNode>(QDir(QStringLiteral("/nowhere/Saved")),
                                                std::array<qint64, _LocalDbItemNode::CountCount>{}, nullptr);
    }
};

// Each command becomes "icon file|text|on or off", and the entries are joined by "; ". Only the
// icon path's last '/' section is kept, so "a/b/db2i.png" gives "db2i.png". An empty list gives
// "", which is what the "no source" row expects.
QString describe(const QList<DataMainForm::Command>& commands)
{
    QStringList parts;
    for (const DataMainForm::Command& c : commands)
        parts << QStringLiteral("%1|%2|%3")
                     .arg(c.icon.section(QLatin1Char('/'), -1), c.text,
                          c.enabled ? QStringLiteral("on") : QStringLiteral("off"));
    return parts.join(QStringLiteral("; "));
}
} // namespace

class TestDataPageBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The translator is static so that it stays alive after initTestCase returns while still
        // installed; every expected text is the English one.
        static Translator translator;
        QVERIFY(translator.loadEnglish());
        QCoreApplication::installTranslator(&translator);
    }

    void commands_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("devices");
        QTest::addColumn<QString>("toolbar");
        QTest::addColumn<QString>("menu");
        // db2i carries a %1 placeholder for its on/off state and ends in "; " so that tail can
        // follow it directly.
        const QString db2i = QStringLiteral("db2i.png|Transfer Bookmarks from Database to iPhone|%1; ");
        const QString tail =
            QStringLiteral("mi_export-sms.png|Extract Bookmarks|on; mi_delete.png|Delete Bookmarks|on");
        const QString menuTail = QStringLiteral(
            "mi_export-sms.png|Extract selected Bookmarks|on; mi_delete.png|Delete selected Bookmarks|on");
        // For a database page, the transfer to iPhone command is on only when at least one device
        // exists: 0 devices give "off", while 1 and 2 give "on".
        for (int devices : {0, 1, 2}) {
            const QString on = devices > 0 ? QStringLiteral("on") : QStringLiteral("off");
            QTest::addRow("local database, %d devices", devices)
                << "db" << devices << db2i.arg(on) + tail
                << QStringLiteral("db2i.png|Transfer selected Bookmarks from Database to iPhone|%1; ").arg(on) +
                       menuTail;
        }
        for (int devices : {1, 2}) {
            // The source device counts among the devices, so the transfer to another iPhone needs
            // 2. With 1 device it is "off".
            const QString on = devices > 1 ? QStringLiteral("on") : QStringLiteral("off");
            QTest::addRow("device, %d devices", devices)
                << "device" << devices
                << QStringLiteral("save-to-database.png|Backup Bookmarks|on; i2i.png|Transfer iPhone Bookmarks to "
                                  "other iPhone|%1; mi_export-sms.png|Extract Bookmarks|on")
                       .arg(on)
                << QStringLiteral("save-to-database.png|Backup selected Bookmarks|on; i2i.png|Transfer selected "
                                  "Bookmarks to other iPhone|%1; mi_export-sms.png|Extract selected Bookmarks|on")
                       .arg(on);
        }
        // With no source, both the toolbar and the menu have no commands.
        QTest::newRow("no source") << "none" << 2 << ""
                                   << "";
    }

    void commands()
    {
        QFETCH(QString, source);
        QFETCH(int, devices);
        QFETCH(QString, toolbar);
        QFETCH(QString, menu);
        Tree tree(devices);
        // Picks the page source by the row's name: the database node, the first device, or null
        // for "none".
        AbsTreeItemModel::_ItemNode* node = source == QLatin1String("db")       ? tree.db.get()
                                            : source == QLatin1String("device") ? tree.root.children.first()
                                                                                : nullptr;
        RowsPage page(pagekinds::bookmarks(), node, &tree.root);
        QCOMPARE(describe(page.standardCommands(DataMainForm::Place::Toolbar)), toolbar);
        QCOMPARE(describe(page.standardCommands(DataMainForm::Place::Menu)), menu);
        const QList<QAction*> actions = page.toolbarActions();
        // There is one toolbar action per described command: the number of ';' plus one, or zero
        // when the description is empty. For example, the database rows give 3.
        QCOMPARE(actions.size(), toolbar.isEmpty() ? 0 : int(toolbar.count(QLatin1Char(';')) + 1));
        for (QAction* action : actions)
            QVERIFY(!action->icon().isNull());
        // No menu without a selection; with one, the menu's items are the menu commands.
        QVERIFY(!page.buildContextMenu());
        // Selects the whole of row 1, so the page now has a selection.
        page.list->selectionModel()->select(page.model.index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        std::unique_ptr<QMenu> built = page.buildContextMenu();
        // A selection alone is not enough: the "no source" row has no menu commands and still gets
        // no menu.
        QCOMPARE(bool(built), !menu.isEmpty());
        if (built) {
            QCOMPARE(built->actions().size(), int(menu.count(QLatin1Char(';')) + 1));
            QCOMPARE(built->parent(), &page);
            for (QAction* action : built->actions())
                QVERIFY(action->shortcut().isEmpty());
        }
    }

    // In the expected widths, the columns add up to a little less than the given width. For
    // example, 30+46 = 76 at 100 and 5×80 = 400 at 423. The rule does not clamp: at 13 it gives
    // negative widths.
    void widths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("bookmarks at 100") << "bookmarks" << 100 << QList<int>{30, 46};
        QTest::newRow("calendar at 1024") << "calendars" << 1024 << QList<int>{200, 200, 200, 150, 250};
        QTest::newRow("notes at 523") << "notes" << 523 << QList<int>{100, 100, 300};
        QTest::newRow("calls at 423") << "calls" << 423 << QList<int>{80, 80, 80, 80, 80};
        QTest::newRow("calls at 100") << "calls" << 100 << QList<int>{15, 15, 15, 15, 15};
        QTest::newRow("playlists at 423") << "playlists" << 423 << QList<int>{80, 320};
        QTest::newRow("narrower than the margin") << "bookmarks" << 13 << QList<int>{-4, -6};
    }

    void widths()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(QList<int>, widths);
        const PageKind& k = kind == QLatin1String("bookmarks")   ? pagekinds::bookmarks()
                            : kind == QLatin1String("calendars") ? pagekinds::calendars()
                            : kind == QLatin1String("notes")     ? pagekinds::notes()
                            : kind == QLatin1String("calls")     ? pagekinds::callHistory()
                                                                 : pagekinds::playlists();
        // columnWidths is static, so it is checked without building a page.
        QCOMPARE(DataMainForm::columnWidths(k, width), widths);
    }

    void resizeSetsColumns()
    {
        Tree tree(1);
        RowsPage page(pagekinds::bookmarks(), tree.db.get(), &tree.root);
        // A page 100 wide should give the list the same first column as the "bookmarks at 100" row
        // in widths_data.
        page.resize(100, 300);
        page.show();
        // The last column stretches to the view's edge.
        QTRY_COMPARE(page.list->columnWidth(0), 30);
        QVERIFY(page.list->columnWidth(1) >= 46);
    }

    void defaultSuffix()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("calendar-events"));
        // A name that already has a suffix is kept as it is, even when it differs from the
        // default.
        QCOMPARE(DataMainForm::withDefaultSuffix(base + QStringLiteral(".txt"), QStringLiteral(".csv")),
                 base + QStringLiteral(".txt"));
        QCOMPARE(DataMainForm::withDefaultSuffix(base, QStringLiteral(".csv")), base + QStringLiteral(".csv"));
        // Creating the .csv file makes the suffixed name taken, so the next call has to pick
        // another name.
        QFile taken(base + QStringLiteral(".csv"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        // The dialog confirmed "calendar-events", not the taken name with the suffix.
        QCOMPARE(DataMainForm::withDefaultSuffix(base, QStringLiteral(".csv")), base + QStringLiteral("(1).csv"));
    }

    void storePathBySource()
    {
        Tree tree(1);
        auto* device = static_cast<_IOSDeviceItemNode*>(tree.root.children.first());
        RowsPage connected(pagekinds::notes(), device, &tree.root);
        QCOMPARE(connected.source(), DataMainForm::Source::ConnectedDevice);
        // The device has no folder of its own, so the page counts as a connected device, and its
        // store is notes.db in the device's cache folder.
        QCOMPARE(connected.storePath(), device->device.cacheDir().absoluteFilePath(QStringLiteral("notes.db")));
        // source() follows the device record after construction: once deviceFolder is set, the
        // same page reports a virtual device and stores under that folder.
        device->device.deviceFolder = QStringLiteral("/virtual/one");
        QCOMPARE(connected.source(), DataMainForm::Source::VirtualDevice);
        QCOMPARE(connected.storePath(), QStringLiteral("/virtual/one/notes.db"));
        RowsPage db(pagekinds::notes(), tree.db.get(), &tree.root);
        QCOMPARE(db.storePath(), QStringLiteral("/nowhere/Saved/notes.db"));
        RowsPage none(pagekinds::notes(), nullptr, &tree.root);
        // A page with no source has an empty store path.
        QVERIFY(none.storePath().isEmpty());
    }
};

QTEST_MAIN(TestDataPageBase)
#include "tst_datapagebase.moc"
