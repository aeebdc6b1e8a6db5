#include "MMSPrinter.h"

#include "MessagePainter.h"

#include <MsgHelpers.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

MMSPrinter::MMSPrinter(QObject* parent) : QObject(parent) {}

void MMSPrinter::print(const MsgMessageList& list)
{
    messages = list;
    sortMessages(messages);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::NativeFormat);
    if (!printer.isValid())
        printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setModal(true);
    dialog.setWindowTitle(tr("IDS_PRINT_MMS"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &MMSPrinter::onPaintRequested);
    dialog.exec();
}

void MMSPrinter::onPaintRequested(QPrinter* printer)
{
    // The preview is painted in the GUI thread: it shows a bounded part of a long text (so does its
    // print), the PDF export the whole text.
    _MsgPaintContext ctx;
    ctx.extent = TextExtent::Shown;
    if (!beginMessagePage(ctx, printer))
        return;
    for (const _MsgMessage* m : messages)
        paintMessage(ctx, *m);
}
