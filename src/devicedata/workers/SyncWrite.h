#pragma once

#include <CFType.h>
#include <MobileSyncAnchors.h>

#include <functional>

class AbsLocalDb;

namespace syncwrite {

// One writing session of a data class: started with the ping, changes sent, finished. The socket
// is closed on every path: by finish(), or by the destructor when the session is abandoned (the
// device then discards what it was sent).
class Session
{
public:
    Session(void* device, const QString& dataClass);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The device's remap dictionary (sent id to device id); null when it sent none.
    CFType send(const CFType& records);
    void finish();

private:
    _MobileSyncAnchors m_anchors;
    int m_socket = -1;
};

// One batch's store transaction: begun at construction, rolled back by the destructor unless
// commit() ran (a roll-back that fails closes the store, which drops it all the same).
class StoreBatch
{
public:
    explicit StoreBatch(AbsLocalDb& store);
    ~StoreBatch();
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    void commit();

private:
    AbsLocalDb& m_store;
    bool m_open = true;
};

// Test seam of the writers: called on the worker thread after each committed batch (counting
// from 1); a throw fails the run there, and the test may cancel the dialog or set faults.
using BatchHook = std::function<void(int batch)>;

// The percent of DONE out of TOTAL, truncated; -1 (no percentage) for a total of 0.
int percentOf(int done, int total);

} // namespace syncwrite
