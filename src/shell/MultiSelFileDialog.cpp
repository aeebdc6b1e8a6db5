/*
 * A file dialog that lets the user select several entries at once and closes on the OK button with
 * whatever is selected, without the dialog's own accept handling.
 */
#include "MultiSelFileDialog.h"

#include <QDialogButtonBox>
#include <QListView>
#include <QTreeView>

MultiSelFileDialog::MultiSelFileDialog(QWidget* parent)
    : QFileDialog(parent)
{
    // Only the widget-based dialog has the list view, tree view and button box looked up below.
    setOption(QFileDialog::DontUseNativeDialog);
    if (auto* list = findChild<QListView*>(QStringLiteral("listView")))
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto* tree = findChild<QTreeView*>())
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        // The dialog's own accept connection goes first; otherwise it would still run beside go.
        disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
        connect(buttons, &QDialogButtonBox::accepted, this, &MultiSelFileDialog::go);
    }
}

// QFileDialog::accept would step into a selected folder instead of returning it.
void MultiSelFileDialog::go()
{
    QDialog::accept();
}
