#include "AppInfo.h"
#include "DataFolders.h"
#include "LogHandler.h"
#include "Translator.h"
#include "VersionCheck.h"

#include <sqlite_qt.h>

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

namespace {

void showStartupError(const QString& text)
{
    QMessageBox::critical(nullptr, QString::fromUtf8(appinfo::kProductName), text);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    // Without the translation, texts show their keys; nothing else depends on it.
    Translator translator;
    translator.loadEnglish();
    QCoreApplication::installTranslator(&translator);

    // Checked before anything is written: a wrong wrapper leaves no data folder behind.
    if (const int code = checkSqliteVersion(sqlite_qt_version(), showStartupError))
        return code;

    installLogHandler(dataDir().absoluteFilePath(QStringLiteral("qlogs")), 10);
    qInfo("%s %s started", appinfo::kProductName, appinfo::kVersion);

    QMainWindow window;
    window.setWindowTitle(QObject::tr(appinfo::kProductName));
    window.show();
    return app.exec();
}
