/*
 * Wraps the library's asynchronous calls in coroutines. Opening, closing and killing each create a
 * ReplyPort, pass its id to the native call, wait for one reply and turn its kind into a return or
 * an exception. A query instead keeps its port in a DbEventStream, whose next() reads one message
 * at a time until done or an error. Failures reported by the engine become DatabaseError or
 * StatementError, while a reply kind that does not belong to the call becomes a StateError.
 */
#include "features/database/native/impl_connection.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database/connection/query_result.h"
#include "features/database/native/dbnative_api.h"
#include "features/database/native/reply_port.h"

namespace {

QString unexpected(qint64 kind, const char *where)
{
    // Keeps only what follows the first dot of the event's text.
    return QStringLiteral("unexpected ") + streamEventText(kind).section(QLatin1Char('.'), 1) + QLatin1String(where);
}

[[noreturn]] void throwEngineFailure(const QString &message)
{
    throw DatabaseError(FailureKind::DatabaseEngineFailed, message, {message});
}

[[noreturn]] void throwLibraryFailure(const QString &message)
{
    throw StateError(FailureKind::DatabaseLibraryFailed, message, {message});
}

// The library ends an error at a known place of the statement with "POSITION: n"
// (characters from 1 in the text as sent).
[[noreturn]] void throwStatementError(QString message, const QByteArray &statement)
{
    static const QLatin1String marker("\nPOSITION: ");
    // The last marker counts, so the same words earlier in the message do no harm.
    const qsizetype at = message.lastIndexOf(marker);
    bool known = false;
    const qint64 characters = at < 0 ? 0 : QStringView(message).mid(at + marker.size()).toLongLong(&known);
    // If anything but a number of at least 1 follows the marker, the message is passed on whole,
    // without a position.
    if (!known || characters < 1)
        throw DatabaseError(FailureKind::DatabaseEngineFailed, message, {message});
    message.truncate(at);
    const QString sent = QString::fromUtf8(statement);
    qsizetype unit = 0;
    // Turns a character position into a UTF-16 offset from 0, as a character outside the basic
    // plane takes two units. If the first character is such a one, position 3 gives 2 + 1 = 3. A
    // position past the end stops at the end of the statement.
    for (qint64 seen = 1; seen < characters && unit < sent.size(); ++seen)
        unit += sent.at(unit).isHighSurrogate() ? 2 : 1;
    throw StatementError(FailureKind::DatabaseEngineFailed, message, unit);
}

} // namespace

DbEventStream::DbEventStream(qint64 handle, const QString &statement, RowsWanted rows)
    : _port(std::make_unique<ReplyPort>()), _statement(statement.toUtf8())
{
    // The query starts here, before the first next(). The UTF-8 text is a member because
    // throwStatementError() needs the statement as sent when an error arrives later.
    DbNativeApi::queryStream(handle, _statement.constData(), _port->id(), rows == RowsWanted::all);
}

// Defined here because ReplyPort is only forward-declared in the header, and unique_ptr needs the
// full type to delete it.
DbEventStream::~DbEventStream() = default;

QCoro::Task<std::optional<DbQueryEvent>> DbEventStream::next()
{
    // Once the stream has ended, further calls return nullopt without touching the port, where no
    // message would come and the wait would not finish.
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
            // Set before the throw, so a caller that reads on after the error gets the end of the
            // stream.
            _ended = true;
            throwStatementError(readErrorPayload(message.payload), _statement);
        case DbNativeApi::kDone:
            _ended = true;
            break;
        case DbNativeApi::kCancel:
            // A cancel does not end the stream by itself, so the caller may go on reading.
            co_return DbQueryEvent(DbQueryCancel{});
        default:
            _ended = true;
            // The message has left the port's queue, so the port will no longer release its text;
            // this branch does not read it and must free it.
            if (message.kind == DbNativeApi::kConnError && message.payload)
                DbNativeApi::freeCstr(message.payload);
            throwLibraryFailure(unexpected(message.kind, " in query stream"));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<ImplConnection> ImplConnection::open(int type, QString dsn)
{
    ReplyPort port;
    // The encoded text is a local of the coroutine, so it stays alive while the reply is awaited.
    const QByteArray text = dsn.toUtf8();
    DbNativeApi::connOpenAsync(type, text.constData(), port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kConnOpenOk:
        co_return ImplConnection(reply.payload);
    case DbNativeApi::kConnError:
        throwEngineFailure(readErrorPayload(reply.payload));
    case DbNativeApi::kKillOk:
    case DbNativeApi::kCancel:
        throwLibraryFailure(unexpected(reply.kind, " in conn open"));
    default:
        throwLibraryFailure(QStringLiteral("unexpected open response: ") + streamEventText(reply.kind));
    }
}

QCoro::Task<> ImplConnection::close() const
{
    ReplyPort port;
    // Nothing closes the handle on destruction, and copies of an ImplConnection share it, so the
    // connection's user has to call this.
    DbNativeApi::connCloseAsync(_handle, port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kConnCloseOk:
        co_return;
    case DbNativeApi::kConnError:
        throwEngineFailure(readErrorPayload(reply.payload));
    case DbNativeApi::kKillOk:
    case DbNativeApi::kCancel:
        throwLibraryFailure(unexpected(reply.kind, " in conn close"));
    default:
        throwLibraryFailure(QStringLiteral("unexpected conn_close response: ") + streamEventText(reply.kind));
    }
}

QCoro::Task<> ImplConnection::killQuery() const
{
    // With its own port, the kill's answer cannot mix with the events of a stream running on the
    // same handle.
    ReplyPort port;
    DbNativeApi::connKillAsync(_handle, port.id());
    const ReplyMessage reply = co_await port.next();
    switch (reply.kind) {
    case DbNativeApi::kKillOk:
        co_return;
    case DbNativeApi::kConnError:
        throwEngineFailure(readErrorPayload(reply.payload));
    case DbNativeApi::kCancel:
        throwLibraryFailure(unexpected(reply.kind, " in kill_query"));
    default:
        throwLibraryFailure(QStringLiteral("unexpected kill_query response: ") + streamEventText(reply.kind));
    }
}

std::unique_ptr<DbEventStream> ImplConnection::streamQuery(const QString &statement, RowsWanted rows) const
{
    return std::make_unique<DbEventStream>(_handle, statement, rows);
}
