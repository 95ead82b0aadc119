#pragma once

#include <QThreadPool>

// Waits, as it goes, for what the shared thread pool still runs. Connections closed on the way
// out end their threads there (SshClient::close), and such a thread delivering its last
// events while the application object is being destroyed races with Qt's own check of it
// (a crash inside QCoreApplication::notifyInternal2 on the connection's thread). Declared
// right after the application object, it goes after everything declared later and before
// the application.
class ThreadPoolDrain {
public:
    ThreadPoolDrain() = default;
    ThreadPoolDrain(const ThreadPoolDrain &) = delete;
    ThreadPoolDrain &operator=(const ThreadPoolDrain &) = delete;
    ~ThreadPoolDrain() { QThreadPool::globalInstance()->waitForDone(); }
};
