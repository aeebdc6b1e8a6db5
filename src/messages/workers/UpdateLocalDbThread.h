#pragma once

#include <QDir>
#include <QThread>

class ProgressForm;

// Converts every local database folder that still holds an old "mms.db" (with its "attachments"
// folder) into the folder's local message database through ExportMessagesDb, one transaction
// per folder, then renames "mms.db" to the first free "mms.db-bak" name so no "mms.db" is left.
// A failure ends the run with one error: that folder keeps its "mms.db" and none of its rows.
// Never cancelled. Reports to the dialog only; the dialog belongs to the caller, who waits.
class UpdateLocalDbThread : public QThread
{
    Q_OBJECT
public:
    explicit UpdateLocalDbThread(ProgressForm* dialog, QObject* parent = nullptr);

    void convertDatabase(const QDir& oldFolder, const QDir& targetFolder);

protected:
    void run() override;

private:
    ProgressForm* m_dialog;
};
