#pragma once

#include <MsgHelpers.h>
#include <MsgMessage.h>

#include <QString>

#include <functional>

// Message text as HTML and the chat-bubble markup shared by the bubble view and the HTML export.
// Stateless functions on values, any thread; nothing here fails. Every text from a message,
// a contact or a file is escaped, and characters XML forbids become U+FFFD, so a page built of
// these pieces stays well-formed XHTML.

// "&", "<", ">" escaped, each "\r\n" or "\n" made "<br/>", every emoji made its picture.
QString htmlEscapeMessage(const QString& text);
// A value for a double-quoted attribute: "&", "<", ">" and '"' escaped.
QString htmlEscapeAttribute(const QString& text);
// The text with every character XML 1.0 forbids (C0 controls but tab, LF and CR, lone
// surrogates, U+FFFE, U+FFFF) replaced by U+FFFD.
QString xmlSafeText(const QString& text);

// The emoji's picture element, "<img src="emoji/CODE.png" />"; the code's characters when the
// emoji set has no such picture.
QString emojiImageHtml(const QString& code);

// One bubble around `content` (already HTML), headed by the escaped sender name when not empty.
QString bubbleHtml(const QString& content, bool sent, const QString& senderName);
// A picture linked to a target; `attributes` is the rest of the img element, ending it ("... /").
// Target and source are escaped here; all three are filled in one pass.
QString imageLinkHtml(const QString& linkTarget, const QString& pictureSource, const QString& attributes);

// Where one message's links and pictures point: the link target for an attachment's local
// file, and the picture source for a thumbnail or card picture (a path that may name no file).
struct MessageLinkHooks
{
    std::function<QString(const QString& localPath)> link;
    std::function<QString(const QString& picturePath)> picture;
};

// The markup of one message, of its whole texts or (Shown, the bubble view) of their shownText.
// `lastDateShown` (Unix seconds) is the caller's date memory: a date line is written, and the memory
// moved, when the message is more than 60 s after it.
QString messageBlockHtml(const _MsgMessage& message, const MessageLinkHooks& hooks, int& lastDateShown,
                         TextExtent extent = TextExtent::Whole);

// The sender shown above a bubble: set only for a received message of a group chat.
QString messageSenderName(const _MsgMessage& message);
// The text of an ordinary message's first bubble: "<Subject:..>\n" and the text without U+FFFC (for
// Shown, each as shownText).
QString messageBubbleText(const _MsgMessage& message, TextExtent extent = TextExtent::Whole);
// "dd MMM yyyy h:m AP" of the local time of Unix seconds t.
QString messageDateLine(qint64 unixSeconds);

// The picture attributes of image attachments and of card pictures.
QString attachmentPictureAttributes();
QString cardPictureAttributes();

// "text/x-vCard" or "text/vcard", in any case.
bool isVCardMime(const QString& mime);

// A text attachment's content as it is inlined: up to 1 MiB, cut at the first NUL, UTF-8.
// False when the file does not exist or cannot be read.
bool readTextAttachment(const QString& path, QString* text);
