#pragma once

#include <Contact.h>

#include <QList>

class QWidget;

// The print preview of contact cards (GUI thread): a printer for A4 portrait with margins of 20
// points (PDF output when no printer is installed) and a modal 900 by 700 preview dialog titled
// "Print Contacts" whose pages ContactsPrinter paints. A print to a PDF file replaces the chosen
// file only with a whole PDF; a failure shows the error box and leaves that file as it was.
// Returns when the user closes the dialog.
class ContactsPrintPreview
{
public:
    static void print(const QList<pim::_Contact>& contacts);
};
