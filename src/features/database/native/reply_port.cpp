/*
 * Carries messages from the library's threads to coroutines waiting on the application's thread.
 * postPair() puts a message in the queue of its port and schedules at most one wakeup; drain()
 * then resumes the readers, and next() takes the message from the queue. All ports share one
 * registry, whose mutex guards the queues and the wakeup flag. Readers are resumed and payloads
 * released outside that mutex.
 */
#include "features/database/native/reply_port.h"

#include "features/database/native/dbnative_api.h"

#include <QCoreApplication>
#include <QMutex>
#include <deque>
#include <unordered_map>

namespace {

// The layout libdbnative expects for its host API (dbnative_host_api_t).
struct HostApi {
    qint32 version;
    void *context;
    qint32 (*postPair)(void *context, qint64 port, qint64 kind, qint64 payload);
};

} // namespace

struct ReplyPortQueue {
    std::deque<ReplyMessage> messages;
    // Not owned; the port's destructor removes this entry, so the pointer is valid while the entry
    // exists.
    ReplyPort *port = nullptr;
};

// Process-wide, as the library is: the ports of every call and the one pending wakeup.
struct ReplyPortRegistry {
    QMutex mutex;
    std::unordered_map<qint64, ReplyPortQueue> ports;
    qint64 nextId = 1;
    bool wakeupPending = false;
    QObject *wakeupTarget = nullptr;

    // Resumes every reader that has a message waiting. A resumed reader may close ports
    // (its own or others), so each is looked up again before it is resumed.
    void drain()
    {
        QList<qint64> ready;
        {
            QMutexLocker locker(&mutex);
            // Cleared before the queues are looked at, under the same lock. A message posted later
            // then schedules a new wakeup; clearing the flag afterwards could swallow it.
            wakeupPending = false;
            for (auto &[id, queue] : ports)
                if (!queue.messages.empty() && queue.port->_waiter)
                    ready.append(id);
        }
        for (const qint64 id : ready) {
            std::coroutine_handle<> waiter;
            {
                QMutexLocker locker(&mutex);
                const auto it = ports.find(id);
                if (it == ports.end() || !it->second.port->_waiter)
                    continue;
                // Taken out before resuming, because the reader may wait again at once and store a
                // new handle that must not be overwritten.
                waiter = std::exchange(it->second.port->_waiter, {});
            }
            // Must run without the lock: the resumed next() takes the same non-recursive mutex.
            waiter.resume();
        }
    }
};

namespace {

ReplyPortRegistry &registry()
{
    static ReplyPortRegistry instance;
    return instance;
}

qint32 postPair(void *, qint64 port, qint64 kind, qint64 payload)
{
    ReplyPortRegistry &ports = registry();
    QMutexLocker locker(&ports.mutex);
    const auto it = ports.ports.find(port);
    // A nonzero result refuses the message, and its payload then stays with the library.
    if (it == ports.ports.end())
        return 1;
    it->second.messages.push_back({kind, payload});
    if (!ports.wakeupPending && ports.wakeupTarget) {
        ports.wakeupPending = true;
        QMetaObject::invokeMethod(ports.wakeupTarget, [] { registry().drain(); }, Qt::QueuedConnection);
    }
    return 0;
}

void releasePayload(const ReplyMessage &message)
{
    switch (message.kind) {
    case DbNativeApi::kHeader:
        DbNativeApi::freeQueryHeader(message.payload);
        break;
    case DbNativeApi::kRow:
        DbNativeApi::freeQueryRow(message.payload);
        break;
    case DbNativeApi::kRows:
        DbNativeApi::freeQueryRows(message.payload);
        break;
    case DbNativeApi::kError:
    case DbNativeApi::kConnError:
        if (message.payload)
            DbNativeApi::freeCstr(message.payload);
        break;
    default:
        break;
    }
}

} // namespace

ReplyPort::ReplyPort()
{
    ReplyPortRegistry &ports = registry();
    QMutexLocker locker(&ports.mutex);
    if (!ports.wakeupTarget) {
        ports.wakeupTarget = new QObject;
        // The queued drain() runs in the target's thread, so the target is moved to the
        // application's thread whichever thread creates the first port.
        if (QCoreApplication::instance())
            ports.wakeupTarget->moveToThread(QCoreApplication::instance()->thread());
    }
    // Ids only count up, so a late message for a closed port cannot reach a newer one.
    _id = ports.nextId++;
    ports.ports[_id].port = this;
}

ReplyPort::~ReplyPort()
{
    std::deque<ReplyMessage> unread;
    {
        ReplyPortRegistry &ports = registry();
        QMutexLocker locker(&ports.mutex);
        const auto it = ports.ports.find(_id);
        // The unread messages are moved out so that their payloads are freed after the lock is
        // gone; freeing calls into the library and may take the loader's mutex.
        unread = std::move(it->second.messages);
        ports.ports.erase(it);
    }
    for (const ReplyMessage &message : unread)
        releasePayload(message);
}

QCoro::Task<ReplyMessage> ReplyPort::next()
{
    for (;;) {
        {
            ReplyPortRegistry &ports = registry();
            QMutexLocker locker(&ports.mutex);
            ReplyPortQueue &queue = ports.ports[_id];
            // The queue is checked before waiting, since a message may have come in while nobody
            // was reading.
            if (!queue.messages.empty()) {
                const ReplyMessage message = queue.messages.front();
                queue.messages.pop_front();
                co_return message;
            }
        }
        // The handle is stored without the lock. This relies on next() running in the thread that
        // runs drain(): a message arriving just before the suspension is then handled only once
        // the waiter is set.
        co_await Arrival{*this};
    }
}

void *ReplyPort::hostApi()
{
    static HostApi api{1, nullptr, &postPair};
    return &api;
}
