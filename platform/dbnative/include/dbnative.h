/* libdbnative: database engines behind one asynchronous C interface.
 *
 * Every call answers through a reply port of the host: messages of two integers
 * (kind, payload) posted with the host's post_pair, from the library's own threads. */
#ifndef DBNATIVE_H
#define DBNATIVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(DBNATIVE_BUILDING)
#define DBNATIVE_API __attribute__((visibility("default")))
#else
#define DBNATIVE_API
#endif

typedef enum {
    DBNATIVE_DB_ORACLE = 0,
    DBNATIVE_DB_MSSQL = 1,
    DBNATIVE_DB_PG = 2,
    DBNATIVE_DB_MYSQL = 3,
    DBNATIVE_DB_SQLITE = 4,
    DBNATIVE_DB_REDIS = 5,
    DBNATIVE_DB_MONGODB = 6
} dbnative_db_type_t;

typedef enum {
    DBNATIVE_STREAM_EVENT_HEADER = 0,
    DBNATIVE_STREAM_EVENT_ROW = 1,
    DBNATIVE_STREAM_EVENT_ERROR = 2,
    DBNATIVE_STREAM_EVENT_DONE = 3,
    DBNATIVE_STREAM_EVENT_CONN_OPEN_OK = 4,
    DBNATIVE_STREAM_EVENT_CONN_CLOSE_OK = 5,
    DBNATIVE_STREAM_EVENT_CONN_ERROR = 6,
    DBNATIVE_STREAM_EVENT_KILL_OK = 7,
    DBNATIVE_STREAM_EVENT_CANCEL = 8,
    DBNATIVE_STREAM_EVENT_ROWS = 9
} dbnative_stream_event_type_t;

typedef enum {
    DBNATIVE_QUERY_VALUE_NULL = 0,
    DBNATIVE_QUERY_VALUE_BYTES = 1,
    DBNATIVE_QUERY_VALUE_INT = 2,
    DBNATIVE_QUERY_VALUE_UINT = 3,
    DBNATIVE_QUERY_VALUE_FLOAT = 4,
    DBNATIVE_QUERY_VALUE_DOUBLE = 5,
    DBNATIVE_QUERY_VALUE_DATETIME = 6,
    DBNATIVE_QUERY_VALUE_STRING = 7
} dbnative_query_value_type_t;

/* Column types: 0 number, 1 char, 2 time, 3 blob, 4 json, 5 data set. */
enum {
    DBNATIVE_COLUMN_NUMBER = 0,
    DBNATIVE_COLUMN_CHAR = 1,
    DBNATIVE_COLUMN_TIME = 2,
    DBNATIVE_COLUMN_BLOB = 3,
    DBNATIVE_COLUMN_JSON = 4,
    DBNATIVE_COLUMN_DATASET = 5
};

typedef struct {
    const char *name;
    int32_t type;
} db_query_column_t;

typedef struct {
    db_query_column_t *columns;
    int32_t column_count;
    uint64_t affected_rows;
} db_query_header_t;

typedef struct {
    int32_t type;
    int64_t int_value;
    uint64_t uint_value;
    float float_value;
    double double_value;
    int64_t datetime_value; /* milliseconds since 1970-01-01T00:00:00Z */
    const uint8_t *data;    /* BYTES and STRING */
    int32_t length;
} db_query_value_t;

typedef struct {
    db_query_value_t *values;
    int32_t value_count;
} db_query_row_t;

/* A batch of rows (payload of a ROWS reply), in contiguous buffers. Row r holds the cells
 * row_ends[r - 1] .. row_ends[r] - 1 (from 0 for the first row). Cell c is of type types[c]
 * (dbnative_query_value_type_t) and owns the bytes data[cell_ends[c - 1] .. cell_ends[c])
 * (from 0 for the first cell): UTF-8 text for STRING, the bytes for BYTES, the value's
 * 8 bytes in host order for INT (int64), UINT (uint64), DATETIME (int64 milliseconds),
 * FLOAT and DOUBLE (a double; FLOAT widened), nothing for NULL. */
typedef struct {
    const uint32_t *row_ends;
    const uint64_t *cell_ends;
    const uint8_t *types;
    const uint8_t *data;
    int32_t row_count;
    int32_t cell_count;
} db_query_rows_t;

/* The host's side: post_pair queues (kind, payload) on a reply port, callable from any
 * thread. It answers 0 when the message was queued and non-zero when the port is closed;
 * the library then keeps the payload and stops what posted it. */
typedef struct {
    int32_t version; /* DBNATIVE_HOST_API_VERSION */
    void *context;
    int32_t (*post_pair)(void *context, int64_t port, int64_t kind, int64_t payload);
} dbnative_host_api_t;

#define DBNATIVE_HOST_API_VERSION 1

/* OR'ed into the engine type of an open: every statement text must hold one statement
 * (the connection serves a shared profile). */
#define DBNATIVE_OPEN_ONE_STATEMENT 0x100

/* Flags of a query: the caller reads every row of the result (no row limit), so an engine
 * may spend a round trip before the statement runs to fetch its rows faster. */
#define DBNATIVE_QUERY_WHOLE_RESULT 0x1

DBNATIVE_API int dbnative_init_host_api(void *host_api);
DBNATIVE_API void dbnative_conn_open_async(int32_t db_type, const char *dsn, int64_t port);
DBNATIVE_API void dbnative_query_stream(int64_t conn, const char *statement, int64_t port, int32_t flags);
DBNATIVE_API void dbnative_conn_kill_async(int64_t conn, int64_t port);
DBNATIVE_API void dbnative_conn_close_async(int64_t conn, int64_t port);
DBNATIVE_API void dbnative_free_cstr(char *text);
DBNATIVE_API void dbnative_free_query_header(db_query_header_t *header);
DBNATIVE_API void dbnative_free_query_row(db_query_row_t *row);
DBNATIVE_API void dbnative_free_query_rows(db_query_rows_t *rows);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(void *) == 8, "libdbnative's structures assume 64-bit pointers");
static_assert(sizeof(db_query_header_t) == 24 && offsetof(db_query_header_t, column_count) == 8
              && offsetof(db_query_header_t, affected_rows) == 16);
static_assert(sizeof(db_query_column_t) == 16 && offsetof(db_query_column_t, type) == 8);
static_assert(sizeof(db_query_row_t) == 16 && offsetof(db_query_row_t, value_count) == 8);
static_assert(sizeof(db_query_rows_t) == 40 && offsetof(db_query_rows_t, cell_ends) == 8
              && offsetof(db_query_rows_t, types) == 16 && offsetof(db_query_rows_t, data) == 24
              && offsetof(db_query_rows_t, row_count) == 32 && offsetof(db_query_rows_t, cell_count) == 36);
static_assert(sizeof(db_query_value_t) == 64 && offsetof(db_query_value_t, int_value) == 8
              && offsetof(db_query_value_t, uint_value) == 16 && offsetof(db_query_value_t, float_value) == 24
              && offsetof(db_query_value_t, double_value) == 32 && offsetof(db_query_value_t, datetime_value) == 40
              && offsetof(db_query_value_t, data) == 48 && offsetof(db_query_value_t, length) == 56);
#endif

#endif
