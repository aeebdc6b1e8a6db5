#pragma once

#include <BookmarkRecord.h>

#include <QList>
#include <QThread>

class ExportFile;
class ProgressForm;

// Writes a bookmark tree to one HTML bookmark file (UTF-8, CR LF), siblings in bookmarkLessThan
// order. Only a run that ends cleanly commits the file: a write error or a cancel leaves no new
// file and an older one unchanged. Exactly one final report, none after a cancel. The records
// (not owned) and the dialog belong to the caller, who waits for the thread.
class ExportBookmarkThread : public QThread
{
    Q_OBJECT
public:
    ExportBookmarkThread(const QList<_BookmarkRecord*>& records, const QString& path, ProgressForm* dialog,
                         QObject* parent = nullptr);

protected:
    void run() override;

private:
    void writeFolder(ExportFile& file, const _BookmarkRecord& record);

    const QList<_BookmarkRecord*> m_records;
    const QString m_path;
    ProgressForm* m_dialog;
    int m_total = 0;
    int m_written = 0;
};
