#pragma once

#include <QString>
#include <QStringList>

// Every test binary, run by CTest or by hand, starts in a private environment made before Qt
// starts: a fresh temporary HOME (removed at exit) with XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR inside, HC_BACKUP_TEMP_VOLUMES empty (device backups go into
// the data folder there), QT_QPA_PLATFORM=offscreen, QTWEBENGINE_DISABLE_SANDBOX=1, TZ=UTC (or
// HC_TEST_TZ when set) and LC_ALL=C.UTF-8.
// Child processes inherit it through HC_TEST_ENV and leave its removal to the parent.
namespace testenv {

// The private HOME of this run.
QString home();

// Where the sources and the build tree are, for fixtures and built programs.
QString sourceDir();
QString binaryDir();
QString binDir();
QString python();

// Writes the run command's sample device (every content the generators can write) as
// <parent>/<folder>; extra options follow the preset and override it (for example "--udid").
// False, with the generator's output in *error, when it fails.
bool makeRunSampleDevice(const QString& parent, const QString& folder, const QStringList& extra = {},
                         QString* error = nullptr);

// How many times TEXT stands in a simulated device's journal (DEVICEFOLDER/journal.log, where the
// device library notes each service session and change); 0 while there is no journal.
int journalCount(const QString& deviceFolder, const QString& text);

} // namespace testenv
