/*
 * Wraps the mobilesync write path. Session owns the socket from start to finish. StoreBatch ties
 * one local-store transaction to a scope. percentOf turns counts into a progress value.
 */
#include "SyncWrite.h"

#include <AbsLocalDb.h>
#include <MobileSync.h>
#include <ServiceSocket.h>

#include <cmath>
#include <exception>

namespace syncwrite {

Session::Session(void* device, const QString& dataClass)
    : m_anchors(dataClass, QStringLiteral("---"), mobiledevice_sync_computer_anchor())
{
    // A constructor that throws never runs its destructor, so a socket opened before the failure
    // is closed here.
    try {
        mobiledevice_sync_start(device, m_anchors, m_socket, true);
    } catch (...) {
        if (m_socket >= 0)
            mobiledevice_close_socket(m_socket);
        throw;
    }
}

Session::~Session()
{
    if (m_socket >= 0)
        mobiledevice_close_socket(m_socket);
}

CFType Session::send(const CFType& records)
{
    return mobiledevice_sync_process_changes(m_socket, records, m_anchors,
                                             CFType::fromString(QStringLiteral("___EmptyParameterString___")));
}

void Session::finish()
{
    mobiledevice_sync_finish(m_socket, m_anchors);
    mobiledevice_close_socket(m_socket);
    // Marked as closed so the destructor does not close it a second time.
    m_socket = -1;
}

StoreBatch::StoreBatch(AbsLocalDb& store) : m_store(store)
{
    m_store.beginTran();
}

StoreBatch::~StoreBatch()
{
    if (!m_open)
        return;
    try {
        m_store.endTran(false);
    } catch (const std::exception&) {
        m_store.close();
    }
}

void StoreBatch::commit()
{
    m_store.endTran(true);
    m_open = false;
}

int percentOf(int done, int total)
{
    // Example: 2 of 3 gives 66.
    return total > 0 ? int(std::trunc(double(done) * 100.0 / double(total))) : -1;
}

} // namespace syncwrite
