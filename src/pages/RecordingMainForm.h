#pragma once

#include <AbsMainForm.h>
#include <AbsTreeItemModel.h>
#include <RecordingRecord.h>

#include <QList>
#include <QSharedPointer>

class IRecordingDb;
class ItemModelRecording;
class MyTreeView;
class QLabel;
class QModelIndex;
class _IOSDevice;
class _RootDeviceItemNode;

// The voice memos of a device: its "Recordings.db" copied afresh at every build (off the GUI
// thread, see runOffGuiThread), or the copy a virtual device keeps in its folder. Exports memo
// files into a folder through the AFC download worker. GUI thread.
class RecordingMainForm : public AbsMainForm
{
    Q_OBJECT
public:
    // `source` is the device node.
    RecordingMainForm(AbsTreeItemModel::_ItemNode* source, _RootDeviceItemNode* devicesRoot, QWidget* parent = nullptr);
    ~RecordingMainForm() override;

    QList<QAction*> toolbarActions() override;
    void exportRecordings(const QList<_RecordingRecord>& recordings);

    MyTreeView* list() const { return m_list; }
    QLabel* countLabel() const { return m_count; }

public slots:
    void recordingDoubleClicked(const QModelIndex& index);
    void contextMenu();
    void miExport();
    void miToolbarExport();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void loadRecordings();
    _IOSDevice* device() const;
    QList<_RecordingRecord> selectedRecordings() const;

    MyTreeView* m_list = nullptr;
    QLabel* m_count = nullptr;
    AbsTreeItemModel::_ItemNode* m_source;
    _RootDeviceItemNode* m_devicesRoot;
    QSharedPointer<IRecordingDb> m_db;
    ItemModelRecording* m_model;
};

namespace pages {
// Puts the voice memos page into the page table.
void registerRecordingPage();
} // namespace pages
