/*
 * Starts the program: process tuning first, then the Qt application, its translation and the main
 * window, then the event loop.
 */
#include "HeapTuning.h"
#include "MainWindow.h"
#include "Startup.h"
#include "Translator.h"
#include "WebSandbox.h"
#include "ZoneTuning.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // First, before anything here can start a thread.
    zonetuning::readLocalZoneOnce();
    websandbox::turnOffForRoot();
    heaptuning::restartWithHugePageHeap(argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    // Without the translation, texts show their keys; nothing else depends on it.
    Translator translator;
    translator.loadEnglish();
    QCoreApplication::installTranslator(&translator);

    int exitCode = 0;
    std::unique_ptr<MainWindow> window = startup::startUp(&exitCode);
    // No window: startup ended, with its code.
    if (!window)
        return exitCode;
    return app.exec();
}
