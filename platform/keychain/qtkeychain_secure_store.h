#pragma once

#include "storage/secure_store.h"

// Secure store entries under the app's own service name.
class QtKeychainSecureStore : public SecureStore {
public:
    explicit QtKeychainSecureStore(QString serviceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString _serviceName;
};
