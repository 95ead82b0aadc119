#pragma once

#include <functional>
#include <qcoro/qcorotask.h>

// Runs a short CPU-bound job (password hashing) on the process's shared thread pool
// and resumes the caller on its own thread when it ends; a failure of the work is
// rethrown there. The job owns what it captures, so a caller that goes away
// meanwhile leaves nothing dangling.
QCoro::Task<> runOnWorkerThread(std::function<void()> work);
