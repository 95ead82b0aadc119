// The C interface: handles, ports and payload ownership.
#include "include/dbnative.h"

#include "connection.h"
#include "host.h"
#include "result_writer.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex handlesMutex;
std::map<int64_t, std::shared_ptr<dbnative::Connection>> handles;
std::atomic<int64_t> nextHandle{1};


std::shared_ptr<dbnative::Connection> find(int64_t handle)
{
    std::lock_guard lock(handlesMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second;
}

} // namespace

extern "C" {

DBNATIVE_API int dbnative_init_host_api(void *host_api)
{
    return dbnative::setHost(host_api) ? 0 : 1;
}

DBNATIVE_API void dbnative_conn_open_async(int32_t db_type, const char *dsn, int64_t port)
{
    const int64_t handle = nextHandle++;
    auto connection = std::make_shared<dbnative::Connection>();
    {
        std::lock_guard lock(handlesMutex);
        handles[handle] = connection;
    }
    connection->open(db_type & 0xff, dsn ? dsn : "", (db_type & DBNATIVE_OPEN_ONE_STATEMENT) != 0, handle, port, [handle] {
        std::shared_ptr<dbnative::Connection> gone;
        {
            std::lock_guard lock(handlesMutex);
            const auto it = handles.find(handle);
            if (it == handles.end())
                return;
            gone = std::move(it->second);
            handles.erase(it);
        }
        // Its last owner must not be its own worker, which would join itself.
        std::thread([gone = std::move(gone)] {}).detach();
    });
}

DBNATIVE_API void dbnative_query_stream(int64_t conn, const char *statement, int64_t port, int32_t flags)
{
    if (auto connection = find(conn))
        connection->query(statement ? statement : "", (flags & DBNATIVE_QUERY_WHOLE_RESULT) != 0, port);
    else
        dbnative::postText(port, DBNATIVE_STREAM_EVENT_ERROR, "The connection is closed.");
}

DBNATIVE_API void dbnative_conn_kill_async(int64_t conn, int64_t port)
{
    if (auto connection = find(conn))
        dbnative::Connection::kill(std::move(connection), port);
    else
        dbnative::postText(port, DBNATIVE_STREAM_EVENT_CONN_ERROR, "The connection is closed.");
}

DBNATIVE_API void dbnative_conn_close_async(int64_t conn, int64_t port)
{
    std::shared_ptr<dbnative::Connection> connection;
    {
        std::lock_guard lock(handlesMutex);
        const auto it = handles.find(conn);
        if (it != handles.end()) {
            connection = std::move(it->second);
            handles.erase(it);
        }
    }
    if (connection)
        dbnative::Connection::close(std::move(connection), port);
    else
        dbnative::post(port, DBNATIVE_STREAM_EVENT_CONN_CLOSE_OK, 0);
}

DBNATIVE_API void dbnative_free_cstr(char *text)
{
    std::free(text);
}

DBNATIVE_API void dbnative_free_query_header(db_query_header_t *header)
{
    dbnative::freeHeader(header);
}

// Rows go out in batches (ROWS); the library never posts a ROW payload.
DBNATIVE_API void dbnative_free_query_row(db_query_row_t *) {}

DBNATIVE_API void dbnative_free_query_rows(db_query_rows_t *rows)
{
    dbnative::freeRows(rows);
}
}
