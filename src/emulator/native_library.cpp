#include "emulator/native_library.h"

#include "core/failure_kind.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

namespace {

QLibrary *load()
{
    static QLibrary *library = [] {
        QStringList candidates;
        const QString fromEnv = qEnvironmentVariable("TARVEX_VT_LIBRARY");
        if (!fromEnv.isEmpty())
            candidates << fromEnv;
        if (QCoreApplication::instance()) {
            const QDir appDir(QCoreApplication::applicationDirPath());
            candidates << appDir.filePath(QStringLiteral("libtarvex-vt.so"))
                       << appDir.filePath(QStringLiteral("../lib/libtarvex-vt.so"));
        }
        auto *lib = new QLibrary;
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            lib->setFileName(path);
            if (lib->load())
                return lib;
        }
        lib->setFileName(QStringLiteral("tarvex-vt"));
        lib->load();
        return lib;
    }();
    return library;
}

} // namespace

QFunctionPointer NativeLibrary::resolve(const char *symbol)
{
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    QLibrary *lib = load();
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
