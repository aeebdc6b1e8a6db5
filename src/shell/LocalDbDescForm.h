#pragma once

#include "AbsMainForm.h"

#include <QDir>
#include <array>

// The page of a local database node: the database's name and a grid of its seven item counts
// (messages, contacts, calendar events, notes, bookmarks, calls, playlists, as the node holds
// them) with a link that opens its folder. Shows the counts of the moment it was made. No actions.
class LocalDbDescForm : public AbsMainForm
{
    Q_OBJECT
public:
    LocalDbDescForm(const QDir& folder, const std::array<qint64, 7>& counts, QWidget* parent = nullptr);
    QList<QAction*> toolbarActions() override { return {}; }

public slots:
    // The link's href is a file URL; the folder opened is the local path it stands for.
    void openDbFolder(const QString& link);
};
