/*
 * Keeps one table, indexed by node type, that pairs each type with its icon resource and, for
 * device categories, its untranslated caption. Both lookups check the range 1..NODE_TYPE_LAST and
 * a null entry before they read the table.
 */
#include "ItemNodeType.h"

namespace {
struct TypeInfo
{
    const char* icon;
    const char* caption;
};

// Sized NODE_TYPE_LAST + 1 so that the index equals the type; entries 0 and 4 are empty, and the
// order must follow the enum's values.
const TypeInfo kTypes[NODE_TYPE_LAST + 1] = {
    {nullptr, nullptr},
    {":res/devices.png", nullptr},
    {":res/databases.png", nullptr},
    {":res/iphone.png", nullptr},
    {nullptr, nullptr},
    {":res/database.png", nullptr},
    {":res/sms.png", "Messages"},
    {":res/contacts.png", "Contacts"},
    {":res/voicemail.png", "Voicemail"},
    {":res/calendar.png", "Calendar"},
    {":res/notes.png", "Notes"},
    {":res/call.png", "Call History"},
    {":res/recording.png", "Recordings"},
    {":res/bookmark.png", "Bookmarks"},
    {":res/filesys.png", "File System"},
    {":res/photo.png", "Photos"},
    {":res/video.png", "Videos"},
    {":res/music.png", "Music"},
    {":res/playlist.png", "Playlists"},
    {":res/ringtone.png", "Ringtones"},
};
} // namespace

QString itemnodetype::iconResource(int type)
{
    // The range is checked first, so an out-of-range type never indexes the table.
    if (type < 1 || type > NODE_TYPE_LAST || !kTypes[type].icon)
        return {};
    return QString::fromLatin1(kTypes[type].icon);
}

const char* itemnodetype::deviceCaption(int type)
{
    if (type < 1 || type > NODE_TYPE_LAST || !kTypes[type].caption)
        return "";
    return kTypes[type].caption;
}
