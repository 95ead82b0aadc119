#pragma once

#include "core/task_scope.h"

#include <QObject>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

// Work items of one transfer kept in flight together on the one SFTP session, so their
// round trips overlap: at most `maxItems` at once and, beyond the first, at most
// `maxBytes` of them (the server's channel window). The first failure stops new items;
// `finish` waits for the running ones and throws it.
class SftpPipeline : public QObject {
    Q_OBJECT
public:
    SftpPipeline(int maxItems, qint64 maxBytes);
    ~SftpPipeline() override;

    // Waits for room for an item of `bytes`, then starts it. Returns false, starting
    // nothing, once an item has failed.
    QCoro::Task<bool> start(qint64 bytes, std::function<QCoro::Task<>()> work);
    // Waits until no item runs; throws the first failure.
    QCoro::Task<> finish();

signals:
    void ended();

private:
    QCoro::Task<> run(qint64 bytes, std::function<QCoro::Task<>()> work);
    bool hasRoom(qint64 bytes) const;

    const int _maxItems;
    const qint64 _maxBytes;
    int _running = 0;
    qint64 _bytes = 0;
    std::exception_ptr _failure;
    TaskScope _scope;
};
