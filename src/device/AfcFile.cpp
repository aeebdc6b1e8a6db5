/*
 * Wraps one open AFC file handle: each call forwards to the protocol functions on the stored
 * socket and turns every exception into -1. A status error is a whole reply, so the connection is
 * kept; any other error abandons the connection, whose stream is then out of step.
 */
#include "AfcFile.h"

#include "AfcClient.h"
#include "AfcProtocol.h"

AfcFile::~AfcFile()
{
    close();
}

int AfcFile::read(char* buffer, int count)
{
    if (count < 0)
        return -1;
    try {
        return int(afc_file_read(m_socket, m_handle, buffer, quint32(count)));
    } catch (const AfcStatusError&) {
        return -1;
    } catch (const std::exception&) {
        afc_abandon_connection(m_socket);
        return -1;
    }
}

int AfcFile::write(const char* data, int count)
{
    if (count < 0)
        return -1;
    try {
        return int(afc_file_write(m_socket, m_handle, data, quint32(count)));
    } catch (const AfcStatusError&) {
        return -1;
    } catch (const std::exception&) {
        afc_abandon_connection(m_socket);
        return -1;
    }
}

void AfcFile::close()
{
    if (m_handle == 0)
        return;
    try {
        afc_file_close(m_socket, m_handle);
    } catch (const AfcStatusError&) {
    } catch (const std::exception&) {
        afc_abandon_connection(m_socket);
    }
    // Cleared even after a failed close, so the destructor's later close sends nothing.
    m_handle = 0;
}
