#pragma once

#include "LocalDbWriteLock.h"
#include "NewLocalDbMark.h"

#include <QDialog>
#include <QDir>

#include <memory>

class ProgressForm;
class QComboBox;
class WinMovable;

// The modal dialog in which the user picks a local database or types the name of a new one. OK
// takes a listed database as it is (localdbnames::listedFolder), or checks a new name
// (localdbnames::newFolderOf), marks it as being made (newDbMark) and creates its folder, and
// accepts; a refused name or a folder that cannot be made warns and keeps the dialog open.
// Choosing an entry and typing its name are the same. A database that is being made (by another
// running copy, or left unfinished by one that ended) is neither offered nor taken as an existing
// one. OK also takes the chosen database's write lock (LocalDbWriteLock), refusing one another
// command writes; the lock is held until the dialog goes, so the command that runs it writes
// alone. A new database counts as made once the command's worker reports success and the
// database is marked whole (keepNewWhenSucceeded()); one that cannot be so marked turns that
// report into the command's error, and the database goes when the dialog does. A command that
// ends otherwise keeps what it wrote unless it removes the database itself
// (newDbMark.removeDatabase()). GUI thread; built on the caller's stack and run once, and kept
// there until the command has ended.
class LocalDbSelForm : public QDialog
{
    Q_OBJECT
public:
    // PROPOSEDNAME, when not empty, is put into the edit field.
    LocalDbSelForm(QWidget* parent, const QString& proposedName);
    ~LocalDbSelForm() override;

    // The chosen folder (existing): valid after an accepted exec() only.
    QDir selectedDir;
    // True when OK made the folder (it did not exist before).
    bool createdDir = false;
    NewLocalDbMark newDbMark;

    // The new database counts as made as soon as DIALOG, the progress dialog of the worker that
    // fills it, has its success report: before the report's box, which may wait long. When it
    // cannot be marked whole, DIALOG shows why as the run's error instead of its success, and the
    // database is removed once the command has ended (as this dialog goes).
    void keepNewWhenSucceeded(ProgressForm& dialog);

public slots:
    void onBtnOkPress();

private:
    QComboBox* m_cbLocalDbNames;
    std::unique_ptr<WinMovable> m_movable;
    LocalDbWriteLock m_writeLock;
    bool m_newNotKept = false; // the success report was refused: the new database cannot be whole
};
