#pragma once

#include <QtGlobal>

// One open device file of an AfcClient connection; must not outlive the connection. Nothing
// here throws: failures give -1.
class AfcFile
{
public:
    AfcFile() = default;
    ~AfcFile();
    AfcFile(const AfcFile&) = delete;
    AfcFile& operator=(const AfcFile&) = delete;

    int socket() const { return m_socket; }
    quint64 handle() const { return m_handle; }

    // Byte counts, or -1.
    int read(char* buffer, int count);
    int write(const char* data, int count);
    // Sends the close when open, ignores its errors, and marks the file closed.
    void close();

private:
    friend class AfcClient;
    int m_socket = 0;
    quint64 m_handle = 0;
};
