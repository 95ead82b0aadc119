#include "connection.h"

#include "engine.h"
#include "host.h"
#include "include/dbnative.h"
#include "result_writer.h"
#include "row_window.h"

namespace dbnative {
namespace {

constexpr const char *kClosedText = "The connection is closed.";

} // namespace

Connection::Connection() : _window(std::make_shared<RowWindow>())
{
    _thread = std::thread([this] { work(); });
}

Connection::~Connection()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void Connection::open(int type, std::string dsn, bool oneStatement, int64_t handle, int64_t port,
                      std::function<void()> failed)
{
    enqueue([this, type, dsn = std::move(dsn), oneStatement, handle, port, failed = std::move(failed)] {
        try {
            std::unique_ptr<Engine> engine = openEngine(type, dsn, oneStatement);
            {
                std::lock_guard lock(_engineMutex);
                _engine = std::move(engine);
            }
            post(port, DBNATIVE_STREAM_EVENT_CONN_OPEN_OK, handle);
        } catch (const std::exception &error) {
            failed();
            postText(port, DBNATIVE_STREAM_EVENT_CONN_ERROR, error.what());
        }
    });
}

void Connection::query(std::string statement, bool wholeResult, int64_t port)
{
    enqueue([this, statement = std::move(statement), wholeResult, port] { runStatement(statement, wholeResult, port); });
}

void Connection::runStatement(const std::string &statement, bool wholeResult, int64_t port)
{
    ResultWriter out(port, _window);
    if (_closing || !_engine) {
        out.error(kClosedText);
        return;
    }
    _killed = false;
    _running = true;
    try {
        _engine->run(statement, wholeResult, out);
        _running = false;
        if (_closing)
            out.error(kClosedText);
        if (_killed)
            out.cancel();
        out.done();
    } catch (const std::exception &error) {
        _running = false;
        if (_closing) {
            out.error(kClosedText);
        } else if (_killed) {
            out.cancel();
            out.done();
        } else {
            out.error(error.what());
        }
    }
}

void Connection::kill(std::shared_ptr<Connection> connection, int64_t port)
{
    std::thread([connection = std::move(connection), port]() mutable {
        bool interrupted = true;
        {
            std::lock_guard lock(connection->_engineMutex);
            if (connection->_engine && connection->_running) {
                connection->_killed = true;
                interrupted = connection->_engine->interrupt();
            }
        }
        if (interrupted)
            post(port, DBNATIVE_STREAM_EVENT_KILL_OK, 0);
        else
            postText(port, DBNATIVE_STREAM_EVENT_CONN_ERROR, "This engine cannot cancel a running statement.");
    }).detach();
}

void Connection::close(std::shared_ptr<Connection> connection, int64_t port)
{
    std::thread([connection = std::move(connection), port]() mutable {
        connection->_closing = true;
        connection->_window->abort();
        {
            std::lock_guard lock(connection->_engineMutex);
            if (connection->_engine && connection->_running)
                connection->_engine->abort();
        }
        {
            std::lock_guard lock(connection->_mutex);
            connection->_stopping = true;
        }
        connection->_wake.notify_all();
        connection->_thread.join();
        {
            std::lock_guard lock(connection->_engineMutex);
            connection->_engine.reset();
        }
        connection.reset();
        post(port, DBNATIVE_STREAM_EVENT_CONN_CLOSE_OK, 0);
    }).detach();
}

void Connection::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_all();
}

void Connection::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_jobs.empty())
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job();
    }
}

} // namespace dbnative
