#include "ExportMessagesThread.h"

#include <DataFolders.h>
#include <ExportMessagesCsv.h>
#include <ExportMessagesDb.h>
#include <ExportMessagesHtml.h>
#include <ExportMessagesPdf.h>
#include <ExportMessagesTxt.h>
#include <MessageArt.h>
#include <MsgChat.h>
#include <MsgHelpers.h>
#include <ProgressForm.h>
#include <RunRecord.h>
#include <WholeFile.h>
#include <WorkerRun.h>

#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

enum Format { Text = 0, Csv = 1, Pdf = 2, Html = 3, Database = 4 };

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toUtf8().toStdString());
}

// A conversation: the chats of one chat_identifier (no chat at all is one more).
struct Conversation
{
    const _MsgChat* chat = nullptr; // that of the first message, naming the file
    MsgMessageList messages;
    int last = 0;
    QString identifier;
};

QList<Conversation> conversationsOf(const MsgMessageList& messages)
{
    QMap<QString, Conversation> byId;
    Conversation noChat;
    for (_MsgMessage* m : messages) {
        Conversation& c = m->msgChat ? byId[m->msgChat->chat_identifier] : noChat;
        if (m->msgChat) {
            c.identifier = m->msgChat->chat_identifier;
            c.last = std::max(c.last, m->msgChat->_last);
        }
        c.messages.append(m);
    }
    QList<Conversation> list = byId.values();
    if (!noChat.messages.isEmpty())
        list.prepend(noChat);
    // Oldest conversation first; the identifier breaks ties, so the order is strict and stable.
    std::stable_sort(list.begin(), list.end(), [](const Conversation& a, const Conversation& b) {
        return a.last != b.last ? a.last < b.last : a.identifier < b.identifier;
    });
    for (Conversation& c : list) {
        sortMessages(c.messages);
        c.chat = c.messages.first()->msgChat;
    }
    return list;
}

QString conversationBaseName(const _MsgChat* chat)
{
    QString base;
    if (chat)
        base = sanitizeFileName(chat->isGroup() ? chat->chat_identifier : chatDisplayName(chat, true));
    // Keeps room for "(n)" and the extension within a file system's name limit.
    base.truncate(120);
    base = base.trimmed();
    return base.isEmpty() ? QStringLiteral("unknown-chat") : base;
}

} // namespace

ExportMessagesThread::ExportMessagesThread(const MsgMessageList& messages, const QString& path, int format,
                                           ProgressForm* dialog, QObject* parent)
    : QThread(parent), m_messages(messages), m_path(path), m_format(format), m_dialog(dialog)
{
}

ExportMessagesThread::~ExportMessagesThread() = default;

void ExportMessagesThread::run()
{
    m_record.reset();
    m_createdDirs.clear();
    guardWorkerRun(m_dialog, [this] {
        ProgressForm::postProgress(m_dialog, tr("IDS_EXPORTING_MESSAGES_TO_FILE"), -1, QString());
        if (m_format < Text || m_format > Database)
            fail(QStringLiteral("not support export format."));
        // Nothing chosen, nothing written.
        if (m_messages.isEmpty()) {
            ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_MMS").arg(0));
            return;
        }
        try {
            switch (m_format) {
            case Text:
            case Csv:
                exportToFile();
                break;
            case Pdf:
            case Html:
                exportPerConversation();
                break;
            case Database:
                exportToDatabase();
                break;
            }
        } catch (...) {
            removeCreated();
            throw;
        }
        ProgressForm::postSucceed(m_dialog, tr("IDS_SUC_EXPORT_%1_MMS").arg(m_messages.size()));
    });
}

void ExportMessagesThread::step(int count)
{
    throwIfCanceled(m_dialog);
    const int total = int(m_messages.size());
    ProgressForm::postProgress(m_dialog, QString(), int(qint64(count) * 100 / total),
                               tr("Messages: %1/%2").arg(count).arg(total));
}

void ExportMessagesThread::feed(AbsFormatExport<_MsgMessage>& exporter, const MsgMessageList& list, int& count)
{
    exporter.begin();
    for (const _MsgMessage* m : list) {
        step(++count);
        exporter.exportItem(*m);
    }
    // A cancel that came with the last item still leaves nothing.
    throwIfCanceled(m_dialog);
    exporter.end();
}

void ExportMessagesThread::exportToFile()
{
    sortMessages(m_messages);
    // Written whole at end(): destroyed before, the exporter leaves an earlier file as it was.
    std::unique_ptr<AbsFormatExport<_MsgMessage>> exporter;
    if (m_format == Text)
        exporter = std::make_unique<ExportMessagesTxt>(m_path);
    else
        exporter = std::make_unique<ExportMessagesCsv>(m_path);
    int count = 0;
    feed(*exporter, m_messages, count);
}

void ExportMessagesThread::exportToDatabase()
{
    sortMessages(m_messages);
    // Its own undo: destroyed without end(), it keeps no row and no copied file.
    ExportMessagesDb exporter{QDir(m_path), QString()};
    int count = 0;
    feed(exporter, m_messages, count);
}

void ExportMessagesThread::exportPerConversation()
{
    makeFolder(m_path);
    const QDir folder(m_path);
    // What an export killed in this folder left goes first; this run notes what it makes.
    RunRecord::removeAbandoned(m_path, QStringLiteral("export"));
    for (const char* sub : {"files", "emoji"})
        removeAbandonedTemporaries(folder.filePath(QLatin1String(sub)));
    m_record = std::make_unique<RunRecord>(m_path, QStringLiteral("export"));
    if (!m_record->error().isEmpty())
        fail(QStringLiteral("create file error. %1").arg(m_record->error()));
    if (m_format == Html)
        prepareHtmlFolder(m_path);
    const QString ext = m_format == Pdf ? QStringLiteral(".pdf") : QStringLiteral(".html");
    int count = 0;
    // One run's names: pages of conversations with one name, and copies in "files".
    FreeFileNames names;
    for (const Conversation& c : conversationsOf(m_messages)) {
        const QString target = names.take(folder.filePath(conversationBaseName(c.chat) + ext));
        // Pages and copies are written under temporary names (removed by the next run when this
        // one is killed) and noted once they have their own.
        if (m_format == Pdf) {
            // Painted under a temporary name, which its destructor removes unless end() renamed it.
            ExportMessagesPdf exporter(target);
            feed(exporter, c.messages, count);
            noteFile(target);
            continue;
        }
        ExportMessagesHtml exporter(folder, QFileInfo(target).fileName(), &names);
        exporter.setMadeHook([this](const QString& made) { noteFile(made); });
        feed(exporter, c.messages, count);
        copyUsedEmoji(exporter.usedEmoji());
    }
    m_record->keep();
}

void ExportMessagesThread::prepareHtmlFolder(const QString& folder)
{
    const QDir dir(folder);
    makeFolder(dir.filePath(QStringLiteral("files")));
    const QDir art = messageArtDir();
    if (art.exists(QStringLiteral("bubble"))) {
        const QString bubble = art.filePath(QStringLiteral("bubble"));
        copyArtFiles(bubble, dir.filePath(QStringLiteral("files")), QDir(bubble).entryList(QDir::Files | QDir::Hidden));
    }
    m_emojiFrom.clear();
    m_emojiTo.clear();
    m_emojiCopied.clear();
    if (art.exists(QStringLiteral("emoji"))) {
        m_emojiFrom = art.filePath(QStringLiteral("emoji"));
        m_emojiTo = dir.filePath(QStringLiteral("emoji"));
        makeFolder(m_emojiTo);
        // The licences go with every export; of the 1,400 pictures only those the pages show
        // (copyUsedEmoji).
        QStringList licences = QDir(m_emojiFrom).entryList(QDir::Files | QDir::Hidden);
        licences.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".png")); });
        copyArtFiles(m_emojiFrom, m_emojiTo, licences);
    }
}

void ExportMessagesThread::copyUsedEmoji(const QSet<QString>& names)
{
    if (m_emojiTo.isEmpty())
        return;
    QStringList wanted;
    for (const QString& name : names) {
        // A code without a picture shows as a missing image, as it would with the whole folder.
        if (!m_emojiCopied.contains(name) && QFileInfo(QDir(m_emojiFrom).filePath(name)).isFile())
            wanted.append(name);
        m_emojiCopied.insert(name);
    }
    wanted.sort();
    copyArtFiles(m_emojiFrom, m_emojiTo, wanted);
}

void ExportMessagesThread::copyArtFiles(const QString& from, const QString& to, const QStringList& names)
{
    const QDir source(from);
    const QDir target(to);
    for (const QString& name : names) {
        throwIfCanceled(m_dialog);
        const QString destination = target.filePath(name);
        // A file already there (an earlier export's, a user's) is kept as it is.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
            continue;
        try {
            copyWholeFile(source.filePath(name), destination, CopySync::Deferred);
        } catch (const std::exception& e) {
            fail(QStringLiteral("write file error. %1").arg(QString::fromUtf8(e.what())));
        }
        noteFile(destination);
    }
}

void ExportMessagesThread::makeFolder(const QString& path)
{
    // Inside the export's folder, the folders made are noted once made, outermost first (those
    // made before a failure too); the export's folder itself, made before its record, is kept
    // with the folders made before, so that a failed run removes just those.
    QString reason;
    QStringList made;
    const bool ok = makeFolderPath(path, &reason, &made);
    if (!m_record) {
        m_createdDirs += made;
    } else {
        bool noted = true;
        for (const QString& folder : std::as_const(made))
            noted = m_record->noteFolder(folder) && noted;
        if (!noted)
            fail(QStringLiteral("create file error. %1").arg(m_record->error()));
    }
    if (!ok)
        fail(QStringLiteral("create file error. %1: %2").arg(path, reason));
}

void ExportMessagesThread::noteFile(const QString& path)
{
    if (!m_record->noteFile(path))
        fail(QStringLiteral("write file error. %1").arg(m_record->error()));
}

void ExportMessagesThread::removeCreated()
{
    if (m_record)
        m_record->undo();
    m_record.reset();
    // rmdir only removes an empty folder: anything put there meanwhile stays.
    for (auto it = m_createdDirs.crbegin(); it != m_createdDirs.crend(); ++it)
        QDir().rmdir(*it);
    m_createdDirs.clear();
}
