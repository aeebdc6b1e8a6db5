#pragma once

#include <QList>
#include <QString>

// One application the user installed: its bundle identifier and the name shown for it (the
// bundle name, or the identifier when the name is empty).
struct _InstalledApp
{
    QString bundleId;
    QString displayName;
};

// The user's applications from the device's installation_proxy "Browse" exchange. Replies are
// read until one says "Status" "Complete" (any case); the list is then sorted by display name in
// lower case. A reply carrying "Error", a device error or a time-out ends the exchange early with
// the applications received so far, in arrival order. Entries that are not dictionaries or carry
// no bundle identifier are skipped (an empty identifier would open the media area instead of a
// container). Never throws; waits ServiceTimeouts::normalMs() per message. Any one thread.
QList<_InstalledApp> browseUserApplications(void* device);

// Strictly less by display name in lower case.
bool appNameLessThan(const _InstalledApp& a, const _InstalledApp& b);
