#pragma once

#include "core/errors.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The operating system's secure credential store.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // Each throws SecureStoreError when the platform's store reports a failure.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// A failure reported by the platform's secure store (locked, absent, refused).
class SecureStoreError : public AppError {
public:
    using AppError::AppError;
};
