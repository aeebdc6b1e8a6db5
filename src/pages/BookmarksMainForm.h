#pragma once

#include "DataMainForm.h"
#include "ItemModelBookmark.h"

#include <memory>

class LocalBookmarkDb;
class MyTreeView;
class QLineEdit;
class QToolButton;
struct _BookmarkRecord;

// The Safari bookmarks of a device or a local database as a tree of folders and bookmarks, with
// a title search and URL opening on double click (only http and https addresses with a host are
// handed to the desktop). The store is always a LocalBookmarkDb: a connected device's cache
// (loaded from the device once per connection), a virtual device's or a local database's file.
// The page owns the record trees it shows. GUI thread only.
class BookmarksMainForm : public DataMainForm
{
    Q_OBJECT
public:
    BookmarksMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                      QWidget* parent = nullptr);
    ~BookmarksMainForm() override;

    void reload() override;
    // The records of the selected rows, without those whose ancestor is selected too.
    QList<_BookmarkRecord*> selectedBookmarks() const;
    const QList<_BookmarkRecord*>& bookmarks() const { return m_records; }
    LocalBookmarkDb* store() const { return m_store.get(); }

    void backupBookmarks(const QList<_BookmarkRecord*>& records);
    void exportBookmarks(const QList<_BookmarkRecord*>& records);
    void transferBookmarks(const QList<_BookmarkRecord*>& records);

    // Whether a bookmark's URL may go to the desktop's opener: http or https, strictly parsed, with
    // a host.
    static bool isOpenableUrl(const QString& url);

public slots:
    void bookmarkDoubleClicked(const QModelIndex& index);
    void btnSearchClicked();

protected:
    bool hasSelectedRecords() const override;
    void backupRecords(Scope scope) override;
    void exportRecords(Scope scope) override;
    void transferRecords(Scope scope) override;
    void deleteSelectedRecords() override;
    void deleteAllRecords() override;

private:
    QList<_BookmarkRecord*> recordsFor(Scope scope) const;
    void expandToNode(const QModelIndex& index);

    std::unique_ptr<LocalBookmarkDb> m_store;
    ItemModelBookmark m_model;
    QList<_BookmarkRecord*> m_records;
    QLineEdit* m_txtKeyword = nullptr;
    QToolButton* m_btnSearch = nullptr;
    MyTreeView* m_list = nullptr;
};

namespace pages {
void registerBookmarksPage();
}
