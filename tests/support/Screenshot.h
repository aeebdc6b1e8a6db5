#pragma once

#include <QString>

class QWidget;

// Saves WIDGET as <build>/screens/<name>.png, the page's screenshot; false when it cannot.
bool saveScreenshot(QWidget* widget, const QString& name);
