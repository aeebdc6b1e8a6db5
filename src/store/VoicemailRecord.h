#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// One voicemail of a backup; a plain value.
struct _VoicemailRecord
{
    QDateTime date; // arrival, from Unix seconds
    QString sender;
    int duration = 0;  // seconds
    QString audioName; // "n.amr" of the audio's backup node; empty when the backup has none
    // The audio's backup node (owned by the backup's manifest) as its address in a 64-bit
    // integer; 0 when there is none.
    QVariant audioNode = QVariant(qint64(0));
};
