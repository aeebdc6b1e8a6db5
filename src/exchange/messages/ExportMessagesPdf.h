#pragma once

#include "MessagePainter.h"

#include <AbsFormatExport.h>
#include <MsgMessage.h>
#include <PrintedPdfFile.h>

#include <QPrinter>
#include <memory>

// One conversation as a PDF of chat bubbles (A4, 20 pt margins). Painted into a temporary file
// beside the target (PrintedPdfFile), put in the target's place by end() only when it is a whole
// PDF; an exporter destroyed before that removes the temporary file. begin() throws
// "create file error. %1" when the file or painting cannot start, end() "write file error. %1"
// with the system's reason when the file cannot be completed. Any one thread.
class ExportMessagesPdf : public AbsFormatExport<_MsgMessage>
{
public:
    explicit ExportMessagesPdf(const QString& path);
    ~ExportMessagesPdf() override;
    Q_DISABLE_COPY(ExportMessagesPdf)

    void begin() override;
    void exportItem(const _MsgMessage& message) override;
    void end() override;

    // The painting state, for tests that probe where bubbles went.
    const _MsgPaintContext& context() const { return *m_ctx; }

private:
    PrintedPdfFile m_file;
    QString m_openError;
    QPrinter m_printer;
    std::unique_ptr<_MsgPaintContext> m_ctx;
    bool m_begun = false;
};
