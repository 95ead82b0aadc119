#include "host.h"
#include "include/dbnative.h"
#include "pg_row_converter.h"
#include "result_writer.h"
#include "row_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

using namespace dbnative;

namespace {

// The host's reply port: a post waits while the gate is shut, so the converter's thread can
// be held inside a statement's writer; open, it takes every reply and frees its payload.
struct GatedHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
    int left = 0;
    std::vector<int64_t> kinds;

    static int32_t post(void *context, int64_t, int64_t kind, int64_t payload)
    {
        auto &host = *static_cast<GatedHost *>(context);
        std::unique_lock lock(host.mutex);
        ++host.entered;
        host.changed.notify_all();
        host.changed.wait(lock, [&] { return host.open; });
        host.kinds.push_back(kind);
        if (kind == DBNATIVE_STREAM_EVENT_HEADER)
            freeHeader(reinterpret_cast<db_query_header_t *>(payload));
        else if (kind == DBNATIVE_STREAM_EVENT_ROWS)
            freeRows(reinterpret_cast<db_query_rows_t *>(payload));
        ++host.left;
        return 0;
    }

    void waitEntered(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }

    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A single-row result of one int4 column, as libpq hands it in single-row mode.
PGresult *intRow(const char *value)
{
    PGresult *result = PQmakeEmptyPGresult(nullptr, PGRES_SINGLE_TUPLE);
    PGresAttDesc column{const_cast<char *>("n"), 0, 0, 0, kInt4, 4, -1};
    PQsetResultAttrs(result, 1, &column);
    PQsetvalue(result, 0, 0, const_cast<char *>(value), int(std::strlen(value)));
    return result;
}

} // namespace

// A throw on the engine's thread (an allocation failing while rows are read) leaves the
// statement's span: the writer belongs to the caller, who goes on to report the failure and
// then frees it, so the converter's thread must have left it by then, and the next
// statement is written as usual.
TEST(PgRowConverter, AStatementLeftByAThrowIsNoLongerWritten)
{
    GatedHost host;
    const dbnative_host_api_t api{DBNATIVE_HOST_API_VERSION, &host, &GatedHost::post};
    ASSERT_TRUE(setHost(&api));
    PgRowConverter converter;
    PGresult *row = intRow("7");
    std::thread opener;
    {
        ResultWriter out(1, std::make_shared<RowWindow>());
        try {
            const PgRowConverter::Span span = converter.begin(out, false, {});
            converter.add(row);
            converter.handOver();
            host.waitEntered(1); // the header is being posted
            opener = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                host.openGate();
            });
            throw std::bad_alloc();
        } catch (const std::bad_alloc &) {
            std::lock_guard lock(host.mutex);
            EXPECT_EQ(host.left, host.entered) << "the converter still writes into the statement's writer";
        }
        opener.join();
    }
    {
        std::lock_guard lock(host.mutex);
        host.kinds.clear();
    }
    ResultWriter next(2, std::make_shared<RowWindow>());
    {
        const PgRowConverter::Span span = converter.begin(next, false, {});
        converter.add(row);
        converter.add(row);
        converter.finish();
    }
    next.done();
    PQclear(row);
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.kinds, (std::vector<int64_t>{DBNATIVE_STREAM_EVENT_HEADER, DBNATIVE_STREAM_EVENT_ROWS,
                                                 DBNATIVE_STREAM_EVENT_DONE}));
}
