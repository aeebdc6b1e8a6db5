#pragma once

// The program's log: every message sent through Qt's message functions, from any thread, goes to
// one UTF-8 file per day, "log-yyyyMMdd.txt" named by the date of the run's first message, in
// the log folder. Lines are "(D hh:mm:ss) text" for debug, "(W ...)", "(C ...)", "(F ...)" for
// warning, critical and fatal, and "(hh:mm:ss) text" for any other kind; each is flushed at
// once, debug texts also go to standard output, and a fatal message aborts after its line is
// written. One mutex serialises the handler, so lines from several threads never interleave.
// Nothing here reports a failure: without a usable folder the program runs on without a log.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

// Sets the log folder, removes all but the `keep` last plain files in it (by name) and installs
// logMessageHandler as Qt's message handler.
void installLogHandler(const QString& folder, int keep);

// The installed handler.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

namespace logging {
using Clock = std::function<QDateTime()>;
// For tests: replaces the local clock; an empty function restores the system clock.
void setClockForTests(Clock clock);
// For tests: closes the log file and restores Qt's default handler, as at the end of a run.
void resetForTests();
} // namespace logging
