#pragma once

#include "MsgStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QString>

// Free functions over the message records: orders, identifiers, display texts, the duplicate
// identity, lists and attachment paths. Stateless, any thread; none changes a record or throws.
// Where a record's map is visited and the order reaches the user or a file, it is visited in key
// order (numeric keys by value), since a QHash's own order changes from run to run.

// The message order: rows near each other (both src_rowid positive, at most 20 apart, dates at
// most 120 s apart) keep their row order; all else, and recycled messages, go by date. Not a
// strict weak order: sort messages only with sortMessages().
bool msgLessThan(const _MsgMessage* a, const _MsgMessage* b);
bool msgGreaterThan(const _MsgMessage* a, const _MsgMessage* b);
bool rowidLessThan(const _MsgAttachment* a, const _MsgAttachment* b);
bool chatLastGreater(const _MsgChat* a, const _MsgChat* b);

// Chats of one store sharing a chat_identifier; borrowed pointers.
struct _MsgChatGroup
{
    QList<_MsgChat*> chats;
    int last = 0; // the largest _last among them
};
bool chatGroupLastGreater(const _MsgChatGroup& a, const _MsgChatGroup& b);

// Sorts in place by msgLessThan (or msgGreaterThan when descending) with a merge sort that
// keeps every element exactly once and stays in bounds whatever the comparator answers.
void sortMessages(MsgMessageList& list, bool descending = false);

// "chat" and 18 characters derived from the seed alone.
QString groupChatIdentifier(const QString& seed);
// A random UUID in its 36-character upper-case form.
QString randomGuid();
// The MD5 of the bytes as an upper-case 8-4-4-4-12 GUID.
QString md5Guid(const QByteArray& bytes);
// Apple seconds as a local date-time.
QDateTime macTimeToDateTime(int macTime);
// The 308-byte attributedBody of a message made of one attachment with this transfer GUID
// (well formed only for a 36-byte GUID).
QByteArray makeAttributedBody(const QString& transferGuid);

// How much of a message's text a rendering takes: all of it (exports, copies, the logic hash), or
// the part the page's views show (the message list and its tool tips, the bubble view, the print
// preview), so that a text of any length costs a view a bounded time and memory.
enum class TextExtent { Whole, Shown };
// The most characters (UTF-16 units) of a text a view shows.
constexpr qsizetype kShownTextLimit = 10000;
// The text as a view shows it: the text itself up to kShownTextLimit characters; a longer one cut
// there (never inside a surrogate pair) and followed by "\u2026 (cut: N characters in all)", N
// counting the whole text's code points.
QString shownText(const QString& text);
// The text itself for Whole, its shownText for Shown.
QString textInExtent(const QString& text, TextExtent extent);

// The message text (shownText of it for Shown) without its U+FFFC attachment markers.
QString stripObjectReplacementChars(const _MsgMessage* m, TextExtent extent = TextExtent::Whole);
QString handleDisplayName(const _MsgHandle* h, bool withId);
QString chatDisplayName(const _MsgChat* c, bool withIds);
QString msgChatTitle(const _MsgMessage* m);
// The plain text of a message: its text with attachment markers, or a system sentence (for Shown,
// with the text or a conversation's new name as shownText).
QString msgSystemText(const _MsgMessage* m, TextExtent extent = TextExtent::Whole);
// msgSystemText with every emoji written "[EMOJI]": the text of plain-text, CSV and printed
// renderings, and (Shown) of the message list.
QString msgDisplayText(const _MsgMessage* m, TextExtent extent = TextExtent::Whole);
// 32 lower-case hex digits identifying a message across sources, for duplicate detection.
QString msgLogicHash(const _MsgMessage* m);

QList<_MsgAttachment*> sortMessageIds(const _MsgMessage* m);
MsgMessageList messagesOfChats(const QList<_MsgChat*>& chats);
QList<_MsgChatGroup> groupChatsByIdentifier(const MsgStorePtr& store);

// The absolute path of an attachment's copy below fileRelayDir: a leading "/" removed, a leading
// "~/" made "var/mobile/", the characters : * ? " < > | removed, then confined below the folder.
// Empty for an empty name and for a name that would leave the folder ("..", an absolute path
// after the steps, ".", a NUL, a link on the way).
QString attachmentLocalPath(const QDir& fileRelayDir, const QString& filename);

// The path of the attachment's thumbnail (120 pixels on the long side, in the format that read
// the image) in the private per-user cache folder, made on first request. The path names a file
// only when one was there or could be made; a file that is no JPEG or PNG gives no file, and the
// next call tries again. Empty when the cache folder cannot be had.
QString attachmentThumbnail(const _MsgAttachment* a);

// The values of a record's map in key order (numeric keys by value, others as text after them).
template <typename T> QList<T*> valuesInKeyOrder(const QHash<QString, T*>& map);
QStringList keysInOrder(QStringList keys);

template <typename T> QList<T*> valuesInKeyOrder(const QHash<QString, T*>& map)
{
    QList<T*> values;
    const QStringList keys = keysInOrder(map.keys());
    values.reserve(keys.size());
    for (const QString& key : keys)
        values.append(map.value(key));
    return values;
}
