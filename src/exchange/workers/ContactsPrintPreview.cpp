#include "ContactsPrintPreview.h"

#include <ContactsPrinter.h>

#include <QCoreApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>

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
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &painter, &ContactsPrinter::onPaintRequested);
    dialog.exec();
}
