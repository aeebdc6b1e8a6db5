#pragma once

#include <WholeFile.h>

#include <QString>

// The file a printer writes one PDF export into. The printer fills a temporary file beside the
// target by name and says nothing when the disk fills up under it, so the file takes the
// target's name only when it is a whole PDF: a "%PDF-" head, a trailing "%%EOF", and the
// cross-reference table where "startxref" says it is. Otherwise, and when destroyed before
// commit(), the temporary file goes and an older file of the target's name stays as it was.
// Used from one thread.
class PrintedPdfFile
{
public:
    explicit PrintedPdfFile(const QString& target);

    // Claims the temporary file and returns its path, for the printer's output file name.
    // Throws "create file error. %1" with the system's reason.
    QString open();
    // After the printer has finished: puts a whole PDF in place. Throws "write file error. %1"
    // with the system's reason (or what is wrong with the file) and leaves no file otherwise.
    void commit();
    void discard() { m_out.cancel(); }
    // Why the printer failed, when it says no more than that it did: the file system's reason
    // while the file is still open, else OTHERWISE.
    QString failure(const QString& otherwise);

    // What keeps the PDF at PATH from being whole; empty when it is.
    static QString damage(const QString& path);

private:
    WholeFileWriter m_out;
};
