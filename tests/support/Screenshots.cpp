/*
 * Writes a grab of the widget as <name>.png into the build tree's screens folder, making the
 * folder and its parents first.
 */
#include "Screenshots.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QWidget>

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QDir dir(testenv::binaryDir() + QStringLiteral("/screens"));
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    return widget->grab().save(dir.filePath(name + QStringLiteral(".png")), "PNG");
}
