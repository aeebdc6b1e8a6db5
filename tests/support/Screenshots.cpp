#include "Screenshots.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QWidget>

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = testenv::binaryDir() + QStringLiteral("/screens");
    return QDir().mkpath(dir) && widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
