#pragma once

#include <QString>

class QWidget;

// Saves a picture of the widget as <build>/screens/<name>.png (the folder made when missing);
// false when it cannot be written.
bool saveScreenshot(QWidget* widget, const QString& name);
