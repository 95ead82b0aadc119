#pragma once

#include "features/database/connection/base_connection.h"
#include "features/database/native/impl_connection.h"

// The base of the engine connections: statements stream through the native library.
class DbNativeConnection : public BaseConnection {
public:
    explicit DbNativeConnection(ImplConnection impl) : _impl(impl) {}

    std::unique_ptr<QueryStream> queryStreamInternal(const QString &text) override;
    QCoro::Task<> killQuery() override;
    QCoro::Task<> close() override;
    bool supportsKillQuery() const override { return true; }

protected:
    const ImplConnection &impl() const { return _impl; }

private:
    ImplConnection _impl;
};

// Native events as stream items: columns kept from the header for the rows after it.
class NativeQueryStream : public QueryStream {
public:
    explicit NativeQueryStream(std::unique_ptr<DbEventStream> events) : _events(std::move(events)) {}
    QCoro::Task<std::optional<QueryStreamItem>> next() override;

private:
    std::unique_ptr<DbEventStream> _events;
    bool _headerSeen = false;
};
