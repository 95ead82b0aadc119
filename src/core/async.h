#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <qcoro/qcorotask.h>

// Runs a task without waiting for it; a failure is reported under the operation id
// and never escapes.
void detach(QCoro::Task<> task, const QString &area, const QString &operationId);

// Runs fn once the current event has been handled ("queue as a microtask").
// Skipped when the context object is gone by then.
inline void queueMicrotask(QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(0, context, std::move(fn));
}
