#pragma once

#include "storage/secure_store.h"

#include <QMap>
#include <chrono>
#include <qcoro/qcorotimer.h>

// Secure store in memory with switches for the platform failures tests need. Like the
// OS store it answers later, from the event loop, never at once: a caller that only
// works when the store answers synchronously fails here too.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        co_await answerLater();
        if (failReads)
            throw SecureStoreError(QStringLiteral("secure store locked"));
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await answerLater();
        if (failWrites)
            throw SecureStoreError(QStringLiteral("secure store refused the write"));
        values.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await answerLater();
        if (failDeletes)
            throw SecureStoreError(QStringLiteral("secure store refused the delete"));
        values.remove(key);
    }

    QMap<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool failDeletes = false;
    int reads = 0;

private:
    static QCoro::Task<> answerLater() { return QCoro::sleepFor(std::chrono::milliseconds(0)); }
};
