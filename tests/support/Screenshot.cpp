/*
 * Grabs the widget and writes it as PNG into the build tree's screens folder, made on demand; a
 * null widget gives false.
 */
#include "Screenshot.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = testenv::binaryDir() + QStringLiteral("/screens");
    if (!widget || !QDir().mkpath(folder))
        return false;
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}
