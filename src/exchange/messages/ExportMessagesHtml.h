#pragma once

#include <AbsFormatExport.h>
#include <DataFolders.h>
#include <MsgMessage.h>

#include <ExportFile.h>
#include <QDir>
#include <QSet>
#include <QStringList>

#include <functional>

// One conversation as an XHTML page of chat bubbles in an export folder, linking
// "files/style.css" and copying each message's attachment files, thumbnails and card pictures
// into "files" under free names. The page is written through QSaveFile and appears only at end().
// Throws std::runtime_error on create and write errors and on a failed copy of an existing file.
// The hook of setMadeHook() is told each file the exporter made (a copy once it has its name, the
// page once ended), so that the driver can note it and remove exactly that when the run fails
// later; it may throw to fail the export. The emoji pictures are the driver's to copy: usedEmoji()
// names those the page shows. The pages of one export share "files": they share the
// FreeFileNames that finds the copies' names too (NAMES, the caller's; without one the exporter
// keeps its own). Copies get names that fit the file system's limit, numbered ones too.
class ExportMessagesHtml : public AbsFormatExport<_MsgMessage>
{
public:
    ExportMessagesHtml(const QDir& exportDir, const QString& fileName, FreeFileNames* names = nullptr);
    ~ExportMessagesHtml() override;
    Q_DISABLE_COPY(ExportMessagesHtml)

    void begin() override;
    void exportItem(const _MsgMessage& message) override;
    void end() override;

    // Copies a file into "files" under a free name and returns that name.
    QString copyToFiles(const QString& path);
    void setMadeHook(std::function<void(const QString& path)> made) { m_made = std::move(made); }
    // The file names below "emoji" ("1F604.png") that the page's markup refers to.
    const QSet<QString>& usedEmoji() const { return m_emoji; }

private:
    void noteEmoji(const QString& html);

    int lastDateShown = 0;
    QDir exportDir;
    QDir filesDir;
    ExportFile m_page;
    FreeFileNames m_ownNames;
    FreeFileNames* m_names;
    std::function<void(const QString& path)> m_made;
    QSet<QString> m_emoji;
};
