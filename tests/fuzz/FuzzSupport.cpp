/*
 * Helpers for the fuzz targets. They wrap the fuzzer's buffer without copying, abort with a
 * message so the fuzzer records a failure, and keep one temporary folder per process for input
 * files. They also load CoreFoundation once. FedSocket makes a Unix socket pair, fills one end
 * with up to kMaxInput bytes of input and shuts it for writing, so a reader gets the bytes and
 * then end of stream.
 */
#include "FuzzSupport.h"

#include <MobileDeviceLibraries.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    // No copy is made, so the fuzzer's buffer must outlive the returned array.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

void fuzzFail(const char* what)
{
    std::fprintf(stderr, "fuzz target check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

QString fuzzFolder()
{
    // The static holder makes the folder on first use and keeps it until the process exits, when
    // QTemporaryDir removes it.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/hc-fuzz-XXXXXX"));
        if (!made->isValid())
            fuzzFail("cannot make the temporary folder");
        return made;
    }();
    return folder->path();
}

QString fuzzWriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = fuzzFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        fuzzFail("cannot write the input file");
    return path;
}

void fuzzLoadCoreFoundation()
{
    static const bool loaded = [] {
        QString error;
        if (!mobiledevice_load_cf(error))
            fuzzFail(qPrintable(error));
        return true;
    }();
    (void)loaded;
}

FedSocket::FedSocket(const QByteArray& input)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        fuzzFail("socketpair");
    m_client = ends[0];
    m_peer = ends[1];
    // Buffers of four times kMaxInput let the non-blocking sends place the whole input before
    // anyone reads.
    const int buffer = 4 * kMaxInput;
    setsockopt(m_peer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(m_client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(m_client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    qsizetype sent = 0;
    const qsizetype wanted = qMin<qsizetype>(input.size(), kMaxInput);
    while (sent < wanted) {
        // MSG_NOSIGNAL prevents SIGPIPE. A send that fails or sends nothing ends the loop, leaving
        // the input cut short.
        const ssize_t n = ::send(m_peer, input.constData() + sent, size_t(wanted - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(m_peer, SHUT_WR);
}

FedSocket::~FedSocket()
{
    ::close(m_client);
    ::close(m_peer);
}
