#pragma once

// The web engine's sandbox refuses to run for root: the first web view would end the program
// (exit code 1, through the engine's own log only). As root the program therefore runs its web
// pages without that sandbox, as the engine's QTWEBENGINE_DISABLE_SANDBOX asks. The pages it
// shows are its own, with their JavaScript off and every navigation handed to the program.
namespace websandbox {

// The variable the web engine reads before its first use.
extern const char* const kDisableVariable;

// For an effective user id of 0, sets kDisableVariable to "1" unless it is set (any value the
// user gave is kept; the engine only asks whether it is set). Call before the application object
// exists and before any other thread starts.
void turnOffForRoot();

} // namespace websandbox
