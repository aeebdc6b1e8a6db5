#pragma once

#include <QString>

// The node types of the navigation tree (the `type` of its nodes).
enum ItemNodeType {
    NODE_ROOT_DEVICE = 1,
    NODE_ROOT_LOCALDB = 2,
    NODE_IOS_DEVICE = 3,
    // 4 is never used
    NODE_LOCALDB = 5,
    NODE_SMS = 6,
    NODE_CONTACTS = 7,
    NODE_VOICEMAIL = 8,
    NODE_CALENDAR = 9,
    NODE_NOTES = 10,
    NODE_CALL_HISTORY = 11,
    NODE_RECORDINGS = 12,
    NODE_BOOKMARKS = 13,
    NODE_FILE_SYSTEM = 14,
    NODE_PHOTOS = 15,
    NODE_VIDEOS = 16,
    NODE_MUSIC = 17,
    NODE_PLAYLISTS = 18,
    NODE_RINGTONES = 19,
    NODE_TYPE_LAST = 19
};

namespace itemnodetype {
// The icon resource of a type; empty for 4 and types outside 1..19.
QString iconResource(int type);
// The English caption of a category under a device (the translator's source text), such as
// "Call History"; empty for types that are not categories.
const char* deviceCaption(int type);
} // namespace itemnodetype
