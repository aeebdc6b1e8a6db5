#pragma once

#include <QDir>
#include <QString>
#include <QThread>

class ProgressForm;
class _IOSDevice;
class backup2tool;

// Restores <root>/<UDID> to the device with the backup tool, under a progress dialog, and turns
// the tool's known failures into texts for the user. Nothing is deleted, whatever the outcome.
// The dialog's Cancel is heard from construction on: before the tool starts it is never started.
class IOSMobileRestoreThread : public QThread
{
    Q_OBJECT
public:
    IOSMobileRestoreThread(_IOSDevice* device, const QDir& root, ProgressForm* receiver, QObject* parent = nullptr);
    ~IOSMobileRestoreThread() override;

    // The text shown for a failed restore, from the tool's error text.
    static QString errorText(const QString& toolText);
    // The web page on turning off Find My iPhone: DORVANQUILL_FIND_MY_IPHONE_HELP, else a default.
    static QString findMyIphoneHelpUrl();

public slots:
    void backupUpdate(double pg, QString status1, QString status2);

protected:
    void run() override;

private:
    _IOSDevice* m_device;
    QDir m_root;
    ProgressForm* m_receiver;
    backup2tool* m_tool;
};
