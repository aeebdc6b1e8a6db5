#pragma once

#include "VoicemailRecord.h"

#include <QList>

// Every voicemail of one source, from a device reader or a local store alike.
class IVoicemailDb
{
public:
    virtual ~IVoicemailDb() = default;
    virtual QList<_VoicemailRecord> getVoicemails() = 0;
};
