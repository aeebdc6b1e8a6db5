/*
 * Restores one device's backup folder to the device through the backup tool, on its own thread,
 * and reports to a progress dialog. The constructor creates the tool for the device and root and
 * wires it to the dialog before the thread starts. run posts a starting progress, calls the step
 * hook, runs the tool once, and posts either success or the text errorText builds from the tool's
 * message. Two known messages become advice; any other becomes the error lines plus the restart
 * note.
 */
#include "IOSMobileRestoreThread.h"

#include "IOSDevice.h"
#include "IOSMobileBackupThread.h"
#include "ProgressForm.h"
#include "backup2tool.h"

#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

IOSMobileRestoreThread::IOSMobileRestoreThread(_IOSDevice* device, const QDir& root, ProgressForm* receiver,
                                               QObject* parent)
    : QThread(parent), m_device(device), m_root(root), m_receiver(receiver),
      m_tool(new backup2tool(device->device, device->uniqueDeviceId, m_root, nullptr))
{
    // Wired here rather than in run, so a Cancel pressed before the thread starts already reaches
    // the tool.
    connectTool(m_tool, this, m_receiver);
}

IOSMobileRestoreThread::~IOSMobileRestoreThread()
{
    // The tool was made without a parent, so the thread releases it; deleteLater defers this to
    // the event loop of the tool's thread.
    m_tool->deleteLater();
}

QString IOSMobileRestoreThread::findMyIphoneHelpUrl()
{
    const QString url = qEnvironmentVariable("DORVANQUILL_FIND_MY_IPHONE_HELP");
    return url.isEmpty() ? QStringLiteral("https://support.apple.com/en-us/HT201441") : url;
}

QString IOSMobileRestoreThread::errorText(const QString& toolText)
{
    const QString text = escapeToolText(toolText);
    if (text.contains(QLatin1String("Find My iPhone must be disabled"), Qt::CaseInsensitive)) {
        // The address is a setting: encode it for the attribute.
        const QString href = QString::fromLatin1(QUrl(findMyIphoneHelpUrl()).toEncoded()).toHtmlEscaped();
        return QStringLiteral("Please follow <a href=\"%1\"> this tutorial</a> to disable \"Find my iPhone\" first "
                              "and then restart your iPhone to try again.<br/><br/>")
            .arg(href);
    }
    static const QRegularExpression space(
        QStringLiteral("Insufficient free disk space on device to restore \\((\\d+) [^\\d]+ (\\d+)\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = space.match(text);
    if (match.hasMatch()) {
        // The second number is taken as bytes: 3221225472 / 1024³ = 3.0, printed with one
        // significant digit as "3"; 1.6 GB would show as "2".
        const double gigabytes = double(match.captured(2).toLongLong()) / 1024 / 1024 / 1024;
        return QStringLiteral("%1 GB free disk space on your device is required restore data.  Please remove some "
                              "camera roll videos from your device to computer to free up disk space first and then "
                              "try again.")
            .arg(QString::number(gigabytes, 'g', 1));
    }
    // The raw text is passed here, since toolErrorLines escapes it itself.
    return toolErrorLines(toolText) + restartNote();
}

void IOSMobileRestoreThread::backupUpdate(double pg, QString, QString)
{
    // The status texts are dropped and the fraction is truncated, 42.9 to 42.
    ProgressForm::postProgress(m_receiver, QString(), int(pg), QString());
}

void IOSMobileRestoreThread::run()
{
    ProgressForm::postProgress(m_receiver, QStringLiteral("Transferring data to Device..."), 0, QString());
    reachStep("run tool");
    try {
        m_tool->run(_Backup2ToolParams(BACKUP2TOOL_RESTORE));
    } catch (const std::exception& e) {
        // Returning here keeps the success post from following an error.
        ProgressForm::postError(m_receiver, errorText(QString::fromUtf8(e.what())));
        return;
    }
    ProgressForm::postSucceed(m_receiver, QString());
}
