#pragma once

#include <AbsDb.h>

#include <QString>

// The recycle database beside a message database ("recycle.db"). The message databases only
// construct and destroy it: nothing here opens or creates the file.
class MessageRecycleDb : public AbsDb
{
public:
    explicit MessageRecycleDb(const QString& recyclePath) : path(recyclePath) {}
    ~MessageRecycleDb() override = default;

    // Nothing opens the recycle database yet; the message databases never call this.
    void open() override {}

    const QString path;
};
