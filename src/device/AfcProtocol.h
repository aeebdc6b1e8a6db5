#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The AFC file service: one request packet, then one reply packet, on a service socket (a read
// sends several requests before their replies, which come back in order). Every function here
// throws std::runtime_error; AfcStatusError means the device answered with a non-zero status, a
// whole reply that leaves the connection in step. Any other error may leave part of a packet
// unread or unsent, so the stream can no longer be trusted.

// The 40-byte packet header, each field a little-endian u64 on the wire.
struct AfcPacketHeader
{
    quint64 magic = 0;
    quint64 entireLength = 0;
    quint64 thisLength = 0;
    quint64 packetNumber = 0;
    quint64 operation = 0;

    static constexpr int kSize = 40;
    static constexpr quint64 kMagic = 0x4141504C36414643ull; // "CFA6LPAA"

    QByteArray toBytes() const;
    static AfcPacketHeader fromBytes(const char* bytes);
};

class AfcStatusError : public std::runtime_error
{
public:
    AfcStatusError(const std::string& text, quint64 code) : std::runtime_error(text), m_code(code) {}
    quint64 code() const { return m_code; }

private:
    quint64 m_code;
};

enum AfcOperation : quint64 {
    kAfcOpStatus = 1,
    kAfcOpData = 2,
    kAfcOpReadDir = 3,
    kAfcOpRemovePath = 8,
    kAfcOpMakeDir = 9,
    kAfcOpGetFileInfo = 10,
    kAfcOpFileOpen = 13,
    kAfcOpFileOpenResult = 14,
    kAfcOpRead = 15,
    kAfcOpWrite = 16,
    kAfcOpFileClose = 20,
    kAfcOpRenamePath = 24,
    kAfcOpFileLock = 27,
    kAfcOpLockResult = 19,
};

inline constexpr quint32 kAfcReadChunk = 65536;
inline constexpr quint32 kAfcWriteChunk = 32768;
// Read requests that afc_file_read sends before it reads their replies.
inline constexpr int kAfcReadsInFlight = 8;

void afc_send_packet(int socket, const AfcPacketHeader& header, const char* payload, int payloadLength);
// status: when given, a status reply stores its code's low 32 bits there instead of failing.
QByteArray afc_recv_packet(int socket, AfcPacketHeader& header, quint32* status = nullptr);
void afc_init_header(int socket, AfcPacketHeader& header, quint64 operation);

quint64 afc_file_open(int socket, const QString& path, quint32 mode);
// afc_file_open with afc_get_file_info of the same path asked in the same send (one round trip);
// INFO is left empty when the device refuses the record.
quint64 afc_file_open_with_info(int socket, const QString& path, quint32 mode, QMap<QString, QString>& info);
quint32 afc_file_read(int socket, quint64 handle, char* buffer, quint32 count);
quint32 afc_file_write(int socket, quint64 handle, const char* data, quint32 count);
void afc_file_close(int socket, quint64 handle);
quint32 afc_file_lock(int socket, quint64 handle, quint32 operation);
void afc_remove_path(int socket, const QString& path);
void afc_make_directory(int socket, const QString& path);
void afc_rename_path(int socket, const QString& source, const QString& target);
// Device names are bytes. Those that are not UTF-8 keep each byte that does not decode as the
// lone surrogate U+DC00 + byte (one no UTF-8 text decodes to), so a path made of them names the
// same device file when it goes back in a request: listing, opening and exporting such a file
// work like any other.
QString afc_decode_name(const QByteArray& bytes);
QByteArray afc_encode_path(const QString& path);
// NAME as a person can read it: each byte kept by afc_decode_name as "%" and two hexadecimal
// digits (a "%" of the name itself as "%25" then, so the bytes can be told back); any other
// name unchanged.
QString afc_readable_name(const QString& name);
QStringList afc_read_directory(int socket, const QString& path);
QMap<QString, QString> afc_get_file_info(int socket, const QString& path);

// Asks house_arrest for an app's container on a fresh house_arrest socket; afterwards the
// socket speaks AFC inside the container. Throws "can not find <id>." when refused.
void mobiledevice_house_arrest_vend_container(int socket, const QString& appId);
