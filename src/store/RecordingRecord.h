#pragma once

#include <QDateTime>
#include <QString>

// One voice memo; a plain value.
struct _RecordingRecord
{
    QDateTime date;
    int duration = 0; // seconds
    QString path;     // the file's path on the device
};
