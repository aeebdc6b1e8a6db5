#include "MMSPrinter.h"

#include "MessagePainter.h"

#include <FileModes.h>
#include <MsgHelpers.h>

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopeGuard>

#include <sys/stat.h>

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
    // A PDF file the printer makes is the user's: the program's own umask would keep it private.
    const QString file = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
    const bool made = !file.isEmpty() && !QFileInfo::exists(file);
    const auto userMode = qScopeGuard([&file, made] {
        if (made && QFileInfo::exists(file))
            (void)::chmod(QFile::encodeName(file).constData(), filemodes::newFileMode(file));
    });
    // The preview is painted in the GUI thread: it shows a bounded part of a long text (so does its
    // print), the PDF export the whole text.
    _MsgPaintContext ctx;
    ctx.extent = TextExtent::Shown;
    if (!beginMessagePage(ctx, printer))
        return;
    for (const _MsgMessage* m : messages)
        paintMessage(ctx, *m);
}
