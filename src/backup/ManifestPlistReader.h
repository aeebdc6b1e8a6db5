#pragma once

#include "ManifestInfo.h"

#include <QByteArray>
#include <QString>

// Reads the facts out of the bytes of a Manifest.plist (XML or binary). Throws
// std::runtime_error naming PATH when the bytes are no property list or hold no dictionary at
// the top; missing or mistyped entries give empty facts. Private to the backup folder object.
_ManifestInfo readManifestPlist(const QByteArray &data, const QString &path);

// The "Phone Number" of the bytes of an Info.plist (XML or binary); empty when they hold none, or
// no property list.
QString readInfoPlistPhoneNumber(const QByteArray &data);
