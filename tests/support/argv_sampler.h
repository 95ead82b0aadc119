/*
 * Collects the command lines of running processes on a background thread, so that a test can ask
 * whether a secret appeared in one. Asking ends the sampling.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>
#include <atomic>
#include <thread>

// Every argv seen while it runs (polling /proc), for the check that no password stood in one.
class ArgvSampler {
public:
    ArgvSampler()
        : _thread([this] {
              while (!_stop) {
                  for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
                      QFile file("/proc/" + pid + "/cmdline");
                      // A process may end between the listing and the opening, in which case it is
                      // skipped.
                      if (file.open(QIODevice::ReadOnly))
                          _seen.insert(file.readAll());
                  }
                  QThread::msleep(2);
              }
          })
    {
    }
    ~ArgvSampler() { stop(); }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    bool holds(const QString &secret)
    {
        // The thread must be joined before the set is read, since no lock guards it.
        stop();
        for (const QByteArray &argv : _seen) {
            if (argv.contains(secret.toUtf8()))
                return true;
        }
        return false;
    }
    int size() const { return int(_seen.size()); }

private:
    std::atomic<bool> _stop{false};
    QSet<QByteArray> _seen;
    // Declared last, so the flag and the set exist before the thread starts using them.
    std::thread _thread;
};
