#pragma once

#include "NewLocalDbMark.h"

#include <QDialog>
#include <QDir>

#include <memory>

class QComboBox;
class WinMovable;

// The modal dialog in which the user picks a local database or types the name of a new one. OK
// takes a listed database as it is (localdbnames::listedFolder), or checks a new name
// (localdbnames::newFolderOf) and creates its folder, and accepts; a refused name or a folder
// that cannot be made warns and keeps the dialog open. Choosing an entry and typing its name are
// the same. GUI thread; built on the caller's stack and run once.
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
    // Set before exec() by a command that fills a new database before it counts as made: OK then
    // marks a new database before it makes its folder (newDbMark), and the command finishes or
    // removes it.
    bool markNew = false;
    NewLocalDbMark newDbMark;

public slots:
    void onBtnOkPress();

private:
    QComboBox* m_cbLocalDbNames;
    std::unique_ptr<WinMovable> m_movable;
};
