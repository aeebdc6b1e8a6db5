#pragma once

#include <QString>
#include <functional>
#include <memory>

class MainWindow;
class ProgressForm;
class QThread;

// The program's start-up after the application object and its translation exist: the SQLite
// wrapper check, the log, the device libraries, the main window, the one-time conversion of old
// local databases. main() calls it and then runs the event loop; tests call it in-process.
namespace startup {

// Makes the worker that converts local databases in the old message format, reporting to the
// dialog. By default the message conversion; tests put in their own. An empty factory leaves a
// found "mms.db" alone (logged). Returns the previous factory.
using ConversionWorkerFactory = std::function<std::unique_ptr<QThread>(ProgressForm*)>;
ConversionWorkerFactory setConversionWorkerFactory(ConversionWorkerFactory factory);
// The default: converts every local database folder that holds "mms.db".
ConversionWorkerFactory messageConversionWorkerFactory();

// The first sub-folder of local_databases that holds "mms.db", or empty.
QString findOldFormatDatabase();

// Runs the start-up steps. Returns the shown main window, or null with the exit code in
// *exitCode when the program must end (a wrong SQLite wrapper).
std::unique_ptr<MainWindow> startUp(int* exitCode);

} // namespace startup
