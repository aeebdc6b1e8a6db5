#include "Startup.h"

#include "AppInfo.h"
#include "DataFolders.h"
#include "FileModes.h"
#include "LocalDbFolders.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "MobileDeviceLibraries.h"
#include "PagesRegistry.h"
#include "ProgramKey.h"
#include "ProgressForm.h"
#include "ShellLinks.h"
#include "UpdateLocalDbThread.h"
#include "VersionCheck.h"
#include "WorkerRun.h"

#include <sqlite_qt.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

namespace {

startup::ConversionWorkerFactory& conversionFactory()
{
    static startup::ConversionWorkerFactory factory = startup::messageConversionWorkerFactory();
    return factory;
}

// Before the log exists, so it does not go through the error box and its report.
void showStartupError(const QString& text)
{
    QMessageBox::critical(nullptr, QString::fromUtf8(appinfo::kProductName), text);
}

} // namespace

startup::ConversionWorkerFactory startup::setConversionWorkerFactory(ConversionWorkerFactory factory)
{
    ConversionWorkerFactory previous = std::move(conversionFactory());
    conversionFactory() = std::move(factory);
    return previous;
}

startup::ConversionWorkerFactory startup::messageConversionWorkerFactory()
{
    return
        [](ProgressForm* dialog) -> std::unique_ptr<QThread> { return std::make_unique<UpdateLocalDbThread>(dialog); };
}

QString startup::findOldFormatDatabase()
{
    const QDir root = localDatabasesDir();
    for (const QString& name : localdbfolders::wholeNames()) {
        const QString folder = root.absoluteFilePath(name);
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("mms.db"))).isFile())
            return folder;
    }
    return {};
}

std::unique_ptr<MainWindow> startup::startUp(int* exitCode)
{
    *exitCode = 0;
    // Checked before anything is written: a wrong wrapper leaves no data folder behind.
    if (const int code = checkSqliteVersion(sqlite_qt_version(), showStartupError)) {
        *exitCode = code;
        return nullptr;
    }

    // Before the data folder is made: what the program keeps (its databases with the backups'
    // decrypted content, caches, logs) is its user's alone, also in a data folder an older run
    // left open to others.
    filemodes::makeCreatedFilesPrivate();
    filemodes::addPrivateFolder(dataDir().absolutePath());
    filemodes::addPrivateFolder(privateCachePath());
    installLogHandler(dataDir().absoluteFilePath(QStringLiteral("qlogs")), 10);
    qInfo("%s %s started", appinfo::kProductName, appinfo::kVersion);
    programkey::removeLeftovers();

    QString libraryError;
    if (!mobiledevice_load_libraries(libraryError))
        qWarning() << libraryError;

    pages::registerPages();
    auto window = std::make_unique<MainWindow>();
    window->show();

    if (!mobiledevice_libraries_loaded()) {
        const QString help = shelllinks::webAddress(shelllinks::helpPath());
        showWarningMessage(QCoreApplication::translate("QObject", "IDS_NONE_INSTALL_ITUNES")
                               .arg(shelllinks::linkHtml(help, QStringLiteral("HERE"))));
    }

    const QString oldFormat = findOldFormatDatabase();
    if (!oldFormat.isEmpty()) {
        if (!conversionFactory()) {
            qWarning() << "old message database left as it is (no conversion available):" << oldFormat;
        } else {
            ProgressForm dialog(QString(), nullptr);
            dialog.setCancelEnabled(false);
            std::unique_ptr<QThread> worker = conversionFactory()(&dialog);
            if (worker) {
                // Success or failure was shown by the dialog; start-up goes on either way.
                (void)runWorker(dialog, *worker);
            }
        }
    }
    return window;
}
