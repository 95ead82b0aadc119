#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <exception>
#include <optional>
#include <stdexcept>

// How long a test waits for something that should happen: long enough for a machine
// loaded by parallel tests and builds (Argon2 sign-ins, a cloud process starting).
// Only a failing wait takes this long.
inline constexpr int kWaitMs = 60000;

// Runs a task to completion on a local event loop; rethrows its failure.
template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = kWaitMs)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done)
        throw std::runtime_error("task timed out");
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = kWaitMs)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask<bool>(wrapped(std::move(task)), timeoutMs);
}

// Lets queued events and zero-time timers run.
inline void processEvents(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the event loop until the condition holds or the time runs out. The loop sleeps
// until an event comes (a 20 ms tick also wakes it, for conditions no event of this
// process announces), so a waiting test leaves the processor to the work it waits for.
template <typename Predicate>
bool waitUntil(Predicate condition, int timeoutMs = kWaitMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while: for checks that something does not happen.
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
