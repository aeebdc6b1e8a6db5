/*
 * Builds the read-only page of one local database, centred both ways by stretches and expanding
 * spacers: a title holding the folder's name, then a grid of seven caption and count pairs set two
 * to a row, then a link to the folder's path. The counts are drawn once from the array passed in
 * and never refreshed. Activating the link calls openDbFolder, which turns the link's target back
 * into a local path and opens it.
 */
#include "LocalDbDescForm.h"

#include "DataFolders.h"
#include "FactGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using factgrid::captionLabel;
using factgrid::valueLabel;

LocalDbDescForm::LocalDbDescForm(const QDir& folder, const std::array<qint64, 7>& counts, QWidget* parent)
    : AbsMainForm(parent)
{
    setObjectName(QStringLiteral("LocalDbDescForm"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();

    QLabel* name = factgrid::titleLabel(folder.dirName(), QStringLiteral("lbDbName"), this);
    layout->addWidget(name);

    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("infoArea"));
    auto* grid = new QGridLayout(info);
    grid->setSpacing(15);
    grid->setContentsMargins(10, 25, 10, 10);
    // Columns 1 and 3 hold the values; captions sit in columns 0 and 2.
    grid->setColumnMinimumWidth(1, 120);
    grid->setColumnMinimumWidth(3, 120);
    // (caption, count index in the node's order, value label's name), row by row, two per row.
    const struct
    {
        const char* caption;
        int count;
        const char* objectName;
    } cells[] = {
        {"SMS:", 0, "lbSms"},
        {"Contacts:", 1, "lbContacts"},
        {"Calendar:", 2, "lbCalendar"},
        {"Notes:", 3, "lbNotes"},
        {"Call History:", 5, "lbCalls"},
        {"Playlists:", 6, "lbPlaylists"},
        {"Bookmarks:", 4, "lbBookmarks"},
    };
    // The display order differs from the index order: Call History is the fifth cell but reads
    // counts[5], and Bookmarks, the last, reads counts[4].
    int cell = 0;
    for (const auto& c : cells) {
        // Cell 5 (Playlists) gives row 2 and column 2, with its value in column 3. Cell 6
        // (Bookmarks) lands at row 3, column 0, which leaves columns 2 and 3 of row 3 free for the
        // path.
        const int row = cell / 2;
        const int column = (cell % 2) * 2;
        grid->addWidget(captionLabel(tr(c.caption), info), row, column);
        grid->addWidget(valueLabel(QString::number(counts[size_t(c.count)]), QString::fromLatin1(c.objectName), info),
                        row, column + 1);
        ++cell;
    }
    // Row 3 is shared with Bookmarks, which was placed by the loop.
    grid->addWidget(captionLabel(tr("Path:"), info), 3, 2);
    QLabel* link = factgrid::folderLink(folder.absolutePath(), QStringLiteral("lbPath"), 300, info);
    connect(link, &QLabel::linkActivated, this, &LocalDbDescForm::openDbFolder);
    grid->addWidget(link, 3, 3);

    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(info);
    row->addItem(new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    layout->addStretch();
}

void LocalDbDescForm::openDbFolder(const QString& link)
{
    openInExplorer(factgrid::linkedPath(link));
}
