/*
 * Builds the password dialog's widgets and wires its two buttons: Cancel rejects through the
 * connection made in setupUi, and OK, connected in the constructor, hands the typed text to the
 * backup's unlock. The dialog is accepted only when that unlock succeeds; every other outcome
 * shows a warning and leaves it open.
 */
#include "PasscodeDlg.h"

#include "BackupManifest.h"
#include "MessageBoxes.h"
#include "StyleSheet.h"
#include "WinMovable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_PasscodeDlg::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("PasscodeDlg");
    dialog->resize(338, 147);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName("verticalLayout");
    const QMargins margins = verticalLayout->contentsMargins();
    // Only the left, top and right margins are set; the bottom keeps the layout's default margin.
    verticalLayout->setContentsMargins(12, 15, 12, margins.bottom());
    lbTitle2 = new QLabel(dialog);
    lbTitle2->setObjectName("lbTitle2");
    verticalLayout->addWidget(lbTitle2);
    txtPasscode = new QLineEdit(dialog);
    txtPasscode->setObjectName("txtPasscode");
    txtPasscode->setEchoMode(QLineEdit::Password);
    verticalLayout->addWidget(txtPasscode);
    widget = new QWidget(dialog);
    widget->setObjectName("widget");
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(new QSpacerItem(149, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnOK = new QPushButton(widget);
    btnOK->setObjectName("btnOK");
    horizontalLayout->addWidget(btnOK);
    btnCancel = new QPushButton(widget);
    btnCancel->setObjectName("btnCancel");
    horizontalLayout->addWidget(btnCancel);
    verticalLayout->addWidget(widget);

    dialog->setWindowTitle(QCoreApplication::translate("PasscodeDlg", "Dialog"));
    lbTitle2->setText(QCoreApplication::translate("PasscodeDlg", "IDS_PLEASE_ENTER_PASSWORD_TO_LOAD_BACKUP"));
    txtPasscode->setPlaceholderText(QCoreApplication::translate("PasscodeDlg", "IDS_ENTER_PASSWORD"));
    btnOK->setText(QCoreApplication::translate("PasscodeDlg", "OK"));
    btnCancel->setText(QCoreApplication::translate("PasscodeDlg", "Cancel"));
    // Cancel reacts on pressed rather than clicked, so the dialog is rejected as soon as the
    // button goes down.
    QObject::connect(btnCancel, SIGNAL(pressed()), dialog, SLOT(reject()));
    QMetaObject::connectSlotsByName(dialog);
}

PasscodeDlg::PasscodeDlg(BackupManifest* backupManifest, QWidget* parent)
    : QDialog(parent), ui(new Ui_PasscodeDlg), movable(std::make_unique<WinMovable>(this)), backup(backupManifest)
{
    ui->setupUi(this);
    setWindowFlags(kFramelessDialogFlags);
    setStyleSheet(loadStyleSheet());
    // OK also reacts on pressed, like Cancel, so a password is tried once per press of the button.
    connect(ui->btnOK, SIGNAL(pressed()), this, SLOT(btnOKPressed()));
}

PasscodeDlg::~PasscodeDlg()
{
    // Only the Ui holder is deleted here; the widgets it points to are children of the dialog and
    // go with it.
    delete ui;
}

void PasscodeDlg::btnOKPressed()
{
    const QString password = ui->txtPasscode->text();
    // An empty password never reaches unlock: the warning shows and the dialog stays open.
    if (password.isEmpty()) {
        showWarningMessage(QCoreApplication::translate("PasscodeDlg", "IDS_PWD_IS_NULL"));
        return;
    }
    // The backup is not owned, so it must outlive this dialog.
    if (backup->unlock(password)) {
        accept();
        return;
    }
    // A wrong password clears the field so the next try starts empty; the dialog stays open for
    // it.
    showWarningMessage(QCoreApplication::translate("PasscodeDlg", "IDS_INVALID_PASSWORD"));
    ui->txtPasscode->clear();
}
