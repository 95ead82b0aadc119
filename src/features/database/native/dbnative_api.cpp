/*
 * Forwards each call to a function looked up by name in the native database library. The first
 * lookup loads the library and hands it the host API block from ReplyPort, through which it later
 * posts its answers. Each wrapper keeps its resolved pointer in a local static, so later calls
 * skip the lookup and its lock. Results do not come back through return values: the asynchronous
 * calls name a port, and the free functions give back what arrived there.
 */
#include "features/database/native/dbnative_api.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/run_time_library.h"
#include "features/database/native/reply_port.h"

#include <QLibrary>
#include <QMutex>

namespace {

QFunctionPointer resolveDbNative(const char *symbol)
{
    static QMutex mutex;
    static bool initialised = false;
    // Held through loading, initialising and resolving, so that two threads making their first
    // calls cannot both run the init function.
    QMutexLocker locker(&mutex);
    static QLibrary *lib = run_time_library::load("TARVEX_DBNATIVE_LIBRARY", QStringLiteral("dbnative"));
    if (!lib->isLoaded())
        throw StateError(FailureKind::DatabaseLibraryFailed, lib->errorString(), {lib->errorString()});
    // The host API must be in place before any other function is handed out. The flag is set only
    // after init returns 0, so after a failure the next lookup tries again.
    if (!initialised) {
        using Init = int (*)(void *);
        const auto init = reinterpret_cast<Init>(lib->resolve("dbnative_init_host_api"));
        if (!init)
            throw StateError(FailureKind::DatabaseLibraryFailed, lib->errorString(), {lib->errorString()});
        const int result = init(ReplyPort::hostApi());
        if (result != 0) {
            const QString said = QStringLiteral("dbnative_init_host_api failed: ") + QString::number(result);
            throw StateError(FailureKind::DatabaseLibraryFailed, said, {said});
        }
        initialised = true;
    }
    QFunctionPointer fn = lib->resolve(symbol);
    if (!fn)
        throw StateError(FailureKind::DatabaseLibraryFailed, lib->errorString(), {lib->errorString()});
    return fn;
}

template <typename Fn>
Fn dbNativeFunction(const char *symbol)
{
    return reinterpret_cast<Fn>(resolveDbNative(symbol));
}

} // namespace

namespace DbNativeApi {

void connOpenAsync(int type, const char *dsn, qint64 port)
{
    // If the lookup throws, the static stays uninitialised and the next call repeats it.
    static const auto fn = dbNativeFunction<void (*)(qint32, const char *, qint64)>("dbnative_conn_open_async");
    fn(type, dsn, port);
}

void queryStream(qint64 connection, const char *statement, qint64 port, bool wholeResult)
{
    static const auto fn = dbNativeFunction<void (*)(qint64, const char *, qint64, qint32)>("dbnative_query_stream");
    fn(connection, statement, port, wholeResult ? kQueryWholeResult : 0);
}

void connKillAsync(qint64 connection, qint64 port)
{
    static const auto fn = dbNativeFunction<void (*)(qint64, qint64)>("dbnative_conn_kill_async");
    fn(connection, port);
}

void connCloseAsync(qint64 connection, qint64 port)
{
    static const auto fn = dbNativeFunction<void (*)(qint64, qint64)>("dbnative_conn_close_async");
    fn(connection, port);
}

void freeCstr(qint64 text)
{
    static const auto fn = dbNativeFunction<void (*)(char *)>("dbnative_free_cstr");
    // Payloads travel as 64-bit integers and are turned back into pointers here.
    fn(reinterpret_cast<char *>(text));
}

void freeQueryHeader(qint64 header)
{
    static const auto fn = dbNativeFunction<void (*)(void *)>("dbnative_free_query_header");
    fn(reinterpret_cast<void *>(header));
}

void freeQueryRow(qint64 row)
{
    static const auto fn = dbNativeFunction<void (*)(void *)>("dbnative_free_query_row");
    fn(reinterpret_cast<void *>(row));
}

void freeQueryRows(qint64 rows)
{
    static const auto fn = dbNativeFunction<void (*)(void *)>("dbnative_free_query_rows");
    fn(reinterpret_cast<void *>(rows));
}

} // namespace DbNativeApi
