#include "core/run_time_library.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

QLibrary *run_time_library::load(const char *environmentVariable, const QString &name)
{
    const QString fileName = QStringLiteral("lib%1.so").arg(name);
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable(environmentVariable);
    if (!fromEnv.isEmpty())
        candidates << fromEnv;
    // The executable's own folder, read from the kernel: there may be no application object yet
    // (the start-up executable loads the program before it makes one for the database workspace).
    const QDir appDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    candidates << appDir.filePath(fileName) << appDir.filePath(QStringLiteral("../lib/") + fileName);
    auto *library = new QLibrary;
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        library->setFileName(path);
        if (library->load())
            return library;
    }
    library->setFileName(name);
    library->load();
    return library;
}
