#pragma once

// File names the exports make from outside texts (a device's attachment path, a note's summary).
// Pure functions of their arguments; callable from any thread.

#include <QString>

class FreeFileNames;

// The longest file name Linux file systems take, in UTF-8 bytes.
inline constexpr int kMaxFileNameBytes = 255;

// NAME without NUL and other control characters, cut to at most MAXBYTES UTF-8 bytes at a
// code-point boundary; the suffix (from the last dot) is kept when it leaves room for a base.
QString fitFileName(const QString& name, int maxBytes = kMaxFileNameBytes);

// A free name (NAMES) for a new file at PATH, whose name fits the limit: when the number that
// keeps it free ("name(1).txt") pushes the name past kMaxFileNameBytes, the base is cut by as
// much, and again when the cut name's own number grows a digit. PATH's name fits already.
QString takeFittingFileName(FreeFileNames& names, const QString& path);

// The name a copy of an attachment gets: the last component of its device path, cleaned by
// sanitizeFileName and fitFileName. A name that cleans to "", "." or ".." would name the target
// folder or its parent: it becomes "attachment".
QString attachmentCopyName(const QString& devicePath);
