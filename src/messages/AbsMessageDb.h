#pragma once

#include "MsgStore.h"

#include <AbsDb.h>

// A message database that reads its chats and messages into a message store. Errors are
// std::runtime_error; records added before a failure stay in the store. Threads: one at a time.
class AbsMessageDb : public AbsDb
{
public:
    ~AbsMessageDb() override = default;

    // Adds the database's chats and handles to the store.
    virtual void chats(MsgStorePtr& store) = 0;
    // Adds the messages and attachments of one chat (chat > 0), else of all chats.
    virtual void messages(MsgStorePtr& store, qint64 chat) = 0;
};
