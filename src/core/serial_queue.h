#pragma once

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

// Runs asynchronous steps one at a time in call order: a step awaits its turn and holds
// it until the turn object goes, whatever the step's outcome, so one failed step never
// stops the queue.
class SerialQueue : public QObject {
    Q_OBJECT
public:
    class Turn {
    public:
        Turn(Turn &&other) noexcept : _queue(other._queue) { other._queue = nullptr; }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn();

    private:
        friend class SerialQueue;
        explicit Turn(SerialQueue *queue) : _queue(queue) {}
        QPointer<SerialQueue> _queue;
    };

    using QObject::QObject;

    QCoro::Task<Turn> turn();

signals:
    void advanced();

private:
    void release();

    quint64 _next = 0;
    quint64 _serving = 0;
};
