#include "ContactsPrintPreview.h"

#include <ContactsPrinter.h>
#include <MessageBoxes.h>
#include <PrintedPdfFile.h>

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <stdexcept>

namespace {

// The preview paints through its own engine; only the print to a PDF file writes the file.
bool printsToPdfFile(QPrinter* printer)
{
    return printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty() &&
           printer->paintEngine() && printer->paintEngine()->type() == QPaintEngine::Pdf;
}

// Paints into a temporary file that replaces the chosen one only when it is a whole PDF; a
// failure is said in an error box and leaves an older file of that name as it was.
void printWholePdf(ContactsPrinter& painter, QPrinter* printer)
{
    const QString target = printer->outputFileName();
    try {
        PrintedPdfFile file(target);
        printer->setOutputFileName(file.open());
        painter.onPaintRequested(printer);
        printer->setOutputFileName(target);
        file.commit();
    } catch (const std::exception& e) {
        printer->setOutputFileName(target);
        showExceptionMessage(QString::fromUtf8(e.what()));
    }
}

} // namespace

void ContactsPrintPreview::print(const QList<pim::_Contact>& contacts)
{
    ContactsPrinter painter;
    painter.setContacts(contacts);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::NativeFormat);
    if (!printer.isValid())
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);

    QPrintPreviewDialog dialog(&printer);
    dialog.setObjectName(QStringLiteral("contactsPrintPreview"));
    dialog.setFixedSize(900, 700);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setModal(true);
    dialog.setWindowTitle(QCoreApplication::translate("ContactsPrinter", "IDS_PRINT_CONTACTS"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &painter, [&painter](QPrinter* target) {
        if (printsToPdfFile(target))
            printWholePdf(painter, target);
        else
            painter.onPaintRequested(target);
    });
    dialog.exec();
}
