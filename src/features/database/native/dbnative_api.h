#pragma once

#include <QtGlobal>

// The functions of libdbnative, loaded on first use by its file name (or
// $TARVEX_DBNATIVE_LIBRARY, next to the executable, ../lib, then the system path) and kept
// for the life of the process; each symbol is looked up the first time it is needed.
// A missing library or symbol throws StateError with the loader's words.
namespace DbNativeApi {

// Values of the library's C enumerations.
enum StreamEvent : qint64 {
    kHeader = 0, kRow = 1, kError = 2, kDone = 3, kConnOpenOk = 4, kConnCloseOk = 5,
    kConnError = 6, kKillOk = 7, kCancel = 8,
    // Ours: a batch of rows (db_query_rows_t).
    kRows = 9,
};
enum DbType : int { kOracle = 0, kMssql = 1, kPg = 2, kMysql = 3, kSqlite = 4, kRedis = 5, kMongodb = 6 };
// Ours, OR'ed into the engine type: one statement per call.
constexpr int kOpenOneStatement = 0x100;
// A query's flag: the caller reads every row.
constexpr qint32 kQueryWholeResult = 0x1;

void connOpenAsync(int type, const char *dsn, qint64 port);
void queryStream(qint64 connection, const char *statement, qint64 port, bool wholeResult);
void connKillAsync(qint64 connection, qint64 port);
void connCloseAsync(qint64 connection, qint64 port);
void freeCstr(qint64 text);
void freeQueryHeader(qint64 header);
void freeQueryRow(qint64 row);
void freeQueryRows(qint64 rows);

} // namespace DbNativeApi
