#include "core/serial_queue.h"

#include "core/async.h"

#include <qcoro/qcorosignal.h>

SerialQueue::Turn::~Turn()
{
    if (_queue)
        _queue->release();
}

QCoro::Task<SerialQueue::Turn> SerialQueue::turn()
{
    const quint64 ticket = _next++;
    while (true) {
        if (ticket == _serving)
            break;
        co_await qCoro(this, &SerialQueue::advanced);
    }
    co_return Turn(this);
}

void SerialQueue::release()
{
    ++_serving;
    // Waiters resume from the event loop, never inside the step that ended.
    queueMicrotask(this, [this] { emit advanced(); });
}
