/*
 * Routes every file and folder question through one chooser. Each public function packs its
 * arguments into a Request, and ask hands that request to the installed chooser or, when none is
 * set, to QFileDialog. The chosen filter is copied back to the caller only when a path came back.
 * setChooser swaps the function kept in a function-local static.
 */
#include "FileDialogs.h"

#include <QFileDialog>

namespace {

QString desktopChooser(filedialogs::Request& r)
{
    switch (r.kind) {
    case filedialogs::Kind::Save:
        return QFileDialog::getSaveFileName(r.parent, r.caption, r.dir, r.filter, &r.selectedFilter);
    case filedialogs::Kind::Open:
        return QFileDialog::getOpenFileName(r.parent, r.caption, r.dir, r.filter, &r.selectedFilter);
    case filedialogs::Kind::Folder:
        // Folder requests take no filter, so selectedFilter stays as it was given.
        return QFileDialog::getExistingDirectory(r.parent, r.caption, r.dir);
    }
    // Reached only for a value outside the enum's three kinds.
    return QString();
}

filedialogs::Chooser& chooser()
{
    // Empty until setChooser installs one.
    static filedialogs::Chooser c;
    return c;
}

QString ask(filedialogs::Request& r)
{
    // An empty std::function tests false, so the desktop dialogs answer.
    return chooser() ? chooser()(r) : desktopChooser(r);
}

} // namespace

QString filedialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                     QString* selectedFilter)
{
    // The caller's current filter is the proposed one; it is empty when no pointer is given.
    Request r{Kind::Save, parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString()};
    const QString path = ask(r);
    // A cancelled dialog returns an empty path and leaves the caller's filter untouched.
    if (selectedFilter && !path.isEmpty())
        *selectedFilter = r.selectedFilter;
    return path;
}

QString filedialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                     QString* selectedFilter)
{
    Request r{Kind::Open, parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString()};
    const QString path = ask(r);
    if (selectedFilter && !path.isEmpty())
        *selectedFilter = r.selectedFilter;
    return path;
}

QString filedialogs::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    Request r{Kind::Folder, parent, caption, dir, QString(), QString()};
    return ask(r);
}

filedialogs::Chooser filedialogs::setChooser(Chooser c)
{
    // Taken before the assignment, so a test can restore the earlier chooser by passing the result
    // back.
    Chooser previous = chooser();
    chooser() = std::move(c);
    return previous;
}
