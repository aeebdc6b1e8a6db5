#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One file or folder of a device or disk tree, always on the heap. An entry owns its children
// (destroying it destroys them first) but not its parent; the constructor does not link the
// entry into the parent's children: the creator appends it. Not copyable.
struct _FileEntry
{
    _FileEntry(_FileEntry* parent, bool isFolder, const QString& path, const QString& label, bool canImport,
               bool canExport, bool canDelete, const QString& appId);
    ~_FileEntry();
    _FileEntry(const _FileEntry&) = delete;
    _FileEntry& operator=(const _FileEntry&) = delete;

    // Files in this subtree, the entry itself included (a folder counts 0).
    qint64 countFiles() const;

    _FileEntry* parent = nullptr;
    QString name;  // last component of path; empty for "/"
    QString label; // shown instead of name when not empty
    QString path;  // AFC path on the device, or absolute path on disk
    bool isFolder = false;
    QDateTime modified;
    qint64 size = 0;
    QList<_FileEntry*> children;
    bool canImport = false; // files may be uploaded into this folder
    bool canExport = false;
    bool canDelete = false;
    QString appId; // the application whose container holds the entry; empty elsewhere
};

// By name in lower case, UTF-16 code units, ascending; the label plays no part.
bool fileEntryLessThan(const _FileEntry* a, const _FileEntry* b);
