#pragma once

#include "AbsMainForm.h"

class _IOSDevice;

// The page of a device node: its name, a picture and a grid of its facts with a link to its cache
// folder (created here when missing). Reads the record only while it is built. No actions.
class IOSDeviceInfoForm : public AbsMainForm
{
    Q_OBJECT
public:
    IOSDeviceInfoForm(_IOSDevice* device, QWidget* parent = nullptr);
    QList<QAction*> toolbarActions() override { return {}; }

public slots:
    // The link's href is a file URL; the folder opened is the local path it stands for.
    void openBackupFolder(const QString& link);
};
