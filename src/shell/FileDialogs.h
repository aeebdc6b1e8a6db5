#pragma once

#include <QString>
#include <functional>

class QWidget;

// The one way the pages ask for a file: the standard open and save dialogs, behind a seam that
// tests replace so no real dialog opens. GUI thread only.
namespace filedialogs {

// What a dialog was asked for and, when a filter list was given, the filter left selected.
struct Request
{
    bool save = false;
    QWidget* parent = nullptr;
    QString caption;
    QString path;    // start folder or proposed file
    QString filters; // joined by ";;"
};
// Returns the chosen path (empty when cancelled) and sets *selectedFilter.
using Handler = std::function<QString(const Request& request, QString* selectedFilter)>;

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filters,
                        QString* selectedFilter = nullptr);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filters,
                        QString* selectedFilter = nullptr);

// Tests: answers every dialog until restored with an empty handler; returns the previous one.
Handler setHandlerForTest(Handler handler);

} // namespace filedialogs
