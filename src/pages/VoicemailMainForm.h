#pragma once

#include "DataMainForm.h"
#include "VoicemailRecord.h"

#include <QList>
#include <QModelIndex>
#include <QSharedPointer>

class BackupManifest;
class IVoicemailDb;
class ItemModelVoicemail;
class MyTreeView;

// The voicemail of a device, read from a backup: a virtual device's folder read as a backup
// folder, or a connected device's full backup (made and opened once per device node, stamps 0
// and 1, shared with the call history page), whose voicemail.db is copied into the device cache
// on every visit. Its one command copies the chosen voicemails' audio out of the backup. The
// records point into their backup's manifest, so the page holds that manifest as long as it holds
// the records, whatever becomes of the device record's backup. GUI thread only.
class VoicemailMainForm : public DataMainForm
{
    Q_OBJECT
public:
    VoicemailMainForm(AbsTreeItemModel::_ItemNode* sourceNode, AbsTreeItemModel::_ItemNode* devicesRoot,
                      QWidget* parent = nullptr);
    ~VoicemailMainForm() override;

    void reload() override;
    QList<_VoicemailRecord> selectedVoicemails() const;
    // Asks for a folder and copies the audio of the voicemails into it; a voicemail without
    // audio stops the export before anything is copied.
    void exportVoicemails(const QList<_VoicemailRecord>& voicemails);

    static const PageKind& kind();

public slots:
    void voicemailDbClick(const QModelIndex& index);

protected:
    bool hasSelectedRecords() const override;
    void exportRecords(Scope scope) override;
    QList<Command> commands(Place place) const override;

private:
    void loadSource();
    void loadVirtualDevice();
    void loadConnectedDevice();

    MyTreeView* m_list = nullptr;
    ItemModelVoicemail* m_model = nullptr;
    QSharedPointer<BackupManifest> m_manifest;
    QSharedPointer<IVoicemailDb> m_store;
};
