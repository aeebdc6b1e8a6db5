#pragma once

#include "ContactsPrinter.h"

#include <AbsFormatExport.h>
#include <Contact.h>

#include <QPrinter>
#include <QString>

#include <memory>

// Contacts as the printed cards in an A4 PDF file. The PDF is written under a temporary name
// beside the target and renamed over it only by end() after a clean run, when painting finished
// and the file is not empty; otherwise the temporary file goes and an older file stays. Throws
// "create file error. %1" when painting cannot begin and "write file error. %1" when the file
// cannot be finished. Paints in the calling thread (a worker's).
class PdfExport : public AbsFormatExport<const pim::_Contact>
{
public:
    explicit PdfExport(const QString& path);
    ~PdfExport() override;

    void begin() override;
    void exportItem(const pim::_Contact& contact) override;
    void end() override;

    // Portrait A4 PDF output to PATH with margins of 20 points: the export's printer set-up.
    static void setUpPrinter(QPrinter& printer, const QString& path);

private:
    void dropTemporary();

    QString m_path;
    QString m_temporary;
    QPrinter m_printer;
    std::unique_ptr<PageGeometry> m_page;
    bool m_done = false;
    bool m_failed = false;
};
