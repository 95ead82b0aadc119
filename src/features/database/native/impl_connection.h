#pragma once

#include "features/database/connection/query_stream.h"
#include "features/database/native/db_query_event.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ReplyPort;

// A statement's events as the library answers them; destroying it stops reading and
// closes the port (the library then stops the statement).
class DbEventStream {
public:
    DbEventStream(qint64 handle, const QString &statement, RowsWanted rows);
    ~DbEventStream();

    QCoro::Task<std::optional<DbQueryEvent>> next();

private:
    std::unique_ptr<ReplyPort> _port;
    QByteArray _statement;
    bool _ended = false;
};

// One native connection handle and its calls; each call has its own reply port.
class ImplConnection {
public:
    explicit ImplConnection(qint64 handle) : _handle(handle) {}

    // Fails with DatabaseError (the library's text) or StateError.
    static QCoro::Task<ImplConnection> open(int type, QString dsn);
    QCoro::Task<> close() const;
    QCoro::Task<> killQuery() const;
    std::unique_ptr<DbEventStream> streamQuery(const QString &statement, RowsWanted rows) const;

    qint64 handle() const { return _handle; }

private:
    qint64 _handle;
};
