#pragma once

#include <QDialog>
#include <QSharedPointer>

#include <functional>
#include <memory>

class BackupManifest;
class ItemModelLoadBk;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeView;
class QVBoxLayout;
class QWidget;
class WinMovable;

class Ui_LoadItunesBackupDlg
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* lbTitle = nullptr;
    QTreeView* listBackups = nullptr;
    QLabel* lbAddOther = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnCancel = nullptr;

    void setupUi(QDialog* dialog);
};

// Lets the user pick one iTunes backup: those of the default backup folder, newest first, and
// any folder added through the link. After it was accepted, selectedBackup holds the chosen
// backup with its Manifest.plist read (not unlocked, its file list not read).
class LoadItunesBackupDlg : public QDialog
{
    Q_OBJECT
public:
    explicit LoadItunesBackupDlg(QWidget* parent = nullptr);
    ~LoadItunesBackupDlg() override;

    QSharedPointer<BackupManifest> selectedBackup;

    // The folder chooser (tests replace it); an empty function restores the standard one.
    using FolderChooser = std::function<QString()>;
    static FolderChooser setFolderChooser(FolderChooser chooser);

public slots:
    void btnLoadClicked();
    void btnAddOtherClicked(QString link);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Ui_LoadItunesBackupDlg* ui;
    std::unique_ptr<WinMovable> movable;
    ItemModelLoadBk* model;
};
