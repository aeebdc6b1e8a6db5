#pragma once

#include <QDialog>

#include <memory>

class BackupManifest;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class WinMovable;

class Ui_PasscodeDlg
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* lbTitle2 = nullptr;
    QLineEdit* txtPasscode = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void setupUi(QDialog* dialog);
};

// Asks for the password of an encrypted backup and unlocks it at once; it closes accepted only
// after a successful unlock, so callers need no loop. The password goes to the backup and is
// neither kept nor logged here.
class PasscodeDlg : public QDialog
{
    Q_OBJECT
public:
    PasscodeDlg(BackupManifest* backup, QWidget* parent = nullptr);
    ~PasscodeDlg() override;

public slots:
    void btnOKPressed();

private:
    Ui_PasscodeDlg* ui;
    std::unique_ptr<WinMovable> movable;
    BackupManifest* backup; // not owned
};
