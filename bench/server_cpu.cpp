/*
 * Adds up the nanoseconds a server's tasks spent on the CPU, as read from their schedstat files
 * under /proc. The constructor takes the baseline, then a thread keeps updating the readings until
 * stop() joins it and takes a last one. The map of readings has no lock: the constructor fills it
 * before the thread starts, and stop() touches it only after the join.
 */
#include "server_cpu.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <ctime>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

ServerCpu::ServerCpu(long long serverPid, Tasks tasks) : _serverPid(serverPid), _tasks(tasks)
{
    sample(true);
    _thread = std::thread([this] {
        const double start = threadSeconds();
        while (!_stopping.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sample(false);
        }
        _samplerSeconds = threadSeconds() - start;
    });
}

ServerCpu::~ServerCpu()
{
    stop();
}

double ServerCpu::stop()
{
    // A second call, such as the destructor's after the caller's, finds no thread to join and sums
    // the same readings again.
    if (_thread.joinable()) {
        _stopping = true;
        _thread.join();
        sample(false);
    }
    long long nanoseconds = 0;
    for (const auto &[file, reading] : _readings)
        nanoseconds += reading.second - reading.first;
    return double(nanoseconds) / 1e9;
}

QStringList ServerCpu::taskFiles() const
{
    const QString server = QStringLiteral("/proc/%1").arg(_serverPid);
    QStringList files;
    if (_tasks == Tasks::threads) {
        for (const QString &task : QDir(server + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files.append(server + QStringLiteral("/task/") + task + QStringLiteral("/schedstat"));
        return files;
    }
    for (const QByteArray &child : readAll(server + QStringLiteral("/task/%1/children").arg(_serverPid)).split(' ')) {
        if (!child.trimmed().isEmpty())
            files.append(QStringLiteral("/proc/") + QString::fromLatin1(child.trimmed()) + QStringLiteral("/schedstat"));
    }
    return files;
}

void ServerCpu::sample(bool first)
{
    for (const QString &file : taskFiles()) {
        const QByteArray stat = readAll(file);
        // An ended task's file can't be read; skipping it keeps its last reading in the sum.
        if (stat.isEmpty())
            continue;
        const long long onCpu = stat.left(stat.indexOf(' ')).toLongLong();
        const auto known = _readings.find(file);
        // With readings of 5 ms and then 9 ms, a task present at the start counts 4 ms, a later
        // one 9 ms.
        if (known == _readings.end())
            _readings.emplace(file, std::pair(first ? onCpu : 0, onCpu));
        else
            known->second.second = onCpu;
    }
}
