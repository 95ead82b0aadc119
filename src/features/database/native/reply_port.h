#pragma once

#include <QtGlobal>
#include <coroutine>
#include <qcoro/qcorotask.h>

// One message of the native library: kind and payload.
struct ReplyMessage {
    qint64 kind = 0;
    qint64 payload = 0;
};

// A receive queue for one native call. The library posts from its own threads; one
// wakeup on the UI thread hands every waiting message to its port, in order. A message
// for a port that is gone is refused, so the library keeps (and frees) its payload;
// messages still unread when the port goes have their payloads released here.
class ReplyPort {
public:
    ReplyPort();
    ~ReplyPort();
    ReplyPort(const ReplyPort &) = delete;
    ReplyPort &operator=(const ReplyPort &) = delete;

    qint64 id() const { return _id; }
    QCoro::Task<ReplyMessage> next();

    // The host API block the library is initialised with.
    static void *hostApi();

private:
    friend struct ReplyPortRegistry;
    struct Arrival {
        ReplyPort &port;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { port._waiter = waiter; }
        void await_resume() const noexcept {}
    };

    qint64 _id;
    // The reader waiting for a message; resumed by the wakeup on the UI thread.
    std::coroutine_handle<> _waiter;
};
