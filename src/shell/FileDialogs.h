#pragma once

#include <QString>

#include <functional>

class QWidget;

// The one way the program asks the user for a file or folder, so that tests can answer in place
// of the desktop's dialogs (as they do the backup chooser's folder chooser). GUI thread.
namespace filedialogs {

enum class Kind { Save, Open, Folder };

struct Request
{
    Kind kind = Kind::Open;
    QWidget* parent = nullptr;
    QString caption;
    QString dir;            // proposed folder or file
    QString filter;         // ";;"-separated name filters; empty for none
    QString selectedFilter; // in: the proposed filter; out: the one chosen (save and open)
};

// Answers a request with the chosen path, or empty when the user cancelled.
using Chooser = std::function<QString(Request& request)>;

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter = QString(),
                        QString* selectedFilter = nullptr);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter = QString(),
                        QString* selectedFilter = nullptr);
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);

// Replaces the desktop's dialogs; an empty function restores them. Returns the previous one.
Chooser setChooser(Chooser chooser);

} // namespace filedialogs
