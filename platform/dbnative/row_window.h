#pragma once

#include <condition_variable>
#include <mutex>

namespace dbnative {

// Row batches posted but not yet freed by the host. A statement waits while the window is
// full, so a result of any size holds at most kBatches batches in memory.
class RowWindow {
public:
    static constexpr int kBatches = 4;

    // False once the window was aborted (close of the connection).
    bool acquire();
    void release();
    void abort();

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _inFlight = 0;
    bool _aborted = false;
};

} // namespace dbnative
