#include "MainWindow.h"

#include "AboutUsForm.h"
#include "CommandGate.h"
#include "DataFolders.h"
#include "EventStack.h"
#include "GetStartForm.h"
#include "ItemModelMain.h"
#include "LocalDbFolders.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "NewLocalDbMark.h"
#include "PageTable.h"
#include "ShellLinks.h"
#include "StyleSheet.h"
#include "UpdateCheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>
#include <utility>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    buildWidgets();
    connect(m_tree, &MyTreeView::clicked, this, &MainWindow::onMainTreeClicked);
    connect(m_tree, &MyTreeView::onSelectionChanged, this, &MainWindow::onMainTreeSelectionChanged);
    connect(m_tree, &MyTreeView::createContextMenu, this, &MainWindow::onMainTreeContextMenuEvent);
    setStyleSheet(loadStyleSheet());

    m_pageLayout = new QVBoxLayout(m_wdMain);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(0);
    m_page = new GetStartForm(m_wdMain);
    m_pageLayout->addWidget(m_page);

    m_model = new ItemModelMain(this);
    m_tree->setModel(m_model);

    buildMenus();
    buildToolBar();
    buildStatusBar();

    m_replayTimer.setInterval(20);
    connect(&m_replayTimer, &QTimer::timeout, this, &MainWindow::replayPending);
    eventstack::watch();
    new CommandGate(this, m_tree);

    addVirtualDevices();
    addLocalDatabases();
    m_tree->expandAll();

    m_updateCheck = new UpdateCheck(this);
    connect(m_updateCheck, &UpdateCheck::updateOffered, this,
            [this](const QString& address) { deliver([this, address] { offerUpdate(address); }); });
    m_updateCheck->start();
}

MainWindow::~MainWindow()
{
    m_replayTimer.stop();
    m_pending.clear();
    for (QAction* action : std::as_const(m_pageActions))
        action->deleteLater();
    for (QAction* action : std::as_const(m_nodeActions))
        action->deleteLater();
    // Every page, a retired one not yet destroyed too, goes before the model whose nodes it may read.
    qDeleteAll(m_wdMain->findChildren<AbsMainForm*>(QString(), Qt::FindDirectChildrenOnly));
    m_page = nullptr;
    m_tree->setModel(nullptr);
    delete m_model;
}

void MainWindow::buildWidgets()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1000, 680);
    setWindowTitle(productTitle());
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    m_tree = new MyTreeView(m_splitter);
    m_tree->setObjectName(QStringLiteral("treeMain"));
    m_tree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_tree->setIconSize(QSize(18, 18));
    m_tree->setIndentation(15);
    m_tree->setHeaderHidden(true);
    m_wdMain = new QWidget(m_splitter);
    m_wdMain->setObjectName(QStringLiteral("wdMain"));
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_wdMain);
    layout->addWidget(m_splitter);
    setCentralWidget(central);

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setGeometry(0, 0, 1000, 21);
    setMenuBar(bar);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setAllowedAreas(Qt::TopToolBarArea);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(52, 52));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);
}

void MainWindow::buildMenus()
{
    const bool web = !shelllinks::webAddress(QString()).isEmpty();
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Menu"));
    QAction* import =
        menu->addAction(QIcon(QStringLiteral(":res/load_itunes.png")), tr("IDS_MI_LOAD_ITUNES_BACKUP"), this,
                        &MainWindow::loadItunesBackup);
    import->setObjectName(QStringLiteral("miLoadItunesBackup"));
    menu->addAction(QIcon(QStringLiteral(":res/mi_open_local_db_folder.png")), tr("IDS_MI_OPEN_LOCAL_DB_FOLDER"), this,
                    &MainWindow::miOpenLocalDBFolder)
        ->setObjectName(QStringLiteral("miOpenLocalDbFolder"));
    menu->addAction(QIcon(QStringLiteral(":res/exit.png")), tr("IDS_MI_EXIT"), this, &MainWindow::miExit)
        ->setObjectName(QStringLiteral("miExit"));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("Tools"));
    QAction* update = tools->addAction(tr("IDS_MI_CHECK_FOR_UPDATE"), this, &MainWindow::miCheckForUpdate);
    update->setObjectName(QStringLiteral("miCheckForUpdate"));
    update->setEnabled(web);
    tools->addAction(tr("IDS_MI_CLEAR_CACHE_FILES"), this, &MainWindow::miClearCache)
        ->setObjectName(QStringLiteral("miClearCache"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* helpAction =
        help->addAction(QIcon(QStringLiteral(":res/help.png")), tr("IDS_MI_HELP"), this, &MainWindow::miHelp);
    helpAction->setObjectName(QStringLiteral("miHelp"));
    helpAction->setEnabled(web);
    QAction* feedback = help->addAction(tr("IDS_MI_FEEDBACK"), this, &MainWindow::miFeedback);
    feedback->setObjectName(QStringLiteral("miFeedback"));
    feedback->setEnabled(web);
    help->addAction(tr("IDS_MI_ABOUT_US"), this, &MainWindow::miAbout)->setObjectName(QStringLiteral("miAbout"));
}

void MainWindow::buildToolBar()
{
    auto* spacer = new QLabel(m_toolBar);
    spacer->setObjectName(QStringLiteral("toolBarSpacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_toolBar->addWidget(spacer);
    m_separator = m_toolBar->addSeparator();
    QAction* home = m_toolBar->addAction(QIcon(QStringLiteral(":res/home.png")), tr("IDS_MI_HOME"));
    home->setObjectName(QStringLiteral("miHome"));
    home->setEnabled(!shelllinks::webAddress(QString()).isEmpty());
    connect(home, &QAction::triggered, this, &MainWindow::miHome);
}

void MainWindow::buildStatusBar()
{
    auto* link = new QLabel(
        shelllinks::linkHtml(shelllinks::webAddress(shelllinks::homePath()), tr("IDS_STATUS_BAR_LINK")), this);
    link->setObjectName(QStringLiteral("lbStatusLink"));
    link->setTextFormat(Qt::RichText);
    connect(link, &QLabel::linkActivated, this, [](const QString& address) { shellOpen(address); });
    statusBar()->addWidget(link);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item{border: 0px}"));
}

void MainWindow::addLocalDatabases()
{
    // A new database a program that ended left unfinished goes whole; one that another running
    // copy is still filling, or that cannot be told, is not whole and not listed either.
    NewLocalDbMark::removeAbandoned();
    const QDir root = localDatabasesDir();
    for (const QString& name : localdbfolders::wholeNames())
        m_model->addLocalDb(QDir(root.absoluteFilePath(name)), {});
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!eventstack::nested()) {
        QMainWindow::closeEvent(event);
        // Nothing queued behind the close may run: a page build or a box would open an event
        // loop, and a loop that starts drops the quit Qt posted for the last window's close.
        m_closed = true;
        m_replayTimer.stop();
        m_pending.clear();
        return;
    }
    event->ignore();
    if (std::exchange(m_closeWaiting, true))
        return;
    eventstack::whenUnwound(this, [this] {
        m_closeWaiting = false;
        close();
    });
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    const int width = event->size().width();
    m_splitter->setSizes({int(width * 0.2), int(width * 0.8)});
}

// ---- page switching

bool MainWindow::pageReadsFrom(const AbsTreeItemModel::_ItemNode* node) const
{
    for (const AbsTreeItemModel::_ItemNode* n = m_pageSource; n; n = n->parent)
        if (n == node)
            return true;
    return false;
}

void MainWindow::setPage(AbsMainForm* page, AbsTreeItemModel::_ItemNode* source)
{
    // The switch may come while a command of the old page, or a node action, still runs (waiting
    // in a dialog, say): the page and the actions stay alive, out of sight, until it has returned.
    // So do the page actions' tool buttons, which the tool bar would delete on removal while the
    // command is still inside the button's click: hidden now, they go with their actions.
    for (QAction* action : std::as_const(m_pageActions))
        action->setVisible(false);
    const QList<QPointer<QAction>> nodeActions(m_nodeActions.cbegin(), m_nodeActions.cend());
    eventstack::whenUnwound(this, [nodeActions] {
        for (const QPointer<QAction>& action : nodeActions)
            delete action.data();
    });
    m_nodeActions.clear();
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->retire(m_pageActions);
    }
    m_pageActions.clear();
    m_page = page;
    m_pageSource = source;
    ++m_pageGeneration;
    m_pageLayout->addWidget(m_page);
}

void MainWindow::releaseNode(AbsTreeItemModel::_ItemNode* node)
{
    // Freed when the work goes, run or dropped with the window.
    std::shared_ptr<AbsTreeItemModel::_ItemNode> held(m_model->takeNode(node));
    eventstack::whenUnwound(this, [held]() mutable { held.reset(); });
}

void MainWindow::showStartPage()
{
    setPage(new GetStartForm(m_wdMain), nullptr);
}

void MainWindow::showPageForCurrentNode()
{
    if (m_closed)
        return;
    if (busy() || (!m_handling && !m_pending.isEmpty())) {
        queueSwitch();
        return;
    }
    AbsTreeItemModel::_ItemNode* node = m_model->nodeOf(m_tree->currentIndex());
    // A local database is counted when first shown, which also gives it its categories.
    if (node && node->type == NODE_LOCALDB && node->children.isEmpty())
        updateLocalDbCounts(static_cast<_LocalDbItemNode*>(node)->folder.dirName());
    const PageEntry entry = node ? pagetable::entry(node->type) : PageEntry();
    AbsMainForm* page = nullptr;
    if (entry.create) {
        // A build may wait for the device and show boxes; what comes meanwhile (a removal of this
        // node, another switch) waits until the page is in place.
        const QScopedValueRollback<bool> building(m_building, true);
        page = entry.create(node, m_model->rootDevice(), m_wdMain);
    }
    if (!page) {
        showStartPage();
        if (node)
            m_nodeActions = contextActionsFor(node->type);
        switchEnded();
        return;
    }
    setPage(page, node);
    m_nodeActions = contextActionsFor(node->type);
    // Queued: the page emits inside its command, and what the window does in return must not run
    // under that command.
    if (entry.backupFinished)
        connect(page, SIGNAL(backupFinished(QString)), this, SLOT(onBackupFinished(QString)), Qt::QueuedConnection);
    m_pageActions = page->toolbarActions();
    for (QAction* action : std::as_const(m_pageActions))
        if (!action->icon().isNull())
            m_toolBar->insertAction(m_separator, action);
    switchEnded();
}

void MainWindow::switchEnded()
{
    // A switch still queued comes from a later click or key: its page is the one to come.
    if (m_clickAwaitsPage && !switchQueued()) {
        m_clickAwaitsPage = false;
        m_clickedGeneration = m_pageGeneration;
        m_clickedOnce = true;
    }
}

QList<QAction*> MainWindow::contextActionsFor(int type)
{
    QList<QAction*> actions;
    auto add = [&](const char* key, const char* icon, void (MainWindow::*slot)(), bool enabled) {
        auto* action = new QAction(QIcon(QString::fromLatin1(icon)), tr(key), this);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        actions << action;
    };
    switch (type) {
    case NODE_ROOT_LOCALDB:
        add("IDS_OPEN_LOCAL_DB_FOLDER", ":res/mi_open_local_db_folder.png", &MainWindow::miOpenLocalDBFolder, true);
        add("IDS_IMPORT_FROM_ITUNES", ":res/load_itunes.png", &MainWindow::loadItunesBackup, true);
        break;
    case NODE_IOS_DEVICE:
        add("IDS_UNMOUNT_DEVICE", ":res/unmount.png", &MainWindow::miUnmountDevice, true);
        break;
    case NODE_LOCALDB:
        add("IDS_IMPORT_FROM_ITUNES", ":res/load_itunes.png", &MainWindow::loadItunesBackupToLocalDb, true);
        add("IDS_MI_REMVOE_LOCALDB", ":res/mi_delete.png", &MainWindow::miRemoveLocalDb, true);
        break;
    default:
        break;
    }
    return actions;
}

void MainWindow::onMainTreeSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (!selected.isEmpty())
        showPageForCurrentNode();
}

// A second click on the node whose page is still the one of the previous click rebuilds it; the
// generation, not the page's address, tells pages apart (a new page may reuse a freed address).
// A click that comes while the page of its node is still to come (its build runs, or its switch
// waits in the queue) is the one that selected the node: it only records that page, once shown.
void MainWindow::onMainTreeClicked(const QModelIndex&)
{
    if (m_building || switchQueued()) {
        m_clickAwaitsPage = true;
        return;
    }
    if (m_clickedOnce && m_clickedGeneration == m_pageGeneration)
        showPageForCurrentNode();
    m_clickedGeneration = m_pageGeneration;
    m_clickedOnce = true;
}

void MainWindow::onMainTreeContextMenuEvent()
{
    if (m_nodeActions.isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("treeContextMenu"));
    menu.addActions(m_nodeActions);
    menu.exec(QCursor::pos());
}

// ---- commands

void MainWindow::miOpenLocalDBFolder()
{
    openInExplorer(localDatabasesDir().absolutePath());
}

void MainWindow::miExit()
{
    close();
}

void MainWindow::miClearCache()
{
    // Nothing may read the cache while it goes: the start page first, and every device forgets
    // what it fetched into it this run. The node goes unselected with its page, so the next click
    // on it shows its page again.
    m_tree->selectionModel()->clear();
    showStartPage();
    for (_IOSDeviceItemNode* node : m_model->deviceNodes()) {
        node->device.backup.reset();
        for (QDateTime& stamp : node->device.loadedAt)
            stamp = QDateTime();
    }
    const QString cache = dataDir().absoluteFilePath(QStringLiteral("ios_cache"));
    if (QFileInfo::exists(cache) || QFileInfo(cache).isSymLink())
        removeDirRecursive(cache);
    if (QFileInfo::exists(cache) || QFileInfo(cache).isSymLink())
        showWarningMessage(tr("IDS_CLEAR_CACHES_FAIL"));
    else
        showInfoMessage(tr("IDS_CLEAR_CACHES_SUC"));
}

void MainWindow::miHelp()
{
    const QString address = shelllinks::webAddress(shelllinks::helpPath());
    if (!address.isEmpty())
        shellOpen(address);
}

void MainWindow::miFeedback()
{
    const QString address = shelllinks::webAddress(shelllinks::supportPath());
    if (!address.isEmpty())
        shellOpen(address);
}

void MainWindow::miHome()
{
    const QString address = shelllinks::webAddress(shelllinks::homePath());
    if (!address.isEmpty())
        shellOpen(address);
}

void MainWindow::miAbout()
{
    AboutUsForm about;
    about.exec();
}
