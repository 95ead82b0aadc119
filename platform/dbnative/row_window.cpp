/*
 * Counts posted batches under a mutex: acquire() sleeps until a slot is free or abort() was
 * called, and release() and abort() wake the waiters after unlocking.
 */
#include "row_window.h"

namespace dbnative {

bool RowWindow::acquire()
{
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _aborted || _inFlight < kBatches; });
    if (_aborted)
        return false;
    ++_inFlight;
    return true;
}

void RowWindow::release()
{
    {
        std::lock_guard lock(_mutex);
        if (_inFlight > 0)
            --_inFlight;
    }
    _changed.notify_all();
}

void RowWindow::abort()
{
    {
        std::lock_guard lock(_mutex);
        _aborted = true;
    }
    _changed.notify_all();
}

} // namespace dbnative
