#include "FileDialogs.h"

#include <QFileDialog>

namespace {
filedialogs::Handler& testHandler()
{
    static filedialogs::Handler handler;
    return handler;
}

QString ask(const filedialogs::Request& request, QString* selectedFilter)
{
    QString chosenFilter;
    QString path;
    if (testHandler()) {
        path = testHandler()(request, &chosenFilter);
    } else if (request.save) {
        path =
            QFileDialog::getSaveFileName(request.parent, request.caption, request.path, request.filters, &chosenFilter);
    } else {
        path =
            QFileDialog::getOpenFileName(request.parent, request.caption, request.path, request.filters, &chosenFilter);
    }
    if (selectedFilter)
        *selectedFilter = chosenFilter;
    return path;
}
} // namespace

QString filedialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filters, QString* selectedFilter)
{
    return ask({false, parent, caption, dir, filters}, selectedFilter);
}

QString filedialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& path,
                                     const QString& filters, QString* selectedFilter)
{
    return ask({true, parent, caption, path, filters}, selectedFilter);
}

filedialogs::Handler filedialogs::setHandlerForTest(Handler handler)
{
    Handler previous = testHandler();
    testHandler() = std::move(handler);
    return previous;
}
