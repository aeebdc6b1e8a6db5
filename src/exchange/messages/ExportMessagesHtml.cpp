/*
 * Writes one conversation page. begin() opens the page and writes the XHTML head. Each
 * exportItem() copies the message's attachment files into "files", then builds the message block
 * with hooks that point at those copies and appends it. end() closes the markup, commits, and
 * reports the page to the made hook. copyToFiles() takes a free, fitting name from the shared
 * FreeFileNames, copies with deferred sync, and reports each copy before it returns the bare name.
 * noteEmoji() gathers from each block the emoji picture names for usedEmoji().
 */
#include "ExportMessagesHtml.h"

#include "MessageHtml.h"

#include <DataFolders.h>
#include <ExportFileNames.h>
#include <MsgAttachment.h>
#include <MsgHelpers.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <stdexcept>

namespace {

QString filesLink(const QString& name)
{
    // Percent-encoded, so "#", "%", "?" and blanks in a name still reach the file.
    return QStringLiteral("files/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

} // namespace

ExportMessagesHtml::ExportMessagesHtml(const QDir& dir, const QString& fileName, FreeFileNames* names)
    : exportDir(dir), filesDir(dir.filePath(QStringLiteral("files"))), m_page(dir.filePath(fileName)),
      m_names(names ? names : &m_ownNames)
{
    // A folder that cannot be made fails the first copy into it.
    QString reason;
    (void)makeFolderPath(filesDir.absolutePath(), &reason);
}

ExportMessagesHtml::~ExportMessagesHtml() = default;

void ExportMessagesHtml::begin()
{
    m_page.open();
    const QString title = htmlEscapeMessage(QCoreApplication::translate("QObject", "Dorvanquill Handset Courier"));
    const QString head =
        QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
                       "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                       "<title>%1</title>\r\n"
                       "<link href=\"files/style.css\" type=\"text/css\" rel=\"stylesheet\"/></head><body>\r\n")
            .arg(title);
    m_page.write(head.toUtf8());
}

void ExportMessagesHtml::exportItem(const _MsgMessage& message)
{
    // Every attachment file that exists is copied, whatever its type shows.
    QHash<QString, QString> links;
    // Keyed by local path, so an attachment listed twice is copied once. A path with no copy gets
    // the link "#" from the hook.
    for (const _MsgAttachment* a : sortMessageIds(&message)) {
        if (!a->localPath.isEmpty() && QFileInfo(a->localPath).isFile() && !links.contains(a->localPath))
            links.insert(a->localPath, filesLink(copyToFiles(a->localPath)));
    }
    MessageLinkHooks hooks;
    hooks.link = [&links](const QString& localPath) { return links.value(localPath, QStringLiteral("#")); };
    // Thumbnails and card pictures are copied each time the hook is asked. A missing picture falls
    // back to files/empty_photo.jpg.
    hooks.picture = [this](const QString& picture) {
        if (picture.isEmpty() || !QFileInfo(picture).isFile())
            return QStringLiteral("files/empty_photo.jpg");
        return filesLink(copyToFiles(picture));
    };
    // lastDateShown lives across items, so a date line is written only when a message comes more
    // than a minute after the last one shown.
    const QString block = messageBlockHtml(message, hooks, lastDateShown);
    noteEmoji(block);
    m_page.write(block.toUtf8() + "\r\n");
}

void ExportMessagesHtml::noteEmoji(const QString& html)
{
    // emojiImageHtml's markup. A message's own text cannot forge it: its "<" is escaped.
    static const QString prefix = QStringLiteral("<img src=\"emoji/");
    // Each search resumes at the closing quote of the last match, and an unclosed src ends the
    // scan. Example: a block holding <img src="emoji/1F604.png" /> adds "1F604.png".
    for (qsizetype at = html.indexOf(prefix); at >= 0; at = html.indexOf(prefix, at)) {
        at += prefix.size();
        const qsizetype end = html.indexOf(QLatin1Char('"'), at);
        if (end < 0)
            break;
        m_emoji.insert(html.mid(at, end - at));
        at = end;
    }
}

void ExportMessagesHtml::end()
{
    m_page.write(QByteArrayLiteral("</body></html>"));
    m_page.commit();
    if (m_made)
        m_made(m_page.path());
}

QString ExportMessagesHtml::copyToFiles(const QString& path)
{
    const QString target = takeFittingFileName(*m_names, filesDir.filePath(QFileInfo(path).fileName()));
    try {
        copyWholeFile(path, target, CopySync::Deferred);
    } catch (const std::exception& e) {
        // A failed copy becomes a write error that names the source file and the copy's own
        // reason.
        throwWriteFileError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(e.what())));
    }
    if (m_made)
        m_made(target);
    return QFileInfo(target).fileName();
}
