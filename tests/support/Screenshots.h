#pragma once

#include <QString>

class QWidget;

// Writes build/screens/<name>.png of the widget as it is shown; false when it cannot be written.
bool saveScreenshot(QWidget* widget, const QString& name);
