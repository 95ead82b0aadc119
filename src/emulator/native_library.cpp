/*
 * Looks up functions of the terminal library by name. Callers share one QLibrary, loaded by the
 * first call, and the mutex lets one lookup run at a time.
 */
#include "emulator/native_library.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "core/run_time_library.h"

#include <QLibrary>
#include <QMutex>

QFunctionPointer NativeLibrary::resolve(const char *symbol)
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    // Initialized once, so a failed load is not repeated: later calls find the same unloaded
    // object and throw again.
    static QLibrary *lib = run_time_library::load("TARVEX_VT_LIBRARY", QStringLiteral("tarvex-vt"));
    if (!lib->isLoaded())
        throw StateError(FailureKind::TerminalLibraryNotLoaded,
                         QStringLiteral("The terminal library could not be loaded: ") + lib->errorString(), {},
                         lib->errorString());
    QFunctionPointer fn = lib->resolve(symbol);
    if (!fn)
        throw StateError(FailureKind::TerminalLibraryIncomplete,
                         QStringLiteral("The terminal library has no function ") + QLatin1String(symbol) + QLatin1Char('.'),
                         {}, QLatin1String(symbol));
    return fn;
}
