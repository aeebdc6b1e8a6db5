/*
 * Builds the device page once from the record: a title elided to the page's width, then a row with
 * the device picture and a grid of facts. In the grid, rows 0 to 2 hold captions in columns 0 and
 * 2 and values in columns 1 and 3. The cache path cell is a folder link whose activation reaches
 * openBackupFolder, the only method called after construction.
 */
#include "IOSDeviceInfoForm.h"

#include "DataFolders.h"
#include "FactGrid.h"
#include "IOSDevice.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using factgrid::captionLabel;
using factgrid::valueLabel;

IOSDeviceInfoForm::IOSDeviceInfoForm(_IOSDevice* device, QWidget* parent) : AbsMainForm(parent)
{
    setObjectName(QStringLiteral("IOSDeviceInfoForm"));
    auto* layout = new QVBoxLayout(this);

    // DEVICE must not be null; it is dereferenced throughout the constructor.
    QLabel* name = factgrid::titleLabel(device->deviceName, QStringLiteral("lbDeviceName"), this);
    layout->addStretch();
    layout->addWidget(name);

    auto* row = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("lbLogo"));
    logo->setTextFormat(Qt::RichText);
    logo->setText(QStringLiteral("<img src=\":res/iphone-big.png\" height=\"150\"/>"));
    row->addStretch();
    row->addWidget(logo);

    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("infoArea"));
    auto* grid = new QGridLayout(info);
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    // Minimum widths on the two value columns keep a short or empty value from collapsing its
    // column.
    grid->setColumnMinimumWidth(1, 120);
    grid->setColumnMinimumWidth(3, 120);
    grid->addWidget(captionLabel(tr("Device:"), info), 0, 0);
    grid->addWidget(valueLabel(device->modelName(), QStringLiteral("lbModel"), info), 0, 1);
    grid->addWidget(captionLabel(tr("IOS Version:"), info), 0, 2);
    grid->addWidget(valueLabel(device->productVersion, QStringLiteral("lbVersion"), info), 0, 3);
    grid->addWidget(captionLabel(tr("Serial:"), info), 1, 0);
    grid->addWidget(valueLabel(device->serialNumber, QStringLiteral("lbSerial"), info), 1, 1);
    grid->addWidget(captionLabel(tr("Device ID:"), info), 1, 2);
    grid->addWidget(valueLabel(device->uniqueDeviceId, QStringLiteral("lbUdid"), info), 1, 3);
    grid->addWidget(captionLabel(tr("IMEI:"), info), 2, 0);
    grid->addWidget(valueLabel(device->imei, QStringLiteral("lbImei"), info), 2, 1);
    grid->addWidget(captionLabel(tr("Cache Path:"), info), 2, 2);

    // An absolute path, so the link's file URL and its tool tip name the full folder.
    const QString cachePath = device->cacheDir().absolutePath();
    // The 250-pixel cap keeps a long folder name from widening the grid.
    QLabel* link = factgrid::folderLink(cachePath, QStringLiteral("lbCachePath"), 250, info);
    connect(link, &QLabel::linkActivated, this, &IOSDeviceInfoForm::openBackupFolder);
    grid->addWidget(link, 2, 3);

    row->addWidget(info);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

void IOSDeviceInfoForm::openBackupFolder(const QString& link)
{
    // linkedPath maps the file URL back to a local path; any other href is passed on as it is.
    openInExplorer(factgrid::linkedPath(link));
}
