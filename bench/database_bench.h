#pragma once

// What the database benches share: awaiting a task, the process's memory figures, medians
// and a profile on the database tests' PostgreSQL or MariaDB.
#include "database_servers.h"
#include "features/database_services/profiles/database_profile.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <qcoro/qcorotask.h>

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

inline void wait(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Starts a new peak: the kernel sets the high-water mark back to the current RSS.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

inline DatabaseProfile benchProfile(DatabaseServers &servers, DatabaseEngine engine = DatabaseEngine::postgresql)
{
    DatabaseProfile profile;
    profile.id = QStringLiteral("bench");
    profile.name = QStringLiteral("bench");
    profile.engine = engine;
    profile.host = QStringLiteral("127.0.0.1");
    profile.port = engine == DatabaseEngine::postgresql ? servers.pgPort() : servers.mariadbPort();
    profile.username = DatabaseServers::kUser;
    profile.password = servers.password();
    profile.parameters = {{QStringLiteral("database"), DatabaseServers::kDatabase}};
    profile.initQueries = QStringList();
    return profile;
}

// Offscreen, on the library this build made (unless the environment names another).
inline void useBenchEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TARVEX_DBNATIVE_LIBRARY"))
        qputenv("TARVEX_DBNATIVE_LIBRARY", TARVEX_DBNATIVE_PATH);
}
