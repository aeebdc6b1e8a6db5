#pragma once

#include <QFileDialog>

// Qt's own file dialog in which any mix of files and folders can be chosen at once: its views
// take extended selections and its accept button returns the selection as it stands, instead of
// opening a selected folder. Run with exec(); selectedFiles() gives the chosen paths.
class MultiSelFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit MultiSelFileDialog(QWidget* parent = nullptr);

public slots:
    void go();
};
