/*
 * Finds the art folder and decodes its pictures. The folder path is read and set under g_dirMutex,
 * so a test may redirect it from any thread.
 */
#include "MessageArt.h"

#include <QCoreApplication>
#include <QMutex>

#include <array>

namespace {

QMutex g_dirMutex;
QString g_testDir;

} // namespace

QDir messageArtDir()
{
    QMutexLocker lock(&g_dirMutex);
    return QDir(g_testDir.isEmpty() ? QCoreApplication::applicationDirPath() : g_testDir);
}

void setMessageArtDirForTests(const QString& path)
{
    QMutexLocker lock(&g_dirMutex);
    g_testDir = path;
}

QColor bubbleBackground()
{
    return QColor(219, 226, 237, 255);
}

const QImage& bubbleSlice(bool sent, int index)
{
    using Slices = std::array<QImage, 9>;
    // Function statics are initialised once, thread-safely, on first use.
    static const std::array<Slices, 2> slices = [] {
        // The 18 pictures come from the folder current at the first call. Kind 0 (bb1_01 to
        // bb1_09) holds the received slices and kind 1 (bb2_*) the sent ones, and index must be 0
        // to 8.
        std::array<Slices, 2> all;
        const QDir dir = messageArtDir();
        for (int kind = 0; kind < 2; ++kind) {
            for (int i = 0; i < 9; ++i)
                all[kind][i] = QImage(dir.filePath(QStringLiteral("bubble/bb%1_0%2.png").arg(kind + 1).arg(i + 1)));
        }
        return all;
    }();
    return slices[sent ? 1 : 0][index];
}

QImage emptyPhoto()
{
    return QImage(messageArtDir().filePath(QStringLiteral("bubble/empty_photo.jpg")));
}
