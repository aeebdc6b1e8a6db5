/*
 * Helpers shared by the message readers and writers. They order messages, attachments, chats and
 * keys, and they make chat identifiers and GUIDs from MD5 digests or random UUIDs. They also build
 * display texts for messages, chats and handles, cutting very long texts, and a content hash that
 * matches the same message seen twice. Message order is by date, except that two live messages
 * close in both source row and time keep source-row order. sortMessages uses its own merge sort so
 * that this comparison still places each message exactly once. Attachment paths stored on the
 * device are mapped below the file-relay folder.
 */
#include "MsgHelpers.h"

#include "Emoji.h"

#include <DataFolders.h>

#include <QCryptographicHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// U+FFFC, which stripObjectReplacementChars removes from a message's text.
const QChar kObjectReplacement(0xFFFC);

// The typedstream archive of an attributed string U+FFFC carrying a file transfer GUID, around
// the 36 GUID bytes (the length byte 0x24 ends the prefix).
const char kBodyPrefixHex[] =
    "040B73747265616D747970656481E803840140848484194E534D757461626C6541747472696275746564537472696E6700"
    "8484124E5341747472696275746564537472696E67008484084E534F626A6563740085928484840F4E534D757461626C65"
    "537472696E67018484084E53537472696E67019584012B03EFBFBC86840269490101928484840C4E5344696374696F6E61"
    "727900958401690292849898225F5F6B494D46696C655472616E73666572475549444174747269627574654E616D658692"
    "84989824";
const char kBodySuffixHex[] = "86928498981D5F5F6B494D4D657373616765506172744174747269627574654E616D658692848484084E"
                              "534E756D626572008484074E5356616C7565009584012A849B9B00868686";

bool near(const _MsgMessage* a, const _MsgMessage* b)
{
    // Example: source rows 100 and 115 dated 1000 and 1090 are near, so row order decides. Rows
    // 100 and 130 are not near, so date decides. A recycled message, or one with no positive
    // source row, always falls back to date.
    if (a->isRecycled || b->isRecycled || a->src_rowid <= 0 || b->src_rowid <= 0)
        return false;
    const qint64 rows = a->src_rowid - b->src_rowid;
    const qint64 seconds = qint64(a->date) - qint64(b->date);
    return std::llabs(rows) <= 20 && std::llabs(seconds) <= 120;
}

// buffer must hold at least count pointers. On a tie the left element is taken, because takeRight
// needs a strict comparison result, so equal messages keep their input order.
void mergeSort(_MsgMessage** items, _MsgMessage** buffer, qsizetype count, bool descending)
{
    if (count < 2)
        return;
    const qsizetype half = count / 2;
    mergeSort(items, buffer, half, descending);
    mergeSort(items + half, buffer, count - half, descending);
    // Each step takes exactly one element from one side, so every element lands once, whatever
    // the comparator says.
    qsizetype i = 0, j = half, k = 0;
    while (i < half && j < count) {
        const bool takeRight = descending ? msgGreaterThan(items[j], items[i]) : msgLessThan(items[j], items[i]);
        buffer[k++] = takeRight ? items[j++] : items[i++];
    }
    while (i < half)
        buffer[k++] = items[i++];
    while (j < count)
        buffer[k++] = items[j++];
    std::copy(buffer, buffer + count, items);
}

QString dateText(int macTime)
{
    // The C locale keeps month names and AM/PM in English whatever the system locale is.
    return QLocale::c().toString(macTimeToDateTime(macTime), QStringLiteral("dd MMM yyyy h:m AP"));
}

// Counted in runs short enough for a 16-bit sum, which compiles to wide vector steps: a text of a
// few hundred MB takes about a tenth of a second.
qsizetype lowSurrogates(const char16_t* units, qsizetype size)
{
    qsizetype total = 0;
    for (qsizetype i = 0; i < size;) {
        // A run holds at most 0xFFFF units, so its 16-bit count cannot wrap.
        const qsizetype end = std::min<qsizetype>(size, i + 0xFFFF);
        quint16 run = 0;
        for (; i < end; ++i)
            run += (units[i] & 0xFC00) == 0xDC00 ? 1 : 0;
        total += run;
    }
    return total;
}

QString personOrYou(const _MsgHandle* h)
{
    // A null handle stands for the device owner and is shown as "You".
    return h ? handleDisplayName(h, false) : QStringLiteral("You");
}

} // namespace

QStringList keysInOrder(QStringList keys)
{
    // Keys that parse as integers come first in numeric order, then the rest in QString order.
    // Example: "10", "b", "2", "a" becomes "2", "10", "a", "b".
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        bool aNumber = false, bNumber = false;
        const qlonglong x = a.toLongLong(&aNumber);
        const qlonglong y = b.toLongLong(&bNumber);
        if (aNumber && bNumber)
            return x < y;
        if (aNumber != bNumber)
            return aNumber;
        return a < b;
    });
    return keys;
}

bool msgLessThan(const _MsgMessage* a, const _MsgMessage* b)
{
    if (near(a, b))
        return a->src_rowid < b->src_rowid;
    return a->date < b->date;
}

bool msgGreaterThan(const _MsgMessage* a, const _MsgMessage* b)
{
    return msgLessThan(b, a);
}

bool rowidLessThan(const _MsgAttachment* a, const _MsgAttachment* b)
{
    return a->rowid < b->rowid;
}

bool chatLastGreater(const _MsgChat* a, const _MsgChat* b)
{
    return a->_last > b->_last;
}

bool chatGroupLastGreater(const _MsgChatGroup& a, const _MsgChatGroup& b)
{
    return a.last > b.last;
}

void sortMessages(MsgMessageList& list, bool descending)
{
    if (list.size() < 2)
        return;
    // The scratch buffer is allocated once for the whole sort, and the sorted pointers are copied
    // back into the list.
    QList<_MsgMessage*> buffer(list.size());
    mergeSort(list.data(), buffer.data(), list.size(), descending);
}

QString groupChatIdentifier(const QString& seed)
{
    const QByteArray seedBytes = seed.toUtf8();
    QString digits;
    qint32 counter = 0;
    // Each round hashes a 4-byte little-endian counter followed by the seed, XORs the digest's
    // four 32-bit words, and appends the absolute value in decimal. Rounds continue until at least
    // 18 characters exist, so the same seed always gives the same "chat" plus 18 characters.
    while (digits.size() < 18) {
        QByteArray input(4, '\0');
        qToLittleEndian<qint32>(counter, input.data());
        input += seedBytes;
        ++counter;
        const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Md5);
        qint32 x = 0;
        for (int w = 0; w < 4; ++w)
            x ^= qFromLittleEndian<qint32>(digest.constData() + 4 * w);
        // INT_MIN has no positive counterpart in 32 bits, so it is appended with its sign.
        if (x != INT_MIN)
            x = x < 0 ? -x : x;
        digits += QString::number(x);
    }
    return QStringLiteral("chat") + digits.left(18);
}

QString randomGuid()
{
    // Keeps the uppercase letters, digits and hyphens of a braced UUID and drops the braces, which
    // gives the 8-4-4-4-12 shape guidPattern accepts.
    const QString text = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    QString guid;
    for (const QChar c : text)
        if (c == QLatin1Char('-') || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            guid += c;
    return guid;
}

QString md5Guid(const QByteArray& bytes)
{
    // The 32 uppercase hex digits of the digest, split 8-4-4-4-12 with hyphens.
    const QString hex = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()).toUpper();
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QDateTime macTimeToDateTime(int macTime)
{
    // The sum is taken modulo 2^32, so a macTime of -1 gives one second before a macTime of 0.
    const quint32 unix = quint32(macTime) + 978307200u;
    return QDateTime::fromSecsSinceEpoch(qint64(unix), Qt::LocalTime);
}

QByteArray makeAttributedBody(const QString& transferGuid)
{
    // Prefix, GUID bytes and suffix are joined as hex and decoded in one step. The GUID's UTF-8
    // length must match the length byte that ends the prefix.
    return QByteArray::fromHex(QByteArray(kBodyPrefixHex) + transferGuid.toUtf8().toHex() + QByteArray(kBodySuffixHex));
}

QString shownText(const QString& text)
{
    const qsizetype size = text.size();
    // Example: if the text has 10 code units beyond the limit and holds 2 surrogate pairs, it is
    // cut at the limit and reported as size minus 2 characters, counting each pair once.
    if (size <= kShownTextLimit)
        return text;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    // A text read from a database is well-formed UTF-16: each low surrogate ends a pair.
    const qsizetype pairs = lowSurrogates(units, size);
    qsizetype cut = kShownTextLimit;
    // Steps back one unit when the cut would split a surrogate pair, so the kept part never ends
    // in half a character.
    if (QChar::isLowSurrogate(units[cut]) && QChar::isHighSurrogate(units[cut - 1]))
        --cut;
    return text.left(cut) + QStringLiteral("\u2026 (cut: %1 characters in all)").arg(size - pairs);
}

QString textInExtent(const QString& text, TextExtent extent)
{
    return extent == TextExtent::Shown ? shownText(text) : text;
}

QString stripObjectReplacementChars(const _MsgMessage* m, TextExtent extent)
{
    QString text = textInExtent(m->text, extent);
    text.remove(kObjectReplacement);
    return text;
}

QString handleDisplayName(const _MsgHandle* h, bool withId)
{
    // With withId, a named contact reads "name (id)". Without a name, the bare id is used in both
    // forms.
    if (withId)
        return h->_ct_name.isEmpty() ? h->id : QStringLiteral("%1 (%2)").arg(h->_ct_name, h->id);
    return h->_ct_name.isEmpty() ? h->id : h->_ct_name;
}

QString chatDisplayName(const _MsgChat* c, bool withIds)
{
    // A stored display name wins. Otherwise the member names are joined in key order, and a chat
    // with no members reads "Unknown".
    if (!c->display_name.isEmpty())
        return c->display_name;
    if (c->chatHandles.isEmpty())
        return QStringLiteral("Unknown");
    QStringList names;
    for (const _MsgHandle* h : valuesInKeyOrder(c->chatHandles))
        names.append(handleDisplayName(h, withIds));
    return names.join(QStringLiteral(", "));
}

QString msgChatTitle(const _MsgMessage* m)
{
    if (!m->msgChat)
        return QStringLiteral("unknown");
    QString title = chatDisplayName(m->msgChat, true);
    // In a group chat the sender's name, or their id when unnamed, is appended in parentheses.
    if (m->msgChat->chatHandles.size() > 1 && m->msgHandle) {
        const _MsgHandle* h = m->msgHandle;
        title += QStringLiteral(" (%1)").arg(h->_ct_name.isEmpty() ? h->id : h->_ct_name);
    }
    return title;
}

QString msgSystemText(const _MsgMessage* m, TextExtent extent)
{
    const QString sender = personOrYou(m->msgHandle);
    const QString other = personOrYou(m->otherMsgHandle);
    // Every sentence is filled in one pass, so a name holding "%2" stays as it is.
    switch (m->item_type) {
    case 0: {
        QString text = stripObjectReplacementChars(m, extent);
        // Appends one tag per attachment in key order, chosen by MIME type prefix, then trims the
        // result. A message with only an attachment therefore reads, for example, "[IMAGE]".
        for (const _MsgAttachment* a : valuesInKeyOrder(m->msgAttachments)) {
            const QString mime = a->mime_type;
            if (mime.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
                text += QStringLiteral(" [IMAGE]");
            else if (mime.startsWith(QLatin1String("video/"), Qt::CaseInsensitive))
                text += QStringLiteral(" [VIDEO]");
            else if (mime.startsWith(QLatin1String("audio/"), Qt::CaseInsensitive))
                text += QStringLiteral(" [AUDIO]");
            else if (mime.compare(QLatin1String("text/x-vCard"), Qt::CaseInsensitive) == 0 ||
                     mime.compare(QLatin1String("text/vcard"), Qt::CaseInsensitive) == 0)
                text += QStringLiteral(" [VCARD]");
            else
                text += QStringLiteral(" [ATTA]");
        }
        return text.trimmed();
    }
    case 1:
        return QStringLiteral("%1 Added %2 to the conversation.\n%3").arg(sender, other, dateText(m->date));
    case 2:
        return QStringLiteral("%1 named the conversation \"%2\".\n%3")
            .arg(sender, textInExtent(m->group_title, extent), dateText(m->date));
    case 3:
        return QStringLiteral("%1 left the conversation.\n%2").arg(sender, dateText(m->date));
    case 4:
        return QStringLiteral("%1 %2 sharing location with %3.\n%4")
            .arg(sender, m->share_status != 0 ? QStringLiteral("stopped") : QStringLiteral("started"), other,
                 dateText(m->date));
    default:
        return QStringLiteral("System Information.\n%1").arg(dateText(m->date));
    }
}

QString msgDisplayText(const _MsgMessage* m, TextExtent extent)
{
    return replaceEmoji(msgSystemText(m, extent), emojiPlaceholder);
}

QString msgLogicHash(const _MsgMessage* m)
{
    QByteArray bytes;
    // A non-zero item type hashes only its guid. A plain message hashes handle id, 4-byte
    // little-endian date, direction byte, text without U+FFFC and the sorted lowercase file names.
    // Two copies with different guids and rows therefore hash alike.
    if (m->item_type != 0) {
        bytes = m->guid.toUtf8();
    } else {
        if (m->msgHandle)
            bytes += m->msgHandle->id.toUtf8();
        char date[4];
        qToLittleEndian<qint32>(m->date, date);
        bytes.append(date, 4);
        bytes.append(char(m->is_from_me & 0xff));
        bytes += stripObjectReplacementChars(m).toUtf8();
        QStringList names;
        for (const _MsgAttachment* a : m->msgAttachments)
            if (!a->filename.isEmpty())
                names.append(a->filename.mid(a->filename.lastIndexOf(QLatin1Char('/')) + 1).toLower());
        std::sort(names.begin(), names.end());
        for (const QString& name : names)
            bytes += name.toUtf8();
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QList<_MsgAttachment*> sortMessageIds(const _MsgMessage* m)
{
    QList<_MsgAttachment*> list = m->msgAttachments.values();
    std::sort(list.begin(), list.end(), rowidLessThan);
    return list;
}

MsgMessageList messagesOfChats(const QList<_MsgChat*>& chats)
{
    MsgMessageList list;
    for (const _MsgChat* chat : chats)
        list += valuesInKeyOrder(chat->chatMessages);
    return list;
}

QList<_MsgChatGroup> groupChatsByIdentifier(const MsgStorePtr& store)
{
    QList<_MsgChatGroup> groups;
    QHash<QString, qsizetype> byIdentifier;
    QList<qint64> rowids = store->chats.keys();
    // Chats are visited in ascending rowid order. Groups appear in order of each identifier's
    // first chat, and each group's last is the newest _last of its chats.
    std::sort(rowids.begin(), rowids.end());
    for (const qint64 rowid : rowids) {
        _MsgChat* chat = store->chats.value(rowid);
        const auto found = byIdentifier.constFind(chat->chat_identifier);
        if (found == byIdentifier.constEnd()) {
            byIdentifier.insert(chat->chat_identifier, groups.size());
            groups.append(_MsgChatGroup{{chat}, chat->_last});
        } else {
            _MsgChatGroup& group = groups[*found];
            group.chats.append(chat);
            group.last = std::max(group.last, chat->_last);
        }
    }
    return groups;
}

QString attachmentLocalPath(const QDir& fileRelayDir, const QString& filename)
{
    static const QRegularExpression leadingSlash(QStringLiteral("^/"));
    static const QRegularExpression leadingHome(QStringLiteral("^~/"));
    static const QRegularExpression forbidden(QStringLiteral("[:*?\"<>|]"));
    if (filename.isEmpty())
        return QString();
    QString name = filename;
    // Order matters: the leading "/" goes first, then a leading "~/" becomes "var/mobile/", then
    // ":*?\"<>|" are removed. Example: "~/Library/SMS/a.jpg" becomes
    // "var/mobile/Library/SMS/a.jpg", which is then resolved by confinedPath against the folder's
    // absolute path.
    name.replace(leadingSlash, QString());
    name.replace(leadingHome, QStringLiteral("var/mobile/"));
    name.replace(forbidden, QString());
    return confinedPath(fileRelayDir.absolutePath(), name);
}
