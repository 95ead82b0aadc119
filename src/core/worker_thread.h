#pragma once

#include <functional>
#include <qcoro/qcorotask.h>

// Runs work on a thread of its own and resumes the caller on its own thread when it
// ends; a failure of the work is rethrown there. For short CPU-bound jobs that must
// not block the UI (password hashing). The thread deletes itself when done, so a
// caller that goes away meanwhile leaves nothing dangling.
QCoro::Task<> runOnWorkerThread(std::function<void()> work);
