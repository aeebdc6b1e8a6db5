#pragma once

#include "MbdbRecord.h"

#include <QList>
#include <QString>

// One node of a backup's file tree. A node owns the children made with new and frees them with
// itself. The nodes of a tree that BackupManifest::loadMbdb builds live in one block the
// BackupManifest owns; nodes added under them later still belong to their parent.
struct _ManifestNode {
    _ManifestNode() = default;
    _ManifestNode(_ManifestNode *parent, _MbdbRecord record, const QString &name);
    ~_ManifestNode();
    Q_DISABLE_COPY_MOVE(_ManifestNode)

    QString name;
    _MbdbRecord record;
    _ManifestNode *parent = nullptr;
    QList<_ManifestNode *> children;
};
