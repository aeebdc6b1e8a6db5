#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QSharedPointer>

class BackupManifest;

// The backups of the chooser: a flat list, newest first, with the columns Name, Backup Date and
// Path. Each row shares its backup; dropping the row releases that share. GUI thread only.
class ItemModelLoadBk : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct _BKItemNode
    {
        _BKItemNode(const QSharedPointer<BackupManifest>& bk);
        int type = 0;
        QString text;
        QSharedPointer<BackupManifest> backup;
    };

    explicit ItemModelLoadBk(QObject* parent = nullptr);
    ~ItemModelLoadBk() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Inserts a row before the first backup dated earlier (after equal dates) and returns its node.
    _BKItemNode* addBackup(const QSharedPointer<BackupManifest>& backup);
    // The node of a valid index, else null.
    _BKItemNode* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(const _BKItemNode* node) const;
    const QList<_BKItemNode*>& nodes() const { return m_nodes; }

private:
    QList<_BKItemNode*> m_nodes; // owned
};
