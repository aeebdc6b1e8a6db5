#pragma once

#include <QString>

// The anchors that open a sync of one data class: the data class name, the device anchor
// (every caller passes "---") and the computer anchor (the local time, see
// mobiledevice_sync_computer_anchor). A plain value; copies share the texts.
class _MobileSyncAnchors
{
public:
    _MobileSyncAnchors(const QString& dataClassName, const QString& device, const QString& computer)
        : dataClass(dataClassName), deviceAnchor(device), computerAnchor(computer)
    {
    }

    QString dataClass;
    QString deviceAnchor;
    QString computerAnchor;
};

// The current local date and time as "yyyy-MM-ddTHH:mm:ss", without a zone.
QString mobiledevice_sync_computer_anchor();
