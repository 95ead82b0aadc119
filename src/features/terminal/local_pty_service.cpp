/*
 * Turns typed calls into the channel's method names and argument maps, so they pass its argument
 * checks. endAll() and session() go straight to the channel, as invoke() has no method for them.
 */
#include "features/terminal/local_pty_service.h"

#include "features/terminal/local_pty_channel.h"

QCoro::Task<> LocalPtyService::call(QString method, QVariantMap arguments)
{
    // Inside a coroutine, a StateError thrown here is kept in the returned task: the caller meets
    // it on awaiting, not at the call.
    _channel.invoke(method, arguments);
    co_return;
}

QCoro::Task<> LocalPtyService::start(QString id, int cols, int rows)
{
    return call(QStringLiteral("start"),
                {{QStringLiteral("id"), id}, {QStringLiteral("cols"), cols}, {QStringLiteral("rows"), rows}});
}

QCoro::Task<> LocalPtyService::write(QByteArray data, QString id)
{
    return call(QStringLiteral("write"), {{QStringLiteral("id"), id}, {QStringLiteral("data"), data}});
}

QCoro::Task<> LocalPtyService::resize(int cols, QString id, int rows)
{
    return call(QStringLiteral("resize"),
                {{QStringLiteral("id"), id}, {QStringLiteral("cols"), cols}, {QStringLiteral("rows"), rows}});
}

QCoro::Task<> LocalPtyService::stop(QString id)
{
    return call(QStringLiteral("stop"), {{QStringLiteral("id"), id}});
}

QCoro::Task<> LocalPtyService::endAll()
{
    return _channel.endAll();
}

// The pointer is borrowed: the channel deletes the session after its shell has finished.
LocalPtySession *LocalPtyService::session(const QString &id) const { return _channel.session(id); }
