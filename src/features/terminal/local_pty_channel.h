#pragma once

// The native side of the local PTY channel: one shell per id, each a typed
// LocalPtySession. The string methods and the event stream {"id": text, "data": bytes}
// are the channel's contract; views hold the session object instead of filtering events.
#include "features/terminal/local_pty_session.h"

#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class LocalPtyChannel : public QObject {
    Q_OBJECT
public:
    explicit LocalPtyChannel(QObject *parent = nullptr);
    // Shells still running are hung up and reaped without blocking.
    ~LocalPtyChannel() override;

    // Handles "start", "write", "resize" and "stop"; throws StateError on failure.
    QVariant invoke(const QString &method, const QVariantMap &arguments);

    // The running shell of the id, started at that size unless it already runs.
    LocalPtySession &start(const QString &id, int cols, int rows);
    // Null when no shell runs for the id.
    LocalPtySession *session(const QString &id) const { return _sessions.value(id); }
    // Hangs the shell up; it is forgotten at once and reaped when it has exited.
    void stop(const QString &id);
    // The app's exit: hangs up every shell (stopped ones still ending too) and
    // completes once each is reaped, a shell that ignores the hang-up killed after
    // the grace. Awaited before the event loop ends: a reaper thread would die with
    // the process and leave such a shell behind.
    QCoro::Task<> endAll();

signals:
    void event(const QVariantMap &event);

private:
    LocalPtySession &require(const QString &id) const;

    QHash<QString, LocalPtySession *> _sessions;
};
