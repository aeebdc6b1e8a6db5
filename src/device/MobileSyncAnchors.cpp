/*
 * Builds the computer anchor for a sync from the current local time.
 */
#include "MobileSyncAnchors.h"

#include <QDateTime>

QString mobiledevice_sync_computer_anchor()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}
