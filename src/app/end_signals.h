#pragma once

#include <QObject>
#include <functional>

// SIGTERM, SIGINT and SIGHUP (a desktop session ending, `kill`, a closed terminal) as a
// request to end the app: the handler only writes the signal's number to a pipe, which the
// UI thread reads, so the app ends through its own shutdown rather than at once.
namespace end_signals {
// Before the application object: a signal from then on waits in the pipe until `watch`.
void install();
// Calls `end` on the UI thread at the first signal (also one that came before this call)
// and gives the signals back their default action, so that a second one, while the app is
// ending, ends the process at once.
void watch(QObject *context, std::function<void()> end);
} // namespace end_signals
