#pragma once

#include <QString>

class QLabel;
class QWidget;

// The caption-value grids of the device information and local database summary pages.
namespace factgrid {

// The page's title: large italic plain text, centred and selectable, cut with "…" to the width
// it gets, the whole text in its tool tip.
QLabel* titleLabel(const QString& text, const QString& objectName, QWidget* parent);
// A translated caption in bold italic, aligned right.
QLabel* captionLabel(const QString& caption, QWidget* parent);
// A value shown as plain text (it may come from a device or a folder name), selectable.
QLabel* valueLabel(const QString& value, const QString& objectName, QWidget* parent);
// A tool tip that shows TEXT as it is: TEXT itself, or escaped when Qt would take it for rich text.
QString plainToolTip(const QString& text);
// A link to a folder: its name, spaces kept, over a percent-encoded file URL; the path as tool tip.
QLabel* folderLink(const QString& path, const QString& objectName, int maxWidth, QWidget* parent);
// The local path a folder link's href stands for.
QString linkedPath(const QString& link);

} // namespace factgrid
