/*
 * Shows bookmark record trees from a LocalBookmarkDb in a tree view through ItemModelBookmark. The
 * constructor builds the search row and the list, opens the store unless the page has no source,
 * and loads a connected device's cache. reload then reads all record trees and frees the old ones
 * only after the model has switched. Backup, export and transfer hand the selected or all
 * top-level records to the recordworkers helpers, and deletion goes through the store. The search
 * walks the model's nodes in a cycle, starting after the current one.
 */
#include "BookmarksMainForm.h"

#include "DataFolders.h"
#include "FileDialogs.h"
#include "ItemModelMain.h"
#include "ItemNodeType.h"
#include "KindWorkers.h"
#include "MessageBoxes.h"
#include "MyTreeView.h"
#include "PageTable.h"
#include "RecordWorkers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

BookmarksMainForm::BookmarksMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                                     QWidget* parent)
    : DataMainForm(pagekinds::bookmarks(), sourceNode, devicesRoot, parent)
{
    QVBoxLayout* rows = buildPageLayout(QStringLiteral("BookmarksMainForm"), QSize(951, 640));
    auto* searchRow = new QWidget(rows->parentWidget());
    searchRow->setObjectName(QStringLiteral("widget_2"));
    searchRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setObjectName(QStringLiteral("horizontalLayout"));
    searchLayout->setSpacing(0);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_txtKeyword = new QLineEdit(searchRow);
    m_txtKeyword->setObjectName(QStringLiteral("txtKeyword"));
    m_btnSearch = new QToolButton(searchRow);
    m_btnSearch->setObjectName(QStringLiteral("btnSearch"));
    m_btnSearch->setIcon(QIcon(QStringLiteral(":/res/search.png")));
    m_btnSearch->setText(QStringLiteral("..."));
    searchLayout->addWidget(m_txtKeyword);
    searchLayout->addWidget(m_btnSearch);
    m_list = createListView(QStringLiteral("listBookmarks"), &m_model, 20, rows->parentWidget());
    rows->addWidget(searchRow);
    rows->addWidget(m_list);
    rows->addWidget(createCountLabel(rows->parentWidget()));

    connect(m_list, &QAbstractItemView::doubleClicked, this, &BookmarksMainForm::bookmarkDoubleClicked);
    connect(m_btnSearch, &QToolButton::pressed, this, &BookmarksMainForm::btnSearchClicked);
    connect(m_txtKeyword, &QLineEdit::returnPressed, this, &BookmarksMainForm::btnSearchClicked);

    // With Source::None no store exists, and every store action below returns early. Only a
    // connected device loads its cache before the first reload.
    if (source() != Source::None) {
        m_store = std::make_unique<LocalBookmarkDb>(storePath());
        if (source() == Source::ConnectedDevice)
            recordworkers::loadDeviceCache<BookmarkWorkers>(*this, *m_store);
    }
    reload();
}

BookmarksMainForm::~BookmarksMainForm()
{
    // The model's nodes point into the trees: empty it before they go.
    m_model.setBookmarks({});
    // Records are freed only after the model is emptied; the store is then closed.
    qDeleteAll(m_records);
    if (m_store)
        m_store->close();
}

void BookmarksMainForm::reload()
{
    if (!m_store)
        return;
    try {
        // getBookmarks runs first, so a throw leaves the old records and the model untouched.
        const QList<_BookmarkRecord*> fresh = m_store->getBookmarks();
        const QList<_BookmarkRecord*> old = m_records;
        m_records = fresh;
        // The model switches to the new records before the old ones are freed, so it never points
        // at freed records.
        m_model.setBookmarks(m_records);
        qDeleteAll(old);
        qint64 count = 0;
        // Shown count is the sum of bookmarksWithin over the top-level records.
        for (const _BookmarkRecord* record : std::as_const(m_records))
            count += record->bookmarksWithin();
        showCount(count);
    } catch (const std::exception& e) {
        // On failure a message is shown and the page keeps what it showed.
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

QList<_BookmarkRecord*> BookmarksMainForm::selectedBookmarks() const
{
    QList<_BookmarkRecord*> rows;
    if (!m_list->selectionModel())
        return rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0)) {
        // Rows whose node is not a bookmark node are skipped.
        if (auto* node = dynamic_cast<ItemModelBookmark::_BookmarkItemNode*>(m_model.nodeOf(index)))
            rows << node->record;
    }
    // Drops records whose ancestor is also chosen, plus repeats. E.g. selecting folder F and
    // bookmark B inside F yields only F.
    const QSet<const _BookmarkRecord*> chosen(rows.cbegin(), rows.cend());
    QList<_BookmarkRecord*> kept;
    for (_BookmarkRecord* record : std::as_const(rows)) {
        bool underChosen = false;
        for (const _BookmarkRecord* up = record->parent; up && !underChosen; up = up->parent)
            underChosen = chosen.contains(up);
        if (!underChosen && !kept.contains(record))
            kept << record;
    }
    return kept;
}

bool BookmarksMainForm::hasSelectedRecords() const
{
    return !selectedBookmarks().isEmpty();
}

QList<_BookmarkRecord*> BookmarksMainForm::recordsFor(Scope scope) const
{
    // SelectedOrAll with nothing selected means all top-level records. Otherwise only the
    // selection is used, which may be empty.
    if (scope == Scope::SelectedOrAll && selectedRowCount() == 0)
        return m_records;
    return selectedBookmarks();
}

void BookmarksMainForm::backupRecords(Scope scope)
{
    backupBookmarks(recordsFor(scope));
}

void BookmarksMainForm::exportRecords(Scope scope)
{
    exportBookmarks(recordsFor(scope));
}

void BookmarksMainForm::transferRecords(Scope scope)
{
    transferBookmarks(recordsFor(scope));
}

void BookmarksMainForm::backupBookmarks(const QList<_BookmarkRecord*>& records)
{
    recordworkers::backup<BookmarkWorkers>(*this, records);
}

void BookmarksMainForm::exportBookmarks(const QList<_BookmarkRecord*>& records)
{
    const QString path = filedialogs::getSaveFileName(this, QString(), proposedExportPath());
    // An empty path means the dialog was cancelled, so nothing is exported.
    if (path.isEmpty())
        return;
    recordworkers::exportTo<BookmarkWorkers>(*this, records, path, this);
}

void BookmarksMainForm::transferBookmarks(const QList<_BookmarkRecord*>& records)
{
    recordworkers::transfer<BookmarkWorkers>(*this, records);
}

void BookmarksMainForm::deleteSelectedRecords()
{
    if (!m_store)
        return;
    const QList<_BookmarkRecord*> records = selectedBookmarks();
    LocalBookmarkDb* store = m_store.get();
    // Each index i deletes records.at(i) through the store pointer and record list the lambda
    // captured.
    deleteRecords(*store, {int(records.size()), [store, records](int i) { store->deleteBookmark(records.at(i)); }, {}});
}

void BookmarksMainForm::deleteAllRecords()
{
    // The whole store file is removed, not record by record.
    if (m_store)
        deleteWholeStore([this] { m_store->removeFile(); });
}

bool BookmarksMainForm::isOpenableUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void BookmarksMainForm::bookmarkDoubleClicked(const QModelIndex&)
{
    if (!m_list->selectionModel())
        return;
    // Acts on every selected row, not only the clicked index. Folders are skipped. Openable URLs
    // are reparsed strictly and passed fully encoded; any other URL is only logged, cut to 200
    // characters.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0)) {
        auto* node = dynamic_cast<ItemModelBookmark::_BookmarkItemNode*>(m_model.nodeOf(index));
        if (!node || node->record->isFolder)
            continue;
        // A device's bookmark may hold any scheme: only web addresses go to the desktop.
        if (isOpenableUrl(node->record->url))
            shellOpen(QUrl(node->record->url, QUrl::StrictMode).toString(QUrl::FullyEncoded));
        else
            qInfo("bookmark address not opened: %s", qUtf8Printable(node->record->url.left(200)));
    }
}

void BookmarksMainForm::expandToNode(const QModelIndex& index)
{
    // Expands the node and each ancestor so the match is visible.
    for (QModelIndex at = index; at.isValid(); at = at.parent())
        m_list->expand(at);
}

void BookmarksMainForm::btnSearchClicked()
{
    const QString keyword = m_txtKeyword->text().trimmed();
    if (keyword.isEmpty())
        return;
    const QList<AbsTreeItemModel::_ItemNode*> nodes = m_model.allNodes();
    // Starts after the current row's node, or at the first node when there is none or it is not
    // found. E.g. with 10 nodes and the current one at 8, it checks 9, 0, 1 … 8, so the current
    // node comes last.
    qsizetype start = 0;
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid()) {
        const qsizetype at = nodes.indexOf(m_model.nodeOf(current.siblingAtColumn(0)));
        start = at < 0 ? 0 : at + 1;
    }
    const qsizetype total = nodes.size();
    for (qsizetype step = 0; step < total; ++step) {
        // A node matches only if it is a bookmark node whose title contains the keyword, ignoring
        // case.
        auto* node = dynamic_cast<ItemModelBookmark::_BookmarkItemNode*>(nodes.at((start + step) % total));
        if (!node || !node->record->title.contains(keyword, Qt::CaseInsensitive))
            continue;
        const QModelIndex index = m_model.indexOfNode(node);
        expandToNode(index);
        m_list->setCurrentIndex(index);
        return;
    }
    // The keyword is escaped as HTML before it goes into the message.
    showInfoMessage(text("IDS_CANNOT_FIND_BOOKMARKS_KW_%1").arg(plainTextToHtml(keyword)));
}

void pages::registerBookmarksPage()
{
    PageEntry entry;
    entry.create = [](AbsTreeItemModel::_ItemNode* node, _RootDeviceItemNode* root, QWidget* window) -> AbsMainForm* {
        // The page's source node is the parent of the node it is created for.
        return new BookmarksMainForm(node->parent, root, window);
    };
    entry.backupFinished = true;
    pagetable::setEntry(NODE_BOOKMARKS, entry);
}
