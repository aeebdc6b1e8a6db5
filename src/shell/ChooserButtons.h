#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

// The Confirm and Cancel row of the choosers, right-aligned at the end of LAYOUT: "btnOK" and
// "btnClose", whose pressed() rejects the dialog. The caller connects btnOK's pressed().
QPushButton* addChooserButtons(QDialog* dialog, QBoxLayout* layout);
