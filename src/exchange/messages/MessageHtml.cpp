/*
 * Builds the XHTML of one message. messageBlockHtml() emits a date line when one is due, a text
 * bubble, and one bubble per attachment chosen by MIME type. All text passes through
 * escapeMarkup(), which first makes it XML-legal with xmlSafeText() and then escapes markup in one
 * pass. htmlEscapeMessage() adds line breaks and emoji pictures on top. Links and picture sources
 * come from the caller's MessageLinkHooks.
 */
#include "MessageHtml.h"

#include "VCardImage.h"

#include <Emoji.h>
#include <MsgAttachment.h>
#include <MsgChat.h>
#include <MsgHandle.h>
#include <MsgHelpers.h>
#include <RegularFile.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// 1 << 20 bytes, the bound readTextAttachment passes to RegularFile::readAll.
constexpr qint64 kTextAttachmentLimit = 1 << 20;
// Added to a message's date to give the Unix seconds that messageDateLine() takes.
constexpr int kAppleEpoch = 978307200;

// LABEL is a fixed ASCII marker and goes in unescaped; only the target is escaped.
QString linkHtml(const QString& target, const char* label)
{
    return QStringLiteral("<a href=\"") + htmlEscapeAttribute(target) + QStringLiteral("\">") + QLatin1String(label) +
           QStringLiteral("</a>");
}

} // namespace

bool isVCardMime(const QString& mime)
{
    return mime.compare(QLatin1String("text/x-vCard"), Qt::CaseInsensitive) == 0 ||
           mime.compare(QLatin1String("text/vcard"), Qt::CaseInsensitive) == 0;
}

// Returns a copy of the same length with each character XML forbids replaced by U+FFFD. These are
// controls below 0x20 other than tab, LF and CR, plus U+FFFE, U+FFFF and lone surrogates. A valid
// surrogate pair is stepped over whole. Example: "a", U+0001, "b" becomes "a", U+FFFD, "b".
QString xmlSafeText(const QString& text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = out.at(i).unicode();
        bool bad = false;
        if (u < 0x20)
            bad = u != 0x09 && u != 0x0A && u != 0x0D;
        else if (u == 0xFFFE || u == 0xFFFF)
            bad = true;
        else if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(out.at(i + 1).unicode()))
                ++i;
            else
                bad = true;
        } else if (QChar::isLowSurrogate(u))
            bad = true;
        if (bad)
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

namespace {

// Forbidden characters go first (a lone surrogate becomes U+FFFD, pairs stay for the emoji); then
// "&", "<", ">" and, with lineBreaks, each "\r\n" or "\n" as "<br/>". One pass: QString::replace
// moves the rest of the text once per thousand matches, minutes for a text of a few hundred MB.
QString escapeMarkup(const QString& text, bool lineBreaks = false)
{
    const QString safe = xmlSafeText(text);
    QString out;
    // copiedTo marks the first character not yet appended. out stays empty until the first entity,
    // so a text with nothing to escape is returned without a second copy.
    qsizetype copiedTo = 0;
    const qsizetype n = safe.size();
    for (qsizetype i = 0; i < n; ++i) {
        QLatin1String entity;
        qsizetype skip = 1;
        switch (safe.at(i).unicode()) {
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'\r':
            // A lone CR stays as it is. Only CR LF becomes one <br/>, which consumes both
            // characters (skip = 2).
            if (!lineBreaks || i + 1 >= n || safe.at(i + 1) != u'\n')
                continue;
            entity = QLatin1String("<br/>");
            skip = 2;
            break;
        case u'\n':
            if (!lineBreaks)
                continue;
            entity = QLatin1String("<br/>");
            break;
        default:
            continue;
        }
        if (out.isEmpty())
            out.reserve(n + n / 8 + 16);
        out.append(QStringView(safe).mid(copiedTo, i - copiedTo));
        out.append(entity);
        // Example: for "a&b" at i = 1, "a" and "&amp;" are appended and copiedTo becomes 2, so the
        // tail "b" is added after the loop.
        i += skip - 1;
        copiedTo = i + 1;
    }
    if (copiedTo == 0)
        return safe;
    out.append(QStringView(safe).mid(copiedTo));
    return out;
}

} // namespace

QString htmlEscapeMessage(const QString& text)
{
    // The picture markup comes last, so nothing escapes it again.
    return replaceEmoji(escapeMarkup(text, true), emojiImageHtml);
}

QString htmlEscapeAttribute(const QString& text)
{
    // Quotes are escaped after the other entities, so the "&" of "&quot;" is not escaped again.
    // Line breaks are not turned into <br/> here.
    return escapeMarkup(text).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

QString emojiImageHtml(const QString& code)
{
    // Never a broken picture: a code the set does not draw stays its characters.
    if (!hasEmojiPicture(code))
        return escapeMarkup(emojiCharacters(code));
    return QStringLiteral("<img src=\"emoji/%1.png\" />").arg(code);
}

QString bubbleHtml(const QString& content, bool sent, const QString& senderName)
{
    QString html;
    // messageSenderName supplies a name only for received group messages.
    if (!senderName.isEmpty())
        html += QStringLiteral("<div class=\"ct_left\">") + htmlEscapeMessage(senderName) +
                QStringLiteral("</div><div class=\"clear\"></div>");
    html += sent ? QStringLiteral("<div class=\"bb2\">") : QStringLiteral("<div class=\"bb1\">");
    html += QStringLiteral(
        "<div class=\"bb_bg top_left\"></div><div class=\"bb_bg top_middle\"></div><div class=\"bb_bg "
        "top_right\"></div><div class=\"bb_bg middle_left\"></div><div class=\"bb_bg middle_middle\"></div><div "
        "class=\"bb_bg middle_right\"></div><div class=\"bb_bg bottom_left\"></div><div class=\"bb_bg "
        "bottom_middle\"></div><div class=\"bb_bg bottom_right\"></div>");
    // CONTENT goes in as given, so callers pass markup that is already escaped.
    html += content;
    html += QStringLiteral("</div><div class=\"clear\"></div>");
    return html;
}

QString imageLinkHtml(const QString& linkTarget, const QString& pictureSource, const QString& attributes)
{
    // ATTRIBUTES is inserted raw and must end with "/" so the tag closes as "/>", as both
    // attribute helpers below do.
    return QStringLiteral("<a href=\"") + htmlEscapeAttribute(linkTarget) + QStringLiteral("\"><img src=\"") +
           htmlEscapeAttribute(pictureSource) + QStringLiteral("\" ") + attributes + QStringLiteral("></a>");
}

QString attachmentPictureAttributes()
{
    return QStringLiteral("style=\"max-width:120px;max-height:120px;\" /");
}

QString cardPictureAttributes()
{
    return QStringLiteral("style=\"max-width:200px;max-height:200px;\" /");
}

QString messageSenderName(const _MsgMessage& message)
{
    // Only received messages in a group chat with a known handle get a name; every other message
    // returns empty.
    if (message.msgChat && message.msgChat->isGroup() && message.is_from_me == 0 && message.msgHandle)
        return handleDisplayName(message.msgHandle, false);
    return QString();
}

QString messageBubbleText(const _MsgMessage& message, TextExtent extent)
{
    QString text;
    if (!message.subject.isEmpty())
        text = QStringLiteral("<Subject:") + textInExtent(message.subject, extent) + QStringLiteral(">\n");
    const QString body = stripObjectReplacementChars(&message, extent);
    if (!body.isEmpty())
        text += body;
    return text;
}

QString messageDateLine(qint64 unixSeconds)
{
    // The C locale keeps month names and AM/PM the same whatever the system locale. Hour and
    // minute are not zero-padded, so 9:05 shows as "9:5".
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(unixSeconds), QStringLiteral("dd MMM yyyy h:m AP"));
}

bool readTextAttachment(const QString& path, QString* text)
{
    RegularFile file;
    QByteArray bytes;
    if (!file.open(path) || !file.readAll(&bytes, kTextAttachmentLimit))
        return false;
    // The text stops at the first NUL byte; what comes before it is decoded as UTF-8.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    *text = QString::fromUtf8(bytes);
    return true;
}

QString messageBlockHtml(const _MsgMessage& message, const MessageLinkHooks& hooks, int& lastDateShown,
                         TextExtent extent)
{
    // Items other than type 0 become one system line, with no bubble or date, and leave
    // lastDateShown unchanged.
    if (message.item_type != 0)
        return QStringLiteral("<div class=\"sysif\">") + htmlEscapeMessage(msgDisplayText(&message, extent)) +
               QStringLiteral("</div>");

    const QString sender = messageSenderName(message);
    const bool sent = message.is_from_me != 0;
    QString html;
    const qint64 t = qint64(message.date) + kAppleEpoch;
    // A date line appears only when more than 60 seconds passed since the last one shown. With
    // lastDateShown 1000, t = 1060 shows none, while t = 1061 shows one and sets it to 1061.
    if (t - lastDateShown > 60) {
        html += QStringLiteral("<div class=\"dt\">") + messageDateLine(t) + QStringLiteral("</div>");
        lastDateShown = int(t);
    }
    const QString text = messageBubbleText(message, extent);
    // A message with no text and no attachments still gets an empty bubble, so it never produces
    // no markup at all.
    if (!text.isEmpty() || message.msgAttachments.isEmpty())
        html += bubbleHtml(htmlEscapeMessage(text), sent, sender);

    for (const _MsgAttachment* a : sortMessageIds(&message)) {
        const QString mime = a->mime_type;
        QString content;
        if (mime.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
            content = imageLinkHtml(hooks.link(a->localPath), hooks.picture(attachmentThumbnail(a)),
                                    attachmentPictureAttributes());
        } else if (mime.startsWith(QLatin1String("video/"), Qt::CaseInsensitive)) {
            content = linkHtml(hooks.link(a->localPath), "[VIDEO]");
        } else if (mime.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive)) {
            content = linkHtml(hooks.link(a->localPath), "[AUDIO]");
        } else if (isVCardMime(mime)) {
            const QString card = renderVCardImage(a->localPath);
            if (!card.isEmpty() && QFileInfo(card).isFile())
                content = imageLinkHtml(hooks.link(a->localPath), hooks.picture(card), cardPictureAttributes());
            else
                content = linkHtml(hooks.link(a->localPath), "[VCARD]");
        } else if (mime.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) != 0) {
            content = linkHtml(hooks.link(a->localPath), "[ATTACHMENT]");
        } else {
            QString fileText;
            if (!readTextAttachment(a->localPath, &fileText))
                continue;
            content = htmlEscapeMessage(fileText);
        }
        html += bubbleHtml(content, sent, sender);
    }
    return html;
}
