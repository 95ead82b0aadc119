#include "features/database/native/impl_connection.h"

#include "core/errors.h"
#include "features/database/connection/query_result.h"
#include "features/database/native/dbnative_api.h"
#include "features/database/native/reply_port.h"

namespace {

QString unexpected(qint64 kind, const char *where)
{
    return QStringLiteral("unexpected ") + streamEventText(kind).section(QLatin1Char('.'), 1) + QLatin1String(where);
}

} // namespace

DbEventStream::DbEventStream(qint64 handle, const QString &statement)
    : _port(std::make_unique<ReplyPort>()), _statement(statement.toUtf8())
{
    DbNativeApi::queryStream(handle, _statement.constData(), _port->id());
}

DbEventStream::~DbEventStream() = default;

QCoro::Task<std::optional<DbQueryEvent>> DbEventStream::next()
{
    while (!_ended) {
        const ReplyMessage message = co_await _port->next();
        switch (message.kind) {
        case DbNativeApi::kHeader:
            co_return DbQueryEvent(readHeaderPayload(message.payload));
        case DbNativeApi::kRow:
            co_return DbQueryEvent(readRowPayload(message.payload));
        case DbNativeApi::kRows:
            co_return DbQueryEvent(readRowsPayload(message.payload));
        case DbNativeApi::kError:
            _ended = true;
            throw DatabaseError(readErrorPayload(message.payload));
        case DbNativeApi::kDone:
            _ended = true;
            break;
        case DbNativeApi::kCancel:
            co_return DbQueryEvent(DbQueryCancel{});
        default:
            _ended = true;
            if (message.kind == DbNativeApi::kConnError && message.payload)
                DbNativeApi::freeCstr(message.payload);
            throw StateError(unexpected(message.kind, " in query stream"));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ImplConnection> ImplConnection::open(int type, QString dsn)
{
    ReplyPort port;
    const QByteArray text = dsn.toUtf8();
    DbNativeApi::connOpenAsync(type, text.constData(), port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kConnOpenOk:
        co_return ImplConnection(reply.payload);
    case DbNativeApi::kConnError:
        throw DatabaseError(readErrorPayload(reply.payload));
    case DbNativeApi::kKillOk:
    case DbNativeApi::kCancel:
        throw StateError(unexpected(reply.kind, " in conn open"));
    default:
        throw StateError(QStringLiteral("unexpected open response: ") + streamEventText(reply.kind));
    }
}

QCoro::Task<> ImplConnection::close() const
{
    ReplyPort port;
    DbNativeApi::connCloseAsync(_handle, port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kConnCloseOk:
        co_return;
    case DbNativeApi::kConnError:
        throw DatabaseError(readErrorPayload(reply.payload));
    case DbNativeApi::kKillOk:
    case DbNativeApi::kCancel:
        throw StateError(unexpected(reply.kind, " in conn close"));
    default:
        throw StateError(QStringLiteral("unexpected conn_close response: ") + streamEventText(reply.kind));
    }
}

QCoro::Task<> ImplConnection::killQuery() const
{
    ReplyPort port;
    DbNativeApi::connKillAsync(_handle, port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kKillOk:
        co_return;
    case DbNativeApi::kConnError:
        throw DatabaseError(readErrorPayload(reply.payload));
    case DbNativeApi::kCancel:
        throw StateError(unexpected(reply.kind, " in kill_query"));
    default:
        throw StateError(QStringLiteral("unexpected kill_query response: ") + streamEventText(reply.kind));
    }
}

std::unique_ptr<DbEventStream> ImplConnection::streamQuery(const QString &statement) const
{
    return std::make_unique<DbEventStream>(_handle, statement);
}
