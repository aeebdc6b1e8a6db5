#pragma once

#include "ContactsPrinter.h"

#include <AbsFormatExport.h>
#include <Contact.h>
#include <PrintedPdfFile.h>

#include <QPrinter>
#include <QString>

#include <memory>

// Contacts as the printed cards in an A4 PDF file. The PDF is written under a temporary name
// beside the target (PrintedPdfFile) and put in its place only by end() after a clean run, when
// painting finished and the file is a whole PDF; otherwise the temporary file goes and an older
// file stays. Throws "create file error. %1" when the file or painting cannot begin and
// "write file error. %1" when the file cannot be finished. Paints in the calling thread (a
// worker's).
class PdfExport : public AbsFormatExport<const pim::_Contact>
{
public:
    explicit PdfExport(const QString& path);
    ~PdfExport() override;

    void begin() override;
    void exportItem(const pim::_Contact& contact) override;
    void end() override;
    void markFailed() override { m_failed = true; }

    // Portrait A4 PDF output to PATH with margins of 20 points: the export's printer set-up.
    static void setUpPrinter(QPrinter& printer, const QString& path);

private:
    PrintedPdfFile m_file;
    QPrinter m_printer;
    std::unique_ptr<PageGeometry> m_page;
    bool m_done = false;
    bool m_failed = false;
};
