#pragma once

#include "MsgStore.h"

#include <AbsDb.h>

#include <algorithm>
#include <functional>

// A message database that reads its chats and messages into a message store. Errors are
// std::runtime_error; records added before a failure stay in the store. Threads: one at a time.
class AbsMessageDb : public AbsDb
{
public:
    // Told, on the reading thread, at each row messages() reads: the rows read so far and about
    // how many it reads in all (at least as many as read). It may throw to stop the read.
    using RowHook = std::function<void(qint64 read, qint64 expected)>;

    ~AbsMessageDb() override = default;

    // Adds the database's chats and handles to the store.
    virtual void chats(MsgStorePtr& store) = 0;
    // Adds the messages and attachments of one chat (chat > 0), else of all chats.
    virtual void messages(MsgStorePtr& store, qint64 chat) = 0;

    void setRowHook(RowHook hook) { m_rowHook = std::move(hook); }

protected:
    // Starts the count of a read; EXPECTED, asked only when a hook is set, estimates its rows.
    void startRows(const std::function<qint64()>& expected)
    {
        m_rowsRead = 0;
        m_rowsExpected = m_rowHook ? expected() : 0;
    }
    void rowRead()
    {
        ++m_rowsRead;
        if (m_rowHook)
            m_rowHook(m_rowsRead, std::max(m_rowsRead, m_rowsExpected));
    }

private:
    RowHook m_rowHook;
    qint64 m_rowsRead = 0;
    qint64 m_rowsExpected = 0;
};
