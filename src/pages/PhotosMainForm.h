#pragma once

#include "DataMainForm.h"

#include <PhotoBucket.h>

#include <QList>

#include <memory>

class IOSLoadThumbnailsThread;
class ItemModelBucket;
class ItemModelPhotoIcon;
class MyListView;
class QItemSelection;
class QLabel;
class QListView;
class QMenu;
class QModelIndex;
class QSplitter;

// The photos (category 15) or videos (16) of a device, read afresh each time the page is built:
// albums on the left, the shown album's items (at first all items) as a 128 x 128 icon grid on
// the right, newest first. A connected device's albums come from its photo database under a
// progress dialog and its thumbnails from a background worker that the page stops before the
// grid's rows or the worker's list change and before the page goes; grid and worker always get
// the same sorted list, so the worker's row numbers are grid rows. A virtual device's albums are
// the folders under "photos" or "videos" in its folder; its missing ".thm" thumbnails are made
// once, beside the pictures, off the GUI thread. Exports copy the items' device files into a
// folder through the AFC download worker (each device path once). GUI thread.
class PhotosMainForm : public DataMainForm
{
    Q_OBJECT
public:
    // `source` is the device node; CATEGORY is NODE_PHOTOS or NODE_VIDEOS.
    PhotosMainForm(int category, AbsTreeItemModel::_ItemNode* source, AbsTreeItemModel::_ItemNode* devicesRoot,
                   QWidget* parent = nullptr);
    ~PhotosMainForm() override;

    int category() const { return m_category; }
    using DataMainForm::countLabel;

    void loadPhotos();
    void reload() override { loadPhotos(); }
    // The records of the selected grid rows, in selection order.
    QList<_PhotoRecord> selectedPhotos() const;
    // The records of every grid row, in grid order: the shown album's, or all items.
    QList<_PhotoRecord> shownPhotos() const;
    void exportPhotos(const QList<_PhotoRecord>& photos);
    void copyPhotosToDevice(const QList<_PhotoRecord>& photos);

    // The menus of the grid and of the album list, built but not run; null when none may open.
    std::unique_ptr<QMenu> buildPhotoMenu();
    std::unique_ptr<QMenu> buildBucketMenu();

    MyListView* bucketList() const { return m_bucketList; }
    MyListView* grid() const { return m_grid; }
    QLabel* titleLabel() const { return m_title; }
    QSplitter* splitter() const { return m_splitter; }
    // Null for a virtual device.
    IOSLoadThumbnailsThread* thumbnailWorker() const { return m_worker.get(); }

    static const PageKind& pageKind();
    // The grid's look: 128 x 128 icons, static, batched, spacing 10, extended selection.
    static void setUpGrid(QListView* grid);

public slots:
    void bucketActivated(const QItemSelection& selected, const QItemSelection& deselected);
    void dbClicked(const QModelIndex& index);
    void photoItemContextMenu();
    void bucketContextMenu();
    void miSelExport();
    void miBucketExport();
    void miSelI2I();
    void miBucketI2I();

protected:
    bool hasSelectedRecords() const override;
    void exportRecords(Scope scope) override;
    void transferRecords(Scope scope) override;
    QList<Command> commands(Place place) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Menu { Photos, Bucket };
    void buildWidgets();
    QList<Command> menuCommands(Menu menu) const;
    std::unique_ptr<QMenu> menuOf(const QList<Command>& list);
    QList<_PhotoBucket> loadConnected();
    QList<_PhotoBucket> loadVirtual();
    // Stops the worker, puts SORTED into the grid and gives the worker the same list.
    void showPhotos(const QList<_PhotoRecord>& sorted);
    void stopWorker();
    QString thumbnailFileOf(const _PhotoRecord& photo) const;
    void showAllLabel(qint64 count);

    const int m_category;
    MyListView* m_bucketList = nullptr;
    MyListView* m_grid = nullptr;
    QLabel* m_title = nullptr;
    QSplitter* m_splitter = nullptr;
    ItemModelBucket* m_buckets;
    ItemModelPhotoIcon* m_items;
    std::unique_ptr<IOSLoadThumbnailsThread> m_worker;
};

namespace pages {
// Puts the photos page into the page table for the photos and videos nodes.
void registerPhotosPage();
} // namespace pages
