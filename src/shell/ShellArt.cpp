/*
 * Lists the Qt resource paths of the shell's images as one fixed list, in the order written below,
 * with nothing filtered or checked here. The ':res/' entries are icon files; the last entry has no
 * 'res/' folder and is passed through as it stands.
 */
#include "ShellArt.h"

QStringList shellart::resourceNames()
{
    return {
        QStringLiteral(":res/devices.png"),   QStringLiteral(":res/databases.png"),
        QStringLiteral(":res/iphone.png"),    QStringLiteral(":res/database.png"),
        QStringLiteral(":res/sms.png"),       QStringLiteral(":res/contacts.png"),
        QStringLiteral(":res/voicemail.png"), QStringLiteral(":res/calendar.png"),
        QStringLiteral(":res/notes.png"),     QStringLiteral(":res/call.png"),
        QStringLiteral(":res/recording.png"), QStringLiteral(":res/bookmark.png"),
        QStringLiteral(":res/filesys.png"),   QStringLiteral(":res/photo.png"),
        QStringLiteral(":res/video.png"),     QStringLiteral(":res/music.png"),
        QStringLiteral(":res/playlist.png"),  QStringLiteral(":res/ringtone.png"),
        QStringLiteral(":res/home.png"),      QStringLiteral(":res/load_itunes.png"),
        QStringLiteral(":res/mi_open_local_db_folder.png"), QStringLiteral(":res/exit.png"),
        QStringLiteral(":res/help.png"),      QStringLiteral(":res/unmount.png"),
        QStringLiteral(":res/mi_delete.png"), QStringLiteral(":res/iphone-big.png"),
        QStringLiteral(":main"),
    };
}
