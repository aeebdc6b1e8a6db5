/*
 * Builds the contacts page, opens the contacts store of its source, fills the list from it and
 * handles selection, search and resizing. The constructor builds the widgets and gives the model a
 * photo reader. It then opens the store and loads the list. The list holds contacts without photo
 * bytes, and readPhotos fills them into copies before the card shows a contact or a command uses
 * one. While runOnStore lends the store to a worker thread, storeLent is set and the photo reader
 * returns nothing. This keeps the GUI thread from reading the store at the same time as the
 * worker.
 */
#include "ContactsMainForm.h"

#include "ContactDisplayer.h"
#include "EntityType.h"
#include "FieldMaps.h"
#include "IOSContactCombineRule.h"
#include "IOSDevice.h"
#include "IOSLoadContactsThread.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "LocalContactsDb.h"
#include "LocalDbCombineRule.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "PageTable.h"
#include "ProgressForm.h"
#include "StyleSheet.h"
#include "WorkerRun.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The data columns the search looks at after the full name, in the order tried.
const QList<QPair<int, QStringList>>& searchedColumns()
{
    // Built once on the first call. Each pair is an entity type and the value columns of its rows
    // that are read as text; organization rows are searched in three columns, every other type in
    // data1 only.
    static const QList<QPair<int, QStringList>> columns{
        {pim::ENTITY_PHONE, {QStringLiteral("data1")}},
        {pim::ENTITY_EMAIL, {QStringLiteral("data1")}},
        {pim::ENTITY_NICKNAME, {QStringLiteral("data1")}},
        {pim::ENTITY_IM, {QStringLiteral("data1")}},
        {pim::ENTITY_NOTE, {QStringLiteral("data1")}},
        {pim::ENTITY_ORGANIZATION, {QStringLiteral("data1"), QStringLiteral("data4"), QStringLiteral("data5")}},
        {pim::ENTITY_RELATION, {QStringLiteral("data1")}},
        {pim::ENTITY_POSTAL, {QStringLiteral("data1")}},
        {pim::ENTITY_WEBSITE, {QStringLiteral("data1")}},
    };
    return columns;
}
} // namespace

// sourceNode is the device or local database node the page shows; devicesRoot is only used to
// choose a transfer target and to count devices, and either may be null.
ContactsMainForm::ContactsMainForm(AbsTreeItemModel::_ItemNode* source, AbsTreeItemModel::_ItemNode* root,
                                   QWidget* parent)
    : AbsMainForm(parent), sourceNode(source), devicesRoot(root)
{
    buildWidgets();
    // The model calls this with row ids. std::nullopt means no photo can be read now: there is no
    // store, or a worker holds it through runOnStore.
    contactModel.setPhotoReader([this](const QList<qint64>& rowIds) -> std::optional<QHash<qint64, QByteArray>> {
        if (!store || storeLent)
            return std::nullopt;
        try {
            return store->photoBytes(rowIds);
        } catch (const std::exception&) {
            return QHash<qint64, QByteArray>(); // shown as photos that do not decode
        }
    });
    // openStore must come before reload, which returns early without a store; for a connected
    // device it may also run the first load under a dialog while the page is still being
    // constructed.
    openStore();
    reload();
}

ContactsMainForm::~ContactsMainForm()
{
    // A page whose source is neither a device nor a local database never opens a store.
    if (store)
        store->close();
}

void ContactsMainForm::buildWidgets()
{
    setObjectName(QStringLiteral("ContactsMainForm"));
    resize(1000, 600);
    setWindowTitle(QStringLiteral("Form"));
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setHandleWidth(2);
    splitter->setChildrenCollapsible(false);
    pageLayout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("widget_2"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setObjectName(QStringLiteral("verticalLayout"));
    leftLayout->setSpacing(0);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QWidget(left);
    searchRow->setObjectName(QStringLiteral("widget"));
    searchRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setObjectName(QStringLiteral("horizontalLayout"));
    searchLayout->setSpacing(0);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    txtKeyword = new QLineEdit(searchRow);
    txtKeyword->setObjectName(QStringLiteral("txtKeyword"));
    btnSearch = new QToolButton(searchRow);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setIcon(QIcon(QStringLiteral(":/res/search.png")));
    btnSearch->setText(QStringLiteral("..."));
    searchLayout->addWidget(txtKeyword);
    searchLayout->addWidget(btnSearch);
    treeContacts = new MyTreeView(left);
    treeContacts->setObjectName(QStringLiteral("treeContacts"));
    treeContacts->setStyleSheet(QString());
    treeContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeContacts->setIndentation(0);
    treeContacts->setModel(&contactModel);
    lbCount = new QLabel(QStringLiteral("Total:0"), left);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    lbCount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lbCount->setMinimumSize(25, 25);
    lbCount->setSizeIncrement(25, 25);
    lbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    leftLayout->addWidget(searchRow);
    leftLayout->addWidget(treeContacts);
    leftLayout->addWidget(lbCount);

    wdContactInfo = new ContactDisplayer(splitter);
    wdContactInfo->setObjectName(QStringLiteral("wdContactInfo"));
    wdContactInfo->setStyleSheet(QStringLiteral("background-color:#F1F5FB;\nborder:none;"));
    setStyleSheet(loadStyleSheet());

    // The search button and Enter in the keyword field run the same search.
    connect(treeContacts, &MyTreeView::onSelectionChanged, this, &ContactsMainForm::onContactsTreeItemSelected);
    connect(treeContacts, &QAbstractItemView::doubleClicked, this, &ContactsMainForm::onContactsTreeItemDoubleClicked);
    connect(btnSearch, &QToolButton::pressed, this, &ContactsMainForm::onBtnSearchPressed);
    connect(txtKeyword, &QLineEdit::returnPressed, this, &ContactsMainForm::onBtnSearchPressed);
    connect(treeContacts, &MyTreeView::createContextMenu, this, &ContactsMainForm::contextMenu);
}

bool ContactsMainForm::isDevicePage() const
{
    return sourceNode && sourceNode->type == NODE_IOS_DEVICE;
}

bool ContactsMainForm::isLocalDbPage() const
{
    return sourceNode && sourceNode->type == NODE_LOCALDB;
}

void ContactsMainForm::showCount()
{
    lbCount->setText(tr("Total:%1").arg(contactModel.rowCount()));
}

void ContactsMainForm::reportLocalDbWrite()
{
    // The static_cast relies on isLocalDbPage having checked the node type.
    if (isLocalDbPage())
        emit backupFinished(static_cast<_LocalDbItemNode*>(sourceNode)->folder.dirName());
}

_IOSDevice* ContactsMainForm::device() const
{
    // Null on every page that is not a device page; the cast is guarded by the same type check.
    return isDevicePage() ? &static_cast<_IOSDeviceItemNode*>(sourceNode)->device : nullptr;
}

int ContactsMainForm::deviceCount() const
{
    return devicesRoot ? devicesRoot->countChildren(NODE_IOS_DEVICE) : 0;
}

void ContactsMainForm::openStore()
{
    QSharedPointer<AbsContactCombineRule> localRule(new LocalDbCombineRule);
    if (_IOSDevice* d = device()) {
        // A non-empty deviceFolder marks a virtual device, which uses the local rule and is never
        // loaded from a device.
        if (!d->deviceFolder.isEmpty()) {
            // A virtual device: its contacts are whatever its own folder's store holds.
            store = std::make_unique<LocalContactsDb>(
                QDir(d->deviceFolder).absoluteFilePath(QStringLiteral("contacts.db")), localRule);
            return;
        }
        // A connected device shows the tip each time its page opens; its store is the device's
        // cache file, merged by the device rule.
        showInfoMessage(tr("IDS_BEFORE_LOAD_IOS_CONTACTS_TIPS"));
        store = std::make_unique<LocalContactsDb>(d->cacheDir().absoluteFilePath(QStringLiteral("contacts.db")),
                                                  QSharedPointer<AbsContactCombineRule>(new IOSContactCombineRule));
        // The stamp lives in the device object, so the cache is loaded from the device once per
        // connection. It is only set when the load succeeds, so a failed load is tried again the
        // next time the page opens.
        QDateTime& stamp = d->loadedAt[_IOSDevice::ContactsLoaded];
        if (!stamp.isValid()) {
            ProgressForm dialog(QString(), this);
            IOSLoadContactsThread worker(d, store.get(), &dialog);
            if (runOnStore(dialog, worker))
                stamp = QDateTime::currentDateTime();
        }
    } else if (isLocalDbPage()) {
        const QDir folder = static_cast<_LocalDbItemNode*>(sourceNode)->folder;
        store = std::make_unique<LocalContactsDb>(folder.absoluteFilePath(QStringLiteral("contacts.db")), localRule);
    }
}

void ContactsMainForm::reload()
{
    if (!store)
        return;
    try {
        // Photo bytes stay in the store; the card is reset before the model takes the new list, so
        // it cannot show a contact from the old list. On an error, the list and card stay as they
        // were.
        const QList<pim::_Contact> contacts = store->getContacts(LocalContactsDb::PhotoBytes::LeftInStore);
        wdContactInfo->resetContent();
        contactModel.setContacts(contacts);
        showCount();
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

bool ContactsMainForm::readPhotos(QList<pim::_Contact>& contacts)
{
    try {
        // Without a store, the contacts are left as they are and the call still counts as success.
        if (store)
            store->readPhotoBytes(contacts);
        return true;
    } catch (const std::exception& e) {
        showExceptionMessage(QString::fromUtf8(e.what()));
        return false;
    }
}

bool ContactsMainForm::readPhotos(pim::_Contact& contact)
{
    // Works on a one-element copy; the caller's contact is only overwritten when the read
    // succeeded.
    QList<pim::_Contact> one{contact};
    if (!readPhotos(one))
        return false;
    contact = one.first();
    return true;
}

bool ContactsMainForm::runOnStore(ProgressForm& dialog, QThread& worker)
{
    // storeLent is true only while runWorker runs, and it is cleared whatever runWorker returns.
    storeLent = true;
    const bool done = runWorker(dialog, worker);
    storeLent = false;
    return done;
}

QList<pim::_Contact> ContactsMainForm::selectedContacts() const
{
    QList<pim::_Contact> contacts;
    // Empty when the view has no selection model; selectedRows(0) gives one index per selected
    // row, and nodes that are not contact nodes are skipped.
    if (!treeContacts->selectionModel())
        return contacts;
    for (const QModelIndex& index : treeContacts->selectionModel()->selectedRows(0)) {
        if (auto* node = dynamic_cast<ItemModelContacts::_ContactsItemNode*>(contactModel.nodeOf(index)))
            contacts << node->contact;
    }
    return contacts;
}

QList<pim::_Contact> ContactsMainForm::selectedOrAll() const
{
    QList<pim::_Contact> contacts = selectedContacts();
    if (!contacts.isEmpty())
        return contacts;
    // Every row as it is now: edits and added contacts since the list was loaded included.
    for (int row = 0; row < contactModel.rowCount(); ++row) {
        if (auto* node =
                dynamic_cast<ItemModelContacts::_ContactsItemNode*>(contactModel.nodeOf(contactModel.index(row, 0))))
            contacts << node->contact;
    }
    return contacts;
}

void ContactsMainForm::onContactsTreeItemSelected(const QItemSelection& selected, const QItemSelection&)
{
    // Only the first selected index is shown. The node's contact is copied before its photo is
    // read, so the list keeps holding no bytes; if the read fails, the card is cleared.
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty()) {
        wdContactInfo->resetContent();
        return;
    }
    auto* node = dynamic_cast<ItemModelContacts::_ContactsItemNode*>(contactModel.nodeOf(indexes.first()));
    pim::_Contact shown = node ? node->contact : pim::_Contact();
    if (node && readPhotos(shown))
        wdContactInfo->showContact(shown);
    else
        wdContactInfo->resetContent();
}

void ContactsMainForm::onContactsTreeItemDoubleClicked(const QModelIndex& index)
{
    editRow(index);
}

bool ContactsMainForm::contactMatches(const pim::_Contact& contact, const QString& keyword) const
{
    // A case-insensitive substring test, first on the full name and then on each searched column
    // of each row of each type. For example, "smi" matches the full name "John Smith" before any
    // phone is looked at.
    if (contact.fullName.contains(keyword, Qt::CaseInsensitive))
        return true;
    for (const auto& [type, columns] : searchedColumns()) {
        for (const pim::_Entity& row : contact.entities.value(type)) {
            for (const QString& column : columns) {
                if (pim::fieldText(row.values.value(column)).contains(keyword, Qt::CaseInsensitive))
                    return true;
            }
        }
    }
    return false;
}

void ContactsMainForm::onBtnSearchPressed()
{
    const QString keyword = txtKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const QModelIndex current = treeContacts->currentIndex();
    // The search starts just after the current row. With 5 rows and row 2 current, the first pass
    // tries rows 3 and 4 and the second pass tries 0, 1 and 2. With no current row, start is 0 and
    // the second pass tries nothing.
    const int start = current.isValid() ? current.row() + 1 : 0;
    const int rows = contactModel.rowCount();
    auto tryRow = [&](int row) {
        const QModelIndex index = contactModel.index(row, 0);
        auto* node = dynamic_cast<ItemModelContacts::_ContactsItemNode*>(contactModel.nodeOf(index));
        if (!node || !contactMatches(node->contact, keyword))
            return false;
        treeContacts->setCurrentIndex(index);
        return true;
    };
    for (int row = start; row < rows; ++row) {
        if (tryRow(row))
            return;
    }
    // The second pass includes the current row, so a sole match is found again.
    for (int row = 0; row < start && row < rows; ++row) {
        if (tryRow(row))
            return;
    }
    // The keyword is passed through plainTextToHtml before it goes into the message text.
    showInfoMessage(tr("IDS_CAN_NOT_FOUNDCONTACT_KEYWORD_%0").arg(plainTextToHtml(keyword)));
}

void ContactsMainForm::resizeEvent(QResizeEvent* event)
{
    AbsMainForm::resizeEvent(event);
    const int w = event->size().width();
    // The splitter is split 60/40. For a width of 1000, the panels are 600 and 400, b is 577,
    // column 0 gets 230 and columns 1 to 3 get 115 each.
    splitter->setSizes({int(w * 0.6), int(w * 0.4)});
    const int b = int(w * 0.6 - 23);
    treeContacts->setColumnWidth(0, int(b * 0.4));
    for (int column = 1; column <= 3; ++column)
        treeContacts->setColumnWidth(column, int(b * 0.2));
}

void pages::registerContactsPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* root, QWidget* window) -> AbsMainForm* {
        // The page is created for the parent of the contacts node, so sourceNode is the device or
        // local database node above it.
        return new ContactsMainForm(node->parent, root, window);
    };
    entry.backupFinished = true;
    pagetable::setEntry(NODE_CONTACTS, entry);
}
