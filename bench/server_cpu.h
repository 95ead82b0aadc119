#pragma once

// The CPU time a database server spends while one side of a bench runs: each of the server's
// tasks (PostgreSQL's processes under the postmaster, MariaDB's threads) is read every 2 ms,
// and counts from its first reading (from nothing for one that starts meanwhile) to its last,
// so a backend that ends with its connection still counts. The sampling thread's own CPU time
// is kept apart, for the caller to leave out of its process's figure.
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <thread>

class ServerCpu {
public:
    enum class Tasks { children, threads };

    // serverPid: the postmaster, or the server process whose threads count.
    ServerCpu(long long serverPid, Tasks tasks);
    ~ServerCpu();
    ServerCpu(const ServerCpu &) = delete;
    ServerCpu &operator=(const ServerCpu &) = delete;

    // Stops the sampling; the server's CPU seconds since the start.
    double stop();
    // The sampling thread's CPU seconds (after stop()).
    double samplerSeconds() const { return _samplerSeconds; }

private:
    QStringList taskFiles() const;
    void sample(bool first);

    long long _serverPid;
    Tasks _tasks;
    // Per task's schedstat file: its first and last reading in nanoseconds.
    std::map<QString, std::pair<long long, long long>> _readings;
    std::atomic<bool> _stopping{false};
    double _samplerSeconds = 0;
    std::thread _thread;
};
