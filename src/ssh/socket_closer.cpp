/*
 * Hands descriptors from any calling thread to one background thread through a list guarded by a
 * mutex. The first non-empty call starts that thread. Callers give up the descriptors and must not
 * use or close them afterwards.
 */
#include "ssh/socket_closer.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Closing {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<int> fds;
};

Closing &closing()
{
    // Never destroyed: its thread waits on it until the process ends.
    static Closing *const shared = [] {
        auto *state = new Closing;
        std::thread([state] {
            pthread_setname_np(pthread_self(), "ssh-close");
            std::vector<int> fds;
            for (;;) {
                {
                    std::unique_lock<std::mutex> guard(state->lock);
                    state->wake.wait(guard, [state] { return !state->fds.empty(); });
                    // Swapping empties the shared list under the lock, so the slow closes below
                    // run without it and callers never wait for them.
                    fds.swap(state->fds);
                }
                for (const int fd : fds)
                    ::close(fd);
                fds.clear();
            }
        }).detach();
        return state;
    }();
    return *shared;
}

} // namespace

void closeSocketsAside(const QList<int> &fds)
{
    if (fds.isEmpty())
        return;
    Closing &state = closing();
    {
        const std::lock_guard<std::mutex> guard(state.lock);
        state.fds.insert(state.fds.end(), fds.cbegin(), fds.cend());
    }
    state.wake.notify_one();
}
