#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Helpers shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput; libFuzzer or
// the replay driver (ReplayMain.cpp) calls it once per input.

// The input as a QByteArray without a copy.
QByteArray fuzzBytes(const uint8_t* data, size_t size);

// A folder of this process, made once and removed at exit, for targets whose entry point reads
// a path or writes files. Nothing a target does may land outside it.
QString fuzzFolder();

// Writes BYTES to NAME in fuzzFolder() and returns the path; aborts when it cannot.
QString fuzzWriteFile(const QString& name, const QByteArray& bytes);

// Loads the CoreFoundation stand-in once (the CFType values need it); aborts when it cannot.
void fuzzLoadCoreFoundation();

// Reports a broken invariant the way a sanitizer would: a message and abort.
[[noreturn]] void fuzzFail(const char* what);

// One end of a connected socket pair that reads the input and then an orderly close, as a
// service socket reads a device's replies. What the other side is sent stays unread. Inputs
// beyond what the pair buffers are cut there.
class FedSocket
{
public:
    explicit FedSocket(const QByteArray& input);
    ~FedSocket();
    FedSocket(const FedSocket&) = delete;
    FedSocket& operator=(const FedSocket&) = delete;

    int socket() const { return m_client; }

    static constexpr int kMaxInput = 128 * 1024;

private:
    int m_client = -1;
    int m_peer = -1;
};
