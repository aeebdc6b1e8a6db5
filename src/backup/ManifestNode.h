#pragma once

#include "MbdbRecord.h"

#include <QList>
#include <QString>

// One node of a backup's file tree. A node owns its children and frees them with itself; the
// root lives inside BackupManifest, every other node on the heap under its parent.
struct _ManifestNode {
    _ManifestNode(_ManifestNode *parent, _MbdbRecord record, const QString &name);
    ~_ManifestNode();
    Q_DISABLE_COPY_MOVE(_ManifestNode)

    QString name;
    _MbdbRecord record;
    _ManifestNode *parent = nullptr;
    QList<_ManifestNode *> children;
};
