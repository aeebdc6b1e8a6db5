#include "AfcProtocol.h"

#include "CFType.h"
#include "ServiceSocket.h"
#include "ServiceTimeouts.h"

#include <QList>
#include <QtEndian>

#include <optional>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

quint64 u64At(const QByteArray& bytes, int offset = 0)
{
    return qFromLittleEndian<quint64>(bytes.constData() + offset);
}

QByteArray u64Bytes(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray pathBytes(const QString& path)
{
    return afc_encode_path(path) + '\0';
}

constexpr char16_t kEscapedByte = 0xDC00;

bool isEscapedByte(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}

// The length of the well-formed UTF-8 sequence at BYTES[AT] (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF), or 0.
int utf8SequenceAt(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
    const uchar lead = byte(at);
    const auto tail = [&](qsizetype i, uchar low = 0x80, uchar high = 0xBF) {
        const uchar b = byte(i);
        return b >= low && b <= high;
    };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return tail(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return tail(at + 1, low, high) && tail(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return tail(at + 1, low, high) && tail(at + 2) && tail(at + 3) ? 4 : 0;
    }
    return 0;
}

// The texts before each NUL; bytes after the last NUL are dropped.
QList<QByteArray> nulSeparated(const QByteArray& payload)
{
    QList<QByteArray> pieces = payload.split('\0');
    pieces.removeLast();
    return pieces;
}

// One request packet as it goes on the wire.
QByteArray requestBytes(int socket, quint64 operation, const QByteArray& payload)
{
    AfcPacketHeader header;
    afc_init_header(socket, header, operation);
    header.entireLength = header.thisLength = quint64(AfcPacketHeader::kSize + payload.size());
    return header.toBytes() + payload;
}

// The key/value pairs of a file info reply.
QMap<QString, QString> fileInfoValues(const QByteArray& payload)
{
    QMap<QString, QString> info;
    QString key;
    bool pending = false;
    for (const QByteArray& piece : nulSeparated(payload)) {
        const QString text = QString::fromUtf8(piece);
        if (!pending) {
            key = text;
            pending = !text.isEmpty();
        } else {
            info.insert(key, text);
            pending = false;
        }
    }
    return info;
}

quint64 openHandle(const QByteArray& reply)
{
    if (reply.isEmpty())
        return 0;
    if (reply.size() < 8)
        fail(QStringLiteral("read AFC failed, short open reply."));
    return u64At(reply);
}

// One request and its reply.
QByteArray exchange(int socket, quint64 operation, const QByteArray& payload, quint32* status = nullptr)
{
    AfcPacketHeader header;
    afc_init_header(socket, header, operation);
    header.entireLength = header.thisLength = quint64(AfcPacketHeader::kSize + payload.size());
    afc_send_packet(socket, header, payload.constData(), int(payload.size()));
    AfcPacketHeader reply;
    return afc_recv_packet(socket, reply, status);
}

} // namespace

QByteArray AfcPacketHeader::toBytes() const
{
    QByteArray bytes(kSize, '\0');
    const quint64 fields[] = {magic, entireLength, thisLength, packetNumber, operation};
    for (int i = 0; i < 5; ++i)
        qToLittleEndian(fields[i], bytes.data() + 8 * i);
    return bytes;
}

AfcPacketHeader AfcPacketHeader::fromBytes(const char* bytes)
{
    AfcPacketHeader header;
    header.magic = qFromLittleEndian<quint64>(bytes);
    header.entireLength = qFromLittleEndian<quint64>(bytes + 8);
    header.thisLength = qFromLittleEndian<quint64>(bytes + 16);
    header.packetNumber = qFromLittleEndian<quint64>(bytes + 24);
    header.operation = qFromLittleEndian<quint64>(bytes + 32);
    return header;
}

void afc_init_header(int socket, AfcPacketHeader& header, quint64 operation)
{
    header.magic = AfcPacketHeader::kMagic;
    header.packetNumber = socket == 0 ? quint64(0xFFFFFFFFu) : quint64(quint32(socket));
    header.operation = operation;
}

void afc_send_packet(int socket, const AfcPacketHeader& header, const char* payload, int payloadLength)
{
    // Header and payload leave in one send: one system call, and the peer wakes once.
    QByteArray bytes = header.toBytes();
    if (payloadLength > 0)
        bytes.append(payload, payloadLength);
    const int sent = mobiledevice_send(socket, bytes.constData(), int(bytes.size()), ServiceTimeouts::normalMs());
    if (sent < AfcPacketHeader::kSize)
        fail(QStringLiteral("send AFC header (%1) error.").arg(header.operation));
    if (sent != bytes.size())
        fail(QStringLiteral("send AFC content (%1) error.").arg(header.operation));
}

namespace {

// Reads and checks one reply header: a length below the header or beyond what any reply needs
// cannot be followed safely. Returns the payload length.
int recvReplyHeader(int socket, AfcPacketHeader& header)
{
    char bytes[AfcPacketHeader::kSize];
    if (mobiledevice_recv(socket, bytes, AfcPacketHeader::kSize, ServiceTimeouts::normalMs()) != AfcPacketHeader::kSize)
        fail(QStringLiteral("read AFC header failed."));
    header = AfcPacketHeader::fromBytes(bytes);
    if (header.entireLength < quint64(AfcPacketHeader::kSize) ||
        header.entireLength - AfcPacketHeader::kSize > quint64(kMaxServiceMessageLength))
        fail(QStringLiteral("read AFC failed, bad packet length %1.").arg(header.entireLength));
    return int(header.entireLength - AfcPacketHeader::kSize);
}

void recvPayload(int socket, char* into, int length)
{
    if (length > 0 && mobiledevice_recv(socket, into, length, ServiceTimeouts::normalMs()) != length)
        fail(QStringLiteral("read AFC file block data failed."));
}

// What a reply of HEADER's operation hands back, as afc_recv_packet describes.
QByteArray replyPayload(const AfcPacketHeader& header, const QByteArray& payload, quint32* status)
{
    switch (header.operation) {
    case kAfcOpData:
    case kAfcOpFileOpenResult:
    case kAfcOpLockResult:
        return payload;
    case kAfcOpStatus: {
        if (payload.size() < 8)
            fail(QStringLiteral("read AFC failed, short AFC_OP_STATUS reply."));
        const quint64 code = u64At(payload);
        if (status)
            *status = quint32(code);
        else if (code != 0)
            throw AfcStatusError(
                QStringLiteral("read AFC failed, received AFC_OP_STATUS, param1=%1.").arg(code).toStdString(), code);
        return payload;
    }
    default:
        fail(QStringLiteral("read AFC failed, Unknown operation code received %1, param1=%2.")
                 .arg(header.operation)
                 .arg(payload.size() >= 8 ? u64At(payload) : 0));
    }
}

// One reply to a read of at most ROOM bytes, stored at INTO; the byte count. A data reply goes
// straight into place (bytes beyond ROOM are read and dropped); any other reply is taken as
// afc_recv_packet takes it.
quint32 recvReadReply(int socket, char* into, quint32 room)
{
    AfcPacketHeader header;
    const int length = recvReplyHeader(socket, header);
    if (header.operation != kAfcOpData) {
        QByteArray payload(length, Qt::Uninitialized);
        recvPayload(socket, payload.data(), length);
        const QByteArray reply = replyPayload(header, payload, nullptr);
        const quint32 copied = qMin(quint32(reply.size()), room);
        memcpy(into, reply.constData(), copied);
        return copied;
    }
    const quint32 copied = qMin(quint32(length), room);
    recvPayload(socket, into, int(copied));
    if (quint32(length) > copied) {
        QByteArray rest(int(quint32(length) - copied), Qt::Uninitialized);
        recvPayload(socket, rest.data(), int(rest.size()));
    }
    return copied;
}

} // namespace

QByteArray afc_recv_packet(int socket, AfcPacketHeader& header, quint32* status)
{
    const int length = recvReplyHeader(socket, header);
    QByteArray payload;
    if (length > 0) {
        payload.resize(length);
        recvPayload(socket, payload.data(), length);
    }
    return replyPayload(header, payload, status);
}

quint64 afc_file_open(int socket, const QString& path, quint32 mode)
{
    return openHandle(exchange(socket, kAfcOpFileOpen, u64Bytes(mode) + pathBytes(path)));
}

quint64 afc_file_open_with_info(int socket, const QString& path, quint32 mode, QMap<QString, QString>& info)
{
    const QByteArray requests = requestBytes(socket, kAfcOpFileOpen, u64Bytes(mode) + pathBytes(path)) +
                                requestBytes(socket, kAfcOpGetFileInfo, pathBytes(path));
    if (mobiledevice_send(socket, requests.constData(), int(requests.size()), ServiceTimeouts::normalMs()) !=
        requests.size())
        fail(QStringLiteral("send AFC header (%1) error.").arg(kAfcOpFileOpen));
    // Both replies are read before a refused open is reported: the connection stays in step.
    std::optional<AfcStatusError> refused;
    QByteArray opened;
    AfcPacketHeader header;
    try {
        opened = afc_recv_packet(socket, header);
    } catch (const AfcStatusError& error) {
        refused.emplace(error);
    }
    info.clear();
    try {
        info = fileInfoValues(afc_recv_packet(socket, header));
    } catch (const AfcStatusError&) {
    }
    if (refused)
        throw *refused;
    return openHandle(opened);
}

quint32 afc_file_read(int socket, quint64 handle, char* buffer, quint32 count)
{
    quint32 total = 0;
    // A piece asked alone first: a small file ends with it, and requests beyond the end would
    // only keep the device busy. Once a piece comes back full, the requests for what is still
    // missing (up to kAfcReadsInFlight pieces) go out together and their replies are read in
    // order after them: the device answers each in turn, and no piece waits for a round trip.
    // Each piece lands where the one before it ended, so a short piece leaves no gap.
    int inFlight = 1;
    while (total < count) {
        QList<quint32> asks;
        QByteArray requests;
        for (quint32 planned = total; planned < count && asks.size() < inFlight;) {
            const quint32 ask = qMin(count - planned, kAfcReadChunk);
            AfcPacketHeader header;
            afc_init_header(socket, header, kAfcOpRead);
            header.entireLength = header.thisLength = quint64(AfcPacketHeader::kSize + 16);
            requests += header.toBytes() + u64Bytes(handle) + u64Bytes(ask);
            asks.append(ask);
            planned += ask;
        }
        if (mobiledevice_send(socket, requests.constData(), int(requests.size()), ServiceTimeouts::normalMs()) !=
            requests.size())
            fail(QStringLiteral("send AFC header (%1) error.").arg(kAfcOpRead));
        // A refused piece still leaves the later replies on the wire: they are read (and
        // dropped) before the refusal is reported, so the connection stays in step.
        std::optional<AfcStatusError> refused;
        bool ended = false;
        bool allFull = true;
        for (const quint32 ask : asks) {
            try {
                const quint32 got = recvReadReply(socket, buffer + total, ask);
                ended = ended || got == 0;
                allFull = allFull && got == ask;
                if (!refused)
                    total += got;
            } catch (const AfcStatusError& error) {
                if (!refused)
                    refused.emplace(error);
            }
        }
        if (refused)
            throw *refused;
        if (ended)
            break;
        inFlight = allFull ? kAfcReadsInFlight : 1;
    }
    return total;
}

quint32 afc_file_write(int socket, quint64 handle, const char* data, quint32 count)
{
    quint32 total = 0;
    const QByteArray handleBytes = u64Bytes(handle);
    while (total < count) {
        const quint32 chunk = qMin(count - total, kAfcWriteChunk);
        AfcPacketHeader header;
        afc_init_header(socket, header, kAfcOpWrite);
        header.entireLength = AfcPacketHeader::kSize + 8 + chunk;
        header.thisLength = AfcPacketHeader::kSize + 8;
        afc_send_packet(socket, header, handleBytes.constData(), 8);
        // The whole chunk goes out before the reply is read: a partial chunk would leave the
        // packet shorter than announced.
        if (mobiledevice_send(socket, data + total, int(chunk), ServiceTimeouts::normalMs()) != int(chunk))
            fail(QStringLiteral("write AFC file error."));
        AfcPacketHeader reply;
        afc_recv_packet(socket, reply);
        total += chunk;
    }
    return total;
}

void afc_file_close(int socket, quint64 handle)
{
    exchange(socket, kAfcOpFileClose, u64Bytes(handle));
}

quint32 afc_file_lock(int socket, quint64 handle, quint32 operation)
{
    quint32 status = 0;
    exchange(socket, kAfcOpFileLock, u64Bytes(handle) + u64Bytes(operation), &status);
    return status;
}

void afc_remove_path(int socket, const QString& path)
{
    exchange(socket, kAfcOpRemovePath, pathBytes(path));
}

void afc_make_directory(int socket, const QString& path)
{
    exchange(socket, kAfcOpMakeDir, pathBytes(path));
}

void afc_rename_path(int socket, const QString& source, const QString& target)
{
    exchange(socket, kAfcOpRenamePath, pathBytes(source) + pathBytes(target));
}

QString afc_decode_name(const QByteArray& bytes)
{
    QString name;
    qsizetype start = 0; // of the well-formed run not yet decoded
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = utf8SequenceAt(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + start, at - start);
        name += QChar(char16_t(kEscapedByte + uchar(bytes.at(at))));
        start = ++at;
    }
    return name + QString::fromUtf8(bytes.constData() + start, at - start);
}

QByteArray afc_encode_path(const QString& path)
{
    QByteArray bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscapedByte(path.at(i)) || (i > 0 && path.at(i - 1).isHighSurrogate()))
            continue;
        bytes += QStringView(path).mid(start, i - start).toUtf8();
        bytes += char(path.at(i).unicode() - kEscapedByte);
        start = i + 1;
    }
    return bytes + QStringView(path).mid(start).toUtf8();
}

QString afc_readable_name(const QString& name)
{
    bool escaped = false;
    for (qsizetype i = 0; i < name.size() && !escaped; ++i)
        escaped = isEscapedByte(name.at(i)) && !(i > 0 && name.at(i - 1).isHighSurrogate());
    if (!escaped)
        return name;
    QString readable;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isEscapedByte(c) && !(i > 0 && name.at(i - 1).isHighSurrogate()))
            readable += QStringLiteral("%%1").arg(c.unicode() - kEscapedByte, 2, 16, QLatin1Char('0')).toUpper();
        else if (c == QLatin1Char('%'))
            readable += QStringLiteral("%25");
        else
            readable += c;
    }
    return readable;
}

QStringList afc_read_directory(int socket, const QString& path)
{
    QStringList names;
    for (const QByteArray& piece : nulSeparated(exchange(socket, kAfcOpReadDir, pathBytes(path))))
        names.append(afc_decode_name(piece));
    return names;
}

QMap<QString, QString> afc_get_file_info(int socket, const QString& path)
{
    return fileInfoValues(exchange(socket, kAfcOpGetFileInfo, pathBytes(path)));
}

void mobiledevice_house_arrest_vend_container(int socket, const QString& appId)
{
    CFType request = CFType::newDictionary();
    request.setValue(CFType::fromString(QStringLiteral("Command")),
                     CFType::fromString(QStringLiteral("VendContainer")));
    request.setValue(CFType::fromString(QStringLiteral("Identifier")), CFType::fromString(appId));
    mobiledevice_sendmsg(socket, request, false, ServiceTimeouts::normalMs());
    const CFType reply = mobiledevice_recmsg(socket, request, ServiceTimeouts::normalMs());
    if (reply.isDictionary() && CFType::value(reply, QStringLiteral("Error")).ref())
        fail(QStringLiteral("can not find %1.").arg(appId));
}
