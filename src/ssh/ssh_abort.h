#pragma once

#include <atomic>
#include <mutex>

// Lets the owner of a connection cut it short from another thread: the socket is shut
// down, so a blocking step of the connection's thread returns at once with an error.
// The connection's thread registers its socket and withdraws it before closing it, so a
// later abort never touches a descriptor number the process has reused.
class SshAbort {
public:
    void abort();
    bool aborted() const { return _aborted.load(); }

    void registerSocket(int fd);
    void withdrawSocket();

private:
    std::atomic<bool> _aborted{false};
    std::mutex _mutex;
    int _fd = -1;
};
