#pragma once

#include "services/secure_store.h"

#include <QMap>

// Secure store in memory with switches for the platform failures tests need.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw SecureStoreError(QStringLiteral("secure store locked"));
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failWrites)
            throw SecureStoreError(QStringLiteral("secure store refused the write"));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failDeletes)
            throw SecureStoreError(QStringLiteral("secure store refused the delete"));
        values.remove(key);
        co_return;
    }

    QMap<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    int reads = 0;
};
