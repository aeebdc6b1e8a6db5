#pragma once

#include <QMessageBox>
#include <QString>

// The frameless message boxes of the whole program, titled with the product name, styled with
// the application style sheet and draggable. All run in the GUI thread and block until the user
// closes the box. Texts are rich text: callers pass simple HTML such as "<br/>"; text that comes
// from data or from an exception goes through plainTextToHtml first (showExceptionMessage does),
// except the device layer's own texts, which are written with markup for these boxes.

// The product name as window title, translated in the context QObject.
QString productTitle();

// Shows a box with the icon and the standard buttons whose bits are set (added in the order
// Yes, No, Ok, Cancel); returns the button that closed it.
QMessageBox::StandardButton showMessageBox(QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons);

// The critical box with the error template around the text, then the error report of the text.
void showErrorMessage(const QString& text);

// The same, but the box shows htmlText while the report carries reportText.
void showErrorMessage(const QString& htmlText, const QString& reportText);

// The critical box with the text itself, then the error report of the text.
void showErrorMessageAndReport(const QString& text);

// The error box with an exception's text, while the report gets the whole raw text. The device
// layer's own texts keep their markup, also at the end of a worker's words; any other text (from
// a file, a database, a device's values) is shown literally, a very long one cut to its first
// 4000 characters.
void showExceptionMessage(const QString& rawText);

void showInfoMessage(const QString& text);
void showWarningMessage(const QString& text);

// True exactly when the user pressed Yes.
bool askYesNo(const QString& text);

// Escapes text for a rich-text box: "<", ">", "&" and quotes become entities, line breaks "<br/>".
QString plainTextToHtml(const QString& text);

// The error template filled with the (already rich) text; the support sentence only when a
// support e-mail is configured.
QString errorTemplate(const QString& htmlText);
