#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dbnative {

class Engine;
class RowWindow;

// One handle: its engine and the worker thread that runs its statements in order.
class Connection {
public:
    Connection();
    ~Connection();

    // Runs on the worker: opens the engine, then answers CONN_OPEN_OK with handle; on a
    // failure calls failed() (which lets go of the connection) and answers CONN_ERROR.
    void open(int type, std::string dsn, bool oneStatement, int64_t handle, int64_t port,
              std::function<void()> failed);
    // wholeResult: the host reads every row (see DBNATIVE_QUERY_WHOLE_RESULT).
    void query(std::string statement, bool wholeResult, int64_t port);
    // Out of band, on a thread of its own: interrupts the running statement. The engine's
    // interrupt may connect to the server (PQcancel, KILL QUERY), and the caller's thread
    // may be the one that relays that connection (an SSH tunnel), so the caller never waits.
    static void kill(std::shared_ptr<Connection> connection, int64_t port);
    // Out of band: stops the running statement, fails the queued ones, closes the engine,
    // answers CONN_CLOSE_OK. The object is gone afterwards.
    static void close(std::shared_ptr<Connection> connection, int64_t port);

private:
    void enqueue(std::function<void()> job);
    void work();
    void runStatement(const std::string &statement, bool wholeResult, int64_t port);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    std::atomic<bool> _closing{false};
    std::atomic<bool> _running{false};
    std::atomic<bool> _killed{false};
    std::shared_ptr<RowWindow> _window;
    std::unique_ptr<Engine> _engine;
    std::mutex _engineMutex; // guards _engine's lifetime against interrupt()
    std::thread _thread;
};

} // namespace dbnative
