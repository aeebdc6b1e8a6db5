#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

// The folders "bubble" (style sheet, bubble slices, empty_photo.jpg) and "emoji" (one picture per
// emoji code) that ship beside the program, read by the HTML export and the message painter.

// The folder holding "bubble" and "emoji": the program's folder unless a test redirected it.
QDir messageArtDir();
// For tests: a folder to read "bubble" and "emoji" from; empty restores the program's folder.
// Set before any painting starts (the slices are loaded once).
void setMessageArtDirForTests(const QString& path);

// The page and bubble background of printed messages.
QColor bubbleBackground();

// The nine slices (reading order) of the received (sent = false) or sent bubble, decoded once per
// run under a thread-safe one-time initialisation; a missing picture is a null image.
const QImage& bubbleSlice(bool sent, int index);

// "bubble/empty_photo.jpg", decoded on each call (it is small); null when missing.
QImage emptyPhoto();
