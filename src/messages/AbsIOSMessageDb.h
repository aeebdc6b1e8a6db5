#pragma once

#include "AbsMessageDb.h"

#include <QString>

// A device message database in one of the two layouts, 5 or 6.
class AbsIOSMessageDb : public AbsMessageDb
{
public:
    ~AbsIOSMessageDb() override = default;

    virtual int iosVersion() const = 0;

    // 6 when the file holds the tables chat, handle, chat_handle_join, message and
    // chat_message_join (exact names), else 5. Opens the existing file only, never creating
    // one; a missing file or one that is no database throws the wrapper's std::runtime_error.
    static int probeVersion(const QString& path);
};
