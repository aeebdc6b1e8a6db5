#pragma once

#include <AbsMainForm.h>
#include <AbsTreeItemModel.h>
#include <MsgHelpers.h>

#include <QItemSelection>
#include <QSharedPointer>

class AbsIOSMessageDb;
class BubbleViewMgr;
class ItemModelSMSHandle;
class ItemModelSms;
class MyTreeView;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;
class QWebEngineView;
class _IOSDevice;
class _RootDeviceItemNode;

// The export of a save-dialog answer: the chosen filter's position (text, CSV, PDF, HTML) is the
// format, -1 for none. Text and CSV get their suffix when the name has none; PDF and HTML name
// a folder beside the chosen file, its base name followed by "-pdf" or "-html".
int messageExportTarget(const QString& chosen, int filterIndex, QString* path);

// The messages page of a device or a local database: conversations on the left, the messages of
// the chosen one at the top right and their bubbles below. It reads all messages of its source
// once, in the constructor (workers under modal progress dialogs), into one store that owns every
// record; the models and the bubble view only point into it. Errors are shown in boxes and leave
// the page empty. GUI thread.
class SMSMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    // `source` is the device node or local database node the messages come from.
    SMSMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot, QWidget* parent = nullptr);
    ~SMSMainForm() override;

    QList<QAction*> toolbarActions() override;

    void showConversation(const MsgMessageList& messages, _MsgChat* conversation);
    // Lists of their own, taken when asked: a command keeps acting on what it was given whatever
    // the page shows later (another conversation clicked while its dialog is open).
    MsgMessageList selectedMessages() const;
    MsgMessageList listedMessages() const;
    _MsgChat* currentConversation() const { return m_conversation; }
    BubbleViewMgr* bubbleView() const { return m_bubble; }
    const MsgStorePtr& store() const { return m_store; }

signals:
    void backupFinished(QString name);

public slots:
    void onHandleItemSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onSMSItemSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void onSMSSortIndicatorChanged(int section, Qt::SortOrder order);
    void findNextSMS();
    void findNextContact();

    // Context menus of the two lists.
    void handleContextMenu();
    void SMSContextMenu();

    // Each action for the selected messages (message menu), the listed messages (conversation
    // menu) and the tool bar (selected, else listed).
    void miBackupMMS();
    void miBackupHandle();
    void miToolbarBackup();
    void miExtractMMSMedia();
    void miExtractHandleMedia();
    void miToolbarExtractMedia();
    void miPrintMMS();
    void miPrintHandle();
    void miToolbarPrint();
    void miExportMMS();
    void miExportHandle();
    void miToolbarExport();
    void miDelMMS();
    void miDelHandle();
    void miToolbarDel();
    // Transfers onto another device (from a device page: I2I; from a local database: DB2I) and
    // into an iTunes backup.
    void miMMSI2I();
    void miHandleI2I();
    void miToolbarI2I();
    void miMMSDB2I();
    void miHandleDB2I();
    void miToolbarDB2I();
    void miMMS2Itunes();
    void miHandle2Itunes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void loadMessages();
    QSharedPointer<AbsIOSMessageDb> openDatabase();
    bool fetchThroughBackup(_IOSDevice& device, bool* failed);
    void showSorted(const MsgMessageList& sorted, _MsgChat* conversation);
    void emptyMessagePane();
    void setCount(int count);

    enum class Menu { Toolbar, Conversation, Message };
    QList<QAction*> menuActions(Menu menu);
    int deviceCount() const;
    MsgMessageList toolbarMessages() const;
    void backupMessages(const MsgMessageList& messages);
    void extractMedia(const MsgMessageList& messages);
    void printMessages(const MsgMessageList& messages);
    void exportMessages(const MsgMessageList& messages);
    bool runDelete(const MsgMessageList& messages);
    // The last step of a command that wrote into the local database the page shows: emits
    // backupFinished with its folder name, so the tree counts it again.
    void reportLocalDbWrite();
    void forgetMessages(const MsgMessageList& messages);
    void deleteAll();
    void transferMessagesToDevice(const MsgMessageList& messages);
    void exportMessagesToItunesBackup(const MsgMessageList& messages);

    AbsTreeItemModel::_ItemNode* m_source;
    _RootDeviceItemNode* m_devicesRoot;
    QSharedPointer<AbsIOSMessageDb> m_db;
    MsgStorePtr m_store;
    ItemModelSMSHandle* m_handleModel;
    ItemModelSms* m_smsModel;
    BubbleViewMgr* m_bubble;
    _MsgChat* m_conversation = nullptr;

    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_rightSplitter = nullptr;
    QLineEdit* m_handleKeyword = nullptr;
    QToolButton* m_handleSearch = nullptr;
    MyTreeView* m_handleList = nullptr;
    QLineEdit* m_smsKeyword = nullptr;
    QToolButton* m_smsSearch = nullptr;
    MyTreeView* m_smsList = nullptr;
    QLabel* m_conversationLabel = nullptr;
    QWebEngineView* m_webView = nullptr;
    QLabel* m_countLabel = nullptr;
};
