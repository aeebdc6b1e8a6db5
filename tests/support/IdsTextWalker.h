#pragma once

#include <QStringList>

class QAbstractItemModel;
class QWidget;

// The visible texts under a widget that start with "IDS_" (an untranslated key): window titles,
// labels, buttons, actions, message box texts, line edits, tool tips, and the display data and
// headers of item views' models. Hidden child widgets are skipped.
QStringList findIdsTexts(QWidget* root);

// The same for every row and column of a model (display role and headers).
QStringList findIdsTexts(const QAbstractItemModel* model);
