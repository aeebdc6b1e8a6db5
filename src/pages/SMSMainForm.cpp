/*
 * Shows the messages of a device or a local database: conversations (handles) on the left, the
 * chosen conversation's messages as a sortable list, and the same messages as bubbles in a web
 * view below. Construction builds the widgets, wires selection, search and menus, then loads.
 * openDatabase picks the database and, for a connected device, first fetches it: by file relay for
 * versions 5 to 7 or an unparsed version, otherwise through a full backup. LoadMessagesThread then
 * reads it into m_store under a progress dialog. Every shown list goes through showSorted, which
 * keeps the list, count, bubbles and title in step and remembers the conversation for re-sorting.
 */
#include "SMSMainForm.h"

#include "BubbleViewMgr.h"
#include "LoadMessagesThread.h"

#include <AbsIOSMessageDb.h>
#include <BackupChecks.h>
#include <CallHistoryTransfer.h>
#include <IOS5MessageDb.h>
#include <IOS6MessageDb.h>
#include <IOSLoadFileRelayThread.h>
#include <IOSMobileBackupThread.h>
#include <ITunesCacheSMSThread.h>
#include <ItemModelMain.h>
#include <ItemModelSMSHandle.h>
#include <ItemModelSms.h>
#include <ItemNodeType.h>
#include <MessageBoxes.h>
#include <MyTreeView.h>
#include <ProgressForm.h>
#include <StyleSheet.h>
#include <WorkerRun.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStringMatcher>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <stdexcept>

namespace {

QWidget* boxWidget(const QString& name, QBoxLayout* layout, const QString& layoutName)
{
    // Each pane is a bare widget whose layout has no spacing or margins, so the panes sit flush.
    auto* w = new QWidget;
    w->setObjectName(name);
    layout->setObjectName(layoutName);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    w->setLayout(layout);
    return w;
}

QToolButton* searchButton(const QString& name)
{
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(SMSMainForm::tr("..."));
    b->setIcon(QIcon(QStringLiteral(":/res/search.png")));
    return b;
}

QSplitter* splitter(Qt::Orientation orientation, const QString& name)
{
    auto* s = new QSplitter(orientation);
    s->setObjectName(name);
    // Thin handles, and no pane can be collapsed to nothing.
    s->setHandleWidth(2);
    s->setChildrenCollapsible(false);
    return s;
}

// The rows first .. end, then 0 .. first (so the row before `first` is tested last).
template <typename Match> int findWrapping(int count, int first, const Match& matches)
{
    // For example, count 5 and first 3 test rows 3, 4, 0, 1, 2. A first at or past the end skips
    // this loop and tests every row from 0; -1 means no row matched.
    for (int row = first; row < count; ++row)
        if (matches(row))
            return row;
    for (int row = 0; row < first && row < count; ++row)
        if (matches(row))
            return row;
    return -1;
}

} // namespace

SMSMainForm::SMSMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot, QWidget* parent)
    : AbsMainForm(parent), m_source(source), m_devicesRoot(devicesRoot), m_store(newMsgStore()),
      m_handleModel(new ItemModelSMSHandle(this)), m_smsModel(new ItemModelSms(this)), m_bubble(new BubbleViewMgr(this))
{
    buildWidgets();
    // Both lists report selection changes through MyTreeView's own signal; the search buttons fire
    // on press.
    connect(m_handleList, &MyTreeView::onSelectionChanged, this, &SMSMainForm::onHandleItemSelected);
    connect(m_smsList, &MyTreeView::onSelectionChanged, this, &SMSMainForm::onSMSItemSelected);
    connect(m_handleSearch, &QToolButton::pressed, this, &SMSMainForm::findNextContact);
    connect(m_smsSearch, &QToolButton::pressed, this, &SMSMainForm::findNextSMS);
    connect(m_handleList, &MyTreeView::createContextMenu, this, &SMSMainForm::handleContextMenu);
    connect(m_smsList, &MyTreeView::createContextMenu, this, &SMSMainForm::SMSContextMenu);
    // The filter lets Return or Enter in either keyword box run that box's search.
    m_handleKeyword->installEventFilter(this);
    m_smsKeyword->installEventFilter(this);
    setStyleSheet(loadStyleSheet());
    m_handleList->setModel(m_handleModel);
    m_smsList->setModel(m_smsModel);
    m_smsList->setSortingEnabled(true);
    m_smsList->header()->setSectionsMovable(false);
    // Column 0 ascending is the starting order, and loadMessages reads the indicator, so it must
    // be set before loading.
    m_smsList->header()->setSortIndicator(0, Qt::AscendingOrder);
    connect(m_smsList->header(), &QHeaderView::sortIndicatorChanged, this, &SMSMainForm::onSMSSortIndicatorChanged);
    // The bubble manager draws into the web view made in buildWidgets.
    m_bubble->attachView(m_webView);
    m_conversationLabel->setText(tr("IDS_ALL_MMS"));
    loadMessages();
}

SMSMainForm::~SMSMainForm()
{
    // The models and the bubble view point into the store: they go first.
    m_handleList->setModel(nullptr);
    m_smsList->setModel(nullptr);
    delete m_bubble;
    delete m_webView;
}

void SMSMainForm::buildWidgets()
{
    setObjectName(QStringLiteral("SMSMainForm"));
    resize(887, 631);
    setWindowTitle(tr("Form"));

    m_handleKeyword = new QLineEdit;
    m_handleKeyword->setObjectName(QStringLiteral("txtHandleKeyword"));
    m_handleSearch = searchButton(QStringLiteral("btnSearchHandle"));
    QWidget* handleBar = boxWidget(QStringLiteral("widget_4"), new QHBoxLayout, QStringLiteral("horizontalLayout_2"));
    handleBar->layout()->addWidget(m_handleKeyword);
    handleBar->layout()->addWidget(m_handleSearch);
    m_handleList = new MyTreeView;
    m_handleList->setObjectName(QStringLiteral("listHandle"));
    m_handleList->setIndentation(0);
    m_handleList->setHeaderHidden(true);
    QWidget* left = boxWidget(QStringLiteral("widget_5"), new QVBoxLayout, QStringLiteral("verticalLayout_2"));
    left->layout()->addWidget(handleBar);
    left->layout()->addWidget(m_handleList);

    m_smsKeyword = new QLineEdit;
    m_smsKeyword->setObjectName(QStringLiteral("txtSMSKeyword"));
    m_smsSearch = searchButton(QStringLiteral("btnSearchSMS"));
    QWidget* smsBar = boxWidget(QStringLiteral("widget_3"), new QHBoxLayout, QStringLiteral("horizontalLayout"));
    smsBar->layout()->addWidget(m_smsKeyword);
    smsBar->layout()->addWidget(m_smsSearch);
    m_smsList = new MyTreeView;
    m_smsList->setObjectName(QStringLiteral("treeViewSMS"));
    m_smsList->setStyleSheet(QString());
    m_smsList->setDropIndicatorShown(false);
    m_smsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_smsList->setIndentation(2);
    m_smsList->setItemsExpandable(false);
    m_smsList->header()->setSortIndicatorShown(true);
    QWidget* messagePane = boxWidget(QStringLiteral("widget"), new QVBoxLayout, QStringLiteral("verticalLayout"));
    messagePane->setFocusPolicy(Qt::WheelFocus);
    messagePane->layout()->addWidget(smsBar);
    messagePane->layout()->addWidget(m_smsList);

    m_conversationLabel = new QLabel;
    m_conversationLabel->setObjectName(QStringLiteral("lbConversation"));
    m_conversationLabel->setTextFormat(Qt::PlainText); // conversation names are data
    m_conversationLabel->setAlignment(Qt::AlignCenter);
    // The label is fixed to its text height plus 6 pixels, so extra height in the pane goes to the
    // web view.
    m_conversationLabel->setFixedHeight(m_conversationLabel->sizeHint().height() + 6);
    m_webView = new QWebEngineView;
    m_webView->setObjectName(QStringLiteral("webViewSMS"));
    m_countLabel = new QLabel(tr("Total: 0"));
    m_countLabel->setObjectName(QStringLiteral("lbCount"));
    m_countLabel->setTextFormat(Qt::PlainText);
    m_countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countLabel->setFixedHeight(m_countLabel->sizeHint().height() + 6);
    QWidget* bubblePane = boxWidget(QStringLiteral("widget_2"), new QVBoxLayout, QStringLiteral("verticalLayout_3"));
    bubblePane->setFocusPolicy(Qt::WheelFocus);
    bubblePane->layout()->addWidget(m_conversationLabel);
    bubblePane->layout()->addWidget(m_webView);
    bubblePane->layout()->addWidget(m_countLabel);

    // The right splitter stacks the message list over the bubble pane, and the outer one puts the
    // handles beside them; resizeEvent sets their shares.
    m_rightSplitter = splitter(Qt::Vertical, QStringLiteral("splitter"));
    m_rightSplitter->setFocusPolicy(Qt::WheelFocus);
    m_rightSplitter->addWidget(messagePane);
    m_rightSplitter->addWidget(bubblePane);
    m_outerSplitter = splitter(Qt::Horizontal, QStringLiteral("splitter_2"));
    m_outerSplitter->addWidget(left);
    m_outerSplitter->addWidget(m_rightSplitter);

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout_4"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outerSplitter);
}

void SMSMainForm::loadMessages()
{
    // No database (wrong node type, failed backup check, failed fetch or probe) leaves the page
    // empty.
    m_db = openDatabase();
    if (!m_db)
        return;
    ProgressForm dialog(QString(), this);
    // The worker sorts in the header's current order, so the first view matches the indicator.
    const bool descending = m_smsList->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    // The worker fills the shared m_store and gives back the conversation groups and the sorted
    // message list.
    LoadMessagesThread worker(m_db, m_store, descending, &dialog);
    if (!runWorker(dialog, worker)) {
        // A cancelled or failed read shows nothing: what it read so far goes now, not with the page.
        m_store = newMsgStore();
        return;
    }
    m_handleModel->setHandles(worker.groups());
    // A null conversation means all messages are shown.
    showSorted(worker.sortedMessages(), nullptr);
}

QSharedPointer<AbsIOSMessageDb> SMSMainForm::openDatabase()
{
    using Db = QSharedPointer<AbsIOSMessageDb>;
    // A local database is read straight from its folder; nothing is fetched.
    if (m_source->type == NODE_LOCALDB)
        return Db(new IOS6MessageDb(static_cast<_LocalDbItemNode*>(m_source)->folder, QString(), false));
    if (m_source->type != NODE_IOS_DEVICE)
        return {};
    _IOSDevice& device = static_cast<_IOSDeviceItemNode*>(m_source)->device;
    const QDir cache = device.cacheDir();
    // A virtual device shows what its cache folder holds, with no fetch.
    if (!device.deviceFolder.isEmpty())
        return Db(new IOS6MessageDb(cache, device.mcc, false));

    bool fetched = false;
    const QList<int> version = device.parseVersion();
    // Versions 5 to 7, or a version that cannot be parsed, use the file relay. For example, a
    // first component of 6 takes the relay and 8 takes the backup route.
    if (version.isEmpty() || (version.first() >= 5 && version.first() <= 7)) {
        ProgressForm dialog(QString(), this);
        IOSLoadFileRelayThread worker(&device, &dialog);
        fetched = runWorker(dialog, worker);
    } else {
        // The backup route needs the backup settings check to pass; otherwise no database is
        // opened.
        if (!checkBackupSettings(device, true, false))
            return {};
        bool failed = false;
        fetched = fetchThroughBackup(device, &failed);
        // failed marks an error that was already shown. A plain false, such as a cancel, still
        // opens whatever the cache holds.
        if (failed)
            return {};
    }
    // Without a fresh fetch the cache is read as it is, with the iOS 6 reader.
    if (!fetched)
        return Db(new IOS6MessageDb(cache, device.mcc, false));

    // A fetched file that is no message database ends here, before anything creates a file.
    int layout = 0;
    try {
        layout =
            AbsIOSMessageDb::probeVersion(cache.filePath(QStringLiteral("file-relay/var/mobile/Library/SMS/sms.db")));
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return {};
    }
    // Layout 5 gets the older reader; every other value gets the iOS 6 reader.
    if (layout == 5)
        return Db(new IOS5MessageDb(cache, device.mcc));
    return Db(new IOS6MessageDb(cache, device.mcc, false));
}

bool SMSMainForm::fetchThroughBackup(_IOSDevice& device, bool* failed)
{
    // The full backup is made only while its stamp is unset; later visits go straight to opening
    // it.
    if (!device.loadedAt[_IOSDevice::FullBackupMade].isValid()) {
        ProgressForm dialog(QString(), this);
        IOSMobileBackupThread worker(&device, &dialog);
        // A cancelled or failed backup returns false without setting failed, so the caller still
        // reads the cache.
        if (!runWorker(dialog, worker))
            return false;
        device.loadedAt[_IOSDevice::FullBackupMade] = QDateTime::currentDateTime();
    }
    try {
        // Cancel in the password dialog ends here, as a cancelled copy does: the page shows what
        // the cache holds. A backup that cannot be read is not kept (the next visit makes one).
        if (!callstransfer::openFullBackup(device))
            return false;
        ProgressForm dialog(QString(), this);
        // The worker gets the opened backup and the cache folder, and its result is the fetch
        // result.
        ITunesCacheSMSThread worker(device.backup.data(), device.cacheDir(), &dialog);
        return runWorker(dialog, worker);
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        *failed = true;
        return false;
    }
}

void SMSMainForm::showConversation(const MsgMessageList& messages, _MsgChat* conversation)
{
    // The copy is sorted in the header's current order, so the caller's list is left alone.
    MsgMessageList sorted = messages;
    sortMessages(sorted, m_smsList->header()->sortIndicatorOrder() == Qt::DescendingOrder);
    showSorted(sorted, conversation);
}

void SMSMainForm::showSorted(const MsgMessageList& sorted, _MsgChat* conversation)
{
    // The conversation is kept so that a later sort change shows the same title.
    m_conversation = conversation;
    m_smsModel->setMessages(sorted);
    setCount(int(sorted.size()));
    m_bubble->showBubble(sorted);
    // A null conversation shows the all-messages title.
    m_conversationLabel->setText(conversation ? chatDisplayName(conversation, false) : tr("IDS_ALL_MMS"));
}

void SMSMainForm::emptyMessagePane()
{
    m_conversation = nullptr;
    m_smsModel->clear();
    m_bubble->showBubble({});
    setCount(0);
    m_conversationLabel->setText(tr("IDS_ALL_MMS"));
}

void SMSMainForm::setCount(int count)
{
    m_countLabel->setText(tr("Total: %1").arg(count));
}

MsgMessageList SMSMainForm::selectedMessages() const
{
    MsgMessageList list;
    if (!m_smsList->selectionModel())
        return list;
    // Each selected row's column-0 index carries its message pointer; rows without one are
    // skipped.
    for (const QModelIndex& index : m_smsList->selectionModel()->selectedRows(0))
        if (auto* m = static_cast<_MsgMessage*>(index.internalPointer()))
            list.append(m);
    return list;
}

MsgMessageList SMSMainForm::listedMessages() const
{
    return m_smsModel->messages();
}

void SMSMainForm::onHandleItemSelected(const QItemSelection&, const QItemSelection&)
{
    // Only the first selected handle counts; an emptied selection keeps the messages already
    // shown.
    const QModelIndexList rows = m_handleList->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    auto* node = static_cast<ItemModelSMSHandle::_HandleItemNode*>(rows.first().internalPointer());
    if (!node)
        return;
    // A handle with no chats clears the message pane instead of showing an empty conversation.
    if (node->chats.isEmpty()) {
        emptyMessagePane();
        return;
    }
    // The messages of all the handle's chats are shown together, and the first chat names the
    // pane.
    showConversation(messagesOfChats(node->chats), node->chats.first());
}

void SMSMainForm::onSMSItemSelected(const QItemSelection& selected, const QItemSelection&)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    // The row of the first selected cell, at column 0, picks the bubble to scroll to. The rows
    // line up because the list and the bubbles get the same sorted list.
    const QModelIndex first = indexes.first().siblingAtColumn(0);
    if (first.internalPointer())
        m_bubble->scrollToPos(first.row());
}

void SMSMainForm::onSMSSortIndicatorChanged(int section, Qt::SortOrder)
{
    // Only column 0 sorts. A click elsewhere sets the indicator back, which signals again with
    // section 0 and re-sorts ascending.
    if (section != 0) {
        m_smsList->header()->setSortIndicator(0, Qt::AscendingOrder);
        return;
    }
    // Re-sorts the shown list itself, keeping the conversation and its title.
    showConversation(m_smsModel->messages(), m_conversation);
}

void SMSMainForm::findNextSMS()
{
    const QString keyword = m_smsKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const MsgMessageList& messages = m_smsModel->messages();
    if (messages.isEmpty()) {
        showInfoMessage(tr("IDS_CAN_NOT_FOUND_AND_SMS"));
        return;
    }
    const QModelIndex current = m_smsList->currentIndex();
    // The search starts after the current row, or at row 0. On the last row it wraps straight to
    // row 0 and ends on the current row.
    const int start = current.isValid() ? current.row() + 1 : 0;
    // The text the Content column shows, made once for all rows by the first search.
    const QVector<QString>& texts = m_smsModel->contentTexts();
    // One matcher for all rows: contains() would build its tables again for each.
    const QStringMatcher matcher(keyword, Qt::CaseInsensitive);
    // texts is indexed by row, so it has to follow the model's message order.
    const int row = findWrapping(int(messages.size()), start, [&](int r) { return matcher.indexIn(texts.at(r)) >= 0; });
    if (row < 0) {
        // The keyword goes through plainTextToHtml before it joins the message text.
        showInfoMessage(tr("IDS_CAN_NOT_FOUNDSMS_KEYWORD_%0").arg(plainTextToHtml(keyword)));
        return;
    }
    // Moving the current index to the match lets the next search start after it.
    m_smsList->setCurrentIndex(m_smsModel->indexOfRow(row));
}

void SMSMainForm::findNextContact()
{
    const QString keyword = m_handleKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const int count = m_handleModel->rowCount();
    const QModelIndex current = m_handleList->currentIndex();
    const int start = current.isValid() ? current.row() + 1 : 0;
    const int row = findWrapping(count, start, [&](int r) {
        // Matches the handle's shown name as a substring, ignoring case, with a plain contains()
        // per row.
        return m_handleModel->index(r, 0).data(Qt::DisplayRole).toString().contains(keyword, Qt::CaseInsensitive);
    });
    if (row < 0) {
        showInfoMessage(tr("IDS_CAN_NOT_FOUNDCONTACT_KEYWORD_%0").arg(plainTextToHtml(keyword)));
        return;
    }
    m_handleList->setCurrentIndex(m_handleModel->index(row, 0));
}

bool SMSMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only Return and Enter in the two keyword boxes are consumed; every other event goes on to
    // the default filter.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_smsKeyword) {
                findNextSMS();
                return true;
            }
            if (watched == m_handleKeyword) {
                findNextContact();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void SMSMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The splitters get 40/60 across and 30/70 down, set again at each resize. For example, width
    // 1000 gives 400 and 600.
    m_outerSplitter->setSizes({int(0.4 * w), int(0.6 * w)});
    m_rightSplitter->setSizes({int(0.3 * h), int(0.7 * h)});
    // The columns share the message side less 23 pixels. With width 1000, b is 577, giving 115,
    // 57, 115 and 115.
    const int b = int(0.6 * w - 23);
    m_smsList->setColumnWidth(0, int(0.2 * b));
    m_smsList->setColumnWidth(1, int(0.1 * b));
    m_smsList->setColumnWidth(2, int(0.2 * b));
    m_smsList->setColumnWidth(3, int(0.2 * b));
}
