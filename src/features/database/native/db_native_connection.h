#pragma once

#include "features/database/connection/base_connection.h"
#include "features/database/native/impl_connection.h"

// What sets one engine's connection apart where the rest is one code: its statement
// dialect, the cheapest statement it answers (the ping) and the one giving its version (one
// row with a "version" column; an engine that reads its version otherwise overrides
// version() and leaves it empty).
struct NativeEngineTexts {
    sql::DialectType dialect;
    QString ping;
    QString version = {};
};

// The base of the engine connections: statements stream through the native library.
class DbNativeConnection : public BaseConnection {
public:
    DbNativeConnection(ImplConnection impl, NativeEngineTexts texts) : _impl(impl), _texts(std::move(texts)) {}

    std::unique_ptr<QueryStream> queryStreamInternal(const QString &text, RowsWanted rows) override;
    QCoro::Task<> killQuery() override;
    QCoro::Task<> close() override;
    bool supportsKillQuery() const override { return true; }
    QCoro::Task<QString> version() override;
    QCoro::Task<> ping() override;
    std::unique_ptr<sql::SQLDefiner> parser(const QString &text) const override;

protected:
    const ImplConnection &impl() const { return _impl; }

private:
    ImplConnection _impl;
    NativeEngineTexts _texts;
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
