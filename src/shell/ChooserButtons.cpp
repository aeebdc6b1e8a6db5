/*
 * Adds a button row to a chooser dialog and returns its Confirm button unconnected.
 */
#include "ChooserButtons.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>

QPushButton* addChooserButtons(QDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    // The leading stretch pushes both buttons to the right end of the row.
    buttons->addStretch();
    // Translated in the shared "QObject" context, so every chooser uses the same texts.
    auto* ok = new QPushButton(QCoreApplication::translate("QObject", "Confirm"), dialog);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* close = new QPushButton(QCoreApplication::translate("QObject", "Cancel"), dialog);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(ok);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    QObject::connect(close, &QPushButton::pressed, dialog, &QDialog::reject);
    return ok;
}
