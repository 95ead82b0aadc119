#pragma once

#include "core/task_scope.h"

#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

// Work items of one transfer kept in flight together on the one SFTP session, so their
// round trips overlap: at most `maxItems` at once and, beyond the first, at most
// `maxBytes` of them (the server's channel window). The first failure stops new items;
// `finish` waits for the running ones and throws it.
class SftpPipeline {
public:
    SftpPipeline(int maxItems, qint64 maxBytes);
    ~SftpPipeline();
    SftpPipeline(const SftpPipeline &) = delete;
    SftpPipeline &operator=(const SftpPipeline &) = delete;

    // Waits for room for an item of `bytes`, then starts it. Returns false, starting
    // nothing, once an item has failed.
    QCoro::Task<bool> start(qint64 bytes, std::function<QCoro::Task<>()> work);
    // Waits until no item runs; throws the first failure.
    QCoro::Task<> finish();

private:
    // Suspends until an item ends; resumed from the event loop, never inside that item.
    struct ItemEnded {
        SftpPipeline *pipeline;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { pipeline->_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> run(qint64 bytes, std::function<QCoro::Task<>()> work);
    bool hasRoom(qint64 bytes) const;

    const int _maxItems;
    const qint64 _maxBytes;
    int _running = 0;
    qint64 _bytes = 0;
    std::exception_ptr _failure;
    std::vector<std::coroutine_handle<>> _waiters;
    TaskScope _scope;
};
