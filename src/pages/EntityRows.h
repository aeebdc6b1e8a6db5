#pragma once

#include <QMap>
#include <QString>
#include <initializer_list>

class QComboBox;
class QObject;
class QToolButton;
class QWidget;

// The identity of the data row behind one row of an entity editor: its store id (0 for a row
// added in the editor) and its source id.
struct _EntityKey
{
    qint64 id = 0;
    QString srcId;
};

// The pieces every entity editor builds its rows from. GUI thread only.
namespace entityrows {
// An editable label combo of the map's texts (code in Qt::UserRole). A custom text shows
// instead of the item text and makes code 0 current; customSetsCode false keeps the code (the
// messaging service combo).
QComboBox* labelCombo(QWidget* parent, const QMap<int, QString>& labels, int code, const QString& custom, int width,
                      bool customSetsCode = true);
// Reads a label combo back: an item's exact text gives its code and no custom text; any other
// text gives code 0 and that text, trimmed.
void readLabel(const QComboBox* combo, int* code, QString* custom);
// The 16-pixel tool button with the icon, its pressed() signal going to the receiver's slot.
QToolButton* iconButton(QWidget* parent, const char* icon, QObject* receiver, const char* slot);
// Hides a removed row's widgets and deletes them later: the remove button is still inside its
// own signal.
void discard(std::initializer_list<QWidget*> widgets);
} // namespace entityrows
