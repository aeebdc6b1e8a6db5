#pragma once

#include "IOSDevice.h"

#include <QItemSelection>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class AbsMainForm;
class BackupManifest;
class ItemModelMain;
class LocalDbSelForm;
class UpdateCheck;
class MyTreeView;
class QAction;
class QSplitter;
class QToolBar;
class QVBoxLayout;
class _IOSDeviceItemNode;
class _LocalDbItemNode;
#include "AbsTreeItemModel.h"

// The program's one top-level window: the navigation tree, the page of the selected node, the
// menus, the tool bar with the page's actions and the status bar. It follows the devices the
// device library announces and adds the virtual devices and local databases at construction.
//
// Device arrivals and removals and page switches that come while a modal widget or a popup is
// open (a box, a menu, a progress dialog), while a load waits off the GUI thread
// (runOffGuiThread), while a box or worker dialog has not yet returned to its caller
// (guiThreadWaiting), while a page is being built or while another arrival is being handled are
// queued and replayed in order once none is open, so no node goes away under a page's build.
// Page switches wait as one: however many clicks and keys changed the tree's current node
// meanwhile, one build shows the page of the node current when the switch runs. Once the window
// has closed, nothing queued runs any more.
// A replaced page is retired (AbsMainForm::retire), never deleted at once: a switch can still come
// while a command of that page runs (a click queued behind a dialog's button arrives once the
// dialog has closed, before the command goes on), and the page then lives, hidden, until the
// command has returned. Nodes taken out of the tree wait the same way. A page whose source node
// goes away is first replaced by the start page. A page's report of a write into a local database
// (backupFinished) arrives queued, once the page's command has returned, and waits in the same
// queue; it recaptions that database's categories and builds afresh a page of that database that
// another switch showed meanwhile, while the page that wrote stays. One command runs at a time: a
// CommandGate drops input that could start another while one waits. GUI thread.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void showPageForCurrentNode();

    // For tests and callers that need them.
    AbsMainForm* currentPage() const { return m_page; }
    ItemModelMain* model() const { return m_model; }
    MyTreeView* tree() const { return m_tree; }
    QToolBar* toolBar() const { return m_toolBar; }
    QList<QAction*> nodeActions() const { return m_nodeActions; }
    // Grows by one at each page switch.
    quint64 pageGeneration() const { return m_pageGeneration; }
    // Queued device events and switches not yet replayed.
    int pendingEvents() const { return int(m_pending.size()); }
    UpdateCheck* updateCheck() const { return m_updateCheck; }

    // Counts the seven stores of the local database NAME (a refused name counts nothing) into its
    // node, adding the node when there is none, and recaptions the node's categories; the node,
    // null for a refused name.
    _LocalDbItemNode* updateLocalDbCounts(const QString& name);

public slots:
    void onMainTreeClicked(const QModelIndex& index);
    void onMainTreeSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onMainTreeContextMenuEvent();
    void onBackupFinished(const QString& folderName);
    void miRemoveLocalDb();
    void miUnmountDevice();
    void miOpenLocalDBFolder();
    void miExit();
    void miCheckForUpdate();
    void miClearCache();
    void miHelp();
    void miFeedback();
    void miAbout();
    void miHome();
    void iosDeviceConnected(void* device);
    void iosDeviceDisconnected(void* device);
    void loadItunesBackup();
    void loadItunesBackupToLocalDb();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A close that comes while a command, a worker or a page build is on the stack (the title bar's
    // close right behind a Cancel, say) waits until it has returned; then the window closes and
    // the program ends. Closed under it, the window would be gone while the command goes on, and
    // the program would never end.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWidgets();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void addVirtualDevices();
    void addLocalDatabases();

    // Shows PAGE, built for SOURCE, in place of the current page, which is retired.
    void setPage(AbsMainForm* page, AbsTreeItemModel::_ItemNode* source);
    // Takes NODE and its subtree out of the tree; they are freed once no command can read them.
    void releaseNode(AbsTreeItemModel::_ItemNode* node);
    void showStartPage();
    QList<QAction*> contextActionsFor(int type);

    struct Pending
    {
        std::function<void()> run;
        bool pageSwitch = false;
    };

    // Runs an event now, or queues it behind earlier ones while the window is busy; dropped once
    // the window has closed.
    void deliver(std::function<void()> event);
    // Queues the switch to the page of the node that is current when it runs, in place of one
    // queued earlier.
    void queueSwitch();
    bool switchQueued() const;
    bool busy() const;
    void replayPending();
    // Called when a switch has ended: a click that came while its page was still to come records
    // that page (see onMainTreeClicked).
    void switchEnded();

    // After an import into the local database FOLDERNAME, finished or not: its counts, and a
    // fresh page when the page shown reads from that database.
    void importFinished(const QString& folderName);
    // Runs the message cache step (when the backup has a message folder) and the import into
    // FOLDER; true when both succeeded. CHOOSER, when the database was chosen there, keeps a new
    // database as made once the import reports success.
    bool importBackup(BackupManifest* backup, const QDir& folder, LocalDbSelForm* chooser = nullptr);
    // The chooser, password and file list steps of both import commands; null when stopped.
    QSharedPointer<BackupManifest> chooseBackup();
    void offerUpdate(const QString& address);

    void handleArrival(void* device);
    void handleRemoval(void* device);
    // Removes a device node; the start page comes first when the page reads from that node.
    void removeDeviceNode(_IOSDeviceItemNode* node);
    bool pageReadsFrom(const AbsTreeItemModel::_ItemNode* node) const;
    // True when the country library knows the code; errors count as known (the code is kept).
    static bool countryKnown(const QString& mcc);

    MyTreeView* m_tree = nullptr;
    QWidget* m_wdMain = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolBar* m_toolBar = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    AbsMainForm* m_page = nullptr;
    AbsTreeItemModel::_ItemNode* m_pageSource = nullptr; // the node the page was built for
    ItemModelMain* m_model = nullptr;
    QAction* m_separator = nullptr;
    QList<QAction*> m_pageActions;
    QList<QAction*> m_nodeActions;
    quint64 m_pageGeneration = 0;
    quint64 m_clickedGeneration = 0;
    bool m_clickedOnce = false;
    bool m_clickAwaitsPage = false; // a click came while the page of its node was still to come

    QList<Pending> m_pending;
    bool m_handling = false;
    bool m_building = false;     // a page's constructor runs
    bool m_closeWaiting = false; // a close waits for the running command to return
    bool m_closed = false;       // the window has closed: nothing queued runs any more
    QTimer m_replayTimer;
    UpdateCheck* m_updateCheck = nullptr;
};
