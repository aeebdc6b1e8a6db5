#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QWidget;
class _IOSDevice;
struct _FileEntry;

// The export tail the media pages (music and ringtones, voice memos, photos and videos) share:
// the folder question, the copy of device files into it, and the notice that sends transfers
// to iTunes. GUI thread; boxes and dialogs are parented to the page given.
namespace devicefileexport {
// The folder the user picks, made with its missing parents; empty when the question is
// cancelled or the folder cannot be made (said in an error box).
QString chooseFolder(QWidget* page);
// Copies the device files of ENTRIES into FOLDER under a progress dialog titled TITLE; the
// download worker reports the outcome through that dialog. A device without a handle (a
// virtual one) gets its "No device connection." and nothing is written.
void download(QWidget* page, _IOSDevice* device, const std::vector<std::unique_ptr<_FileEntry>>& entries,
              const QString& folder, const QString& title);
// The warning TEXT (why the items cannot go straight onto an iPhone) followed by the "Here"
// link to the tutorial on syncing them through iTunes.
void showUseITunesNotice(const QString& text);
} // namespace devicefileexport
