/*
 * Gives the shared LocalPtyChannel an awaitable interface by packing each call's arguments into a
 * map for invoke().
 */
#include "local_pty_service.h"

#include "local_pty_channel.h"

namespace {

// QCoro tasks start at once, so the command has run by the time the caller gets the task. A
// StateError from invoke() is kept in the task and thrown when it is awaited.
QCoro::Task<> call(QString method, QVariantMap arguments)
{
    LocalPtyChannel::instance().invoke(method, arguments);
    co_return;
}

} // namespace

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

LocalPtyChannel &LocalPtyService::eventStream() { return LocalPtyChannel::instance(); }
