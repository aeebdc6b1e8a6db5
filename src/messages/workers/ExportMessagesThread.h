#pragma once

#include <AbsFormatExport.h>
#include <MsgMessage.h>

#include <QSet>
#include <QStringList>
#include <QThread>

#include <memory>

class ProgressForm;
class RunRecord;

// Exports chosen messages: 0 one text file, 1 one CSV file, 2 one PDF per conversation in a
// folder, 3 one HTML page per conversation in a folder (with "files" and "emoji"), 4 into the
// folder's local message database. Conversations are the chats sharing a chat_identifier: one
// file each, under a free name. Reports to the dialog only, exactly once (nothing after a
// cancel). An error or a cancel removes only what the run created: files are written whole or
// not at all, and folders that existed and files of the user's stay as they were. A PDF or HTML
// run notes what it makes in the folder in a record of its own (RunRecord), so that what a run
// killed on the way made there is removed by the next such export into that folder. The records
// and the dialog belong to the caller, who waits for the thread.
class ExportMessagesThread : public QThread
{
    Q_OBJECT
public:
    ExportMessagesThread(const MsgMessageList& messages, const QString& path, int format, ProgressForm* dialog,
                         QObject* parent = nullptr);
    ~ExportMessagesThread() override;

protected:
    void run() override;

private:
    // begin, exportItem for each message (counting and checking for a cancel), end.
    void feed(AbsFormatExport<_MsgMessage>& exporter, const MsgMessageList& list, int& count);
    void exportToFile();
    void exportPerConversation();
    void exportToDatabase();
    void prepareHtmlFolder(const QString& folder);
    void copyArtFiles(const QString& from, const QString& to, const QStringList& names);
    void copyUsedEmoji(const QSet<QString>& names);
    void makeFolder(const QString& path);
    void noteFile(const QString& path);
    void step(int count);
    void removeCreated();

    MsgMessageList m_messages;
    const QString m_path;
    const int m_format;
    ProgressForm* m_dialog;
    // What this run made in the export's folder, noted once it is made; and the folders it made
    // for that folder, outermost first.
    std::unique_ptr<RunRecord> m_record;
    QStringList m_createdDirs;
    // The emoji folder beside the program and the export's, empty without one; the pictures
    // already copied there.
    QString m_emojiFrom;
    QString m_emojiTo;
    QSet<QString> m_emojiCopied;
};
