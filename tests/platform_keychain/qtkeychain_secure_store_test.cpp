#include "qtkeychain_secure_store.h"

#include "test_loop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Fails with the store's own words when the keyring cannot be reached.
template <typename T>
T orFail(QCoro::Task<T> task)
{
    try {
        return runTask(std::move(task));
    } catch (const SecureStoreError &error) {
        ADD_FAILURE() << "Secret Service unreachable (run under tests/platform_keychain/with_keyring.sh): "
                      << error.message().toStdString();
        throw;
    }
}

} // namespace

TEST(QtKeychainSecureStore, WriteReadDeleteAgainstTheRealKeyring)
{
    QtKeychainSecureStore store(QStringLiteral("tarvex-test-%1").arg(QCoreApplication::applicationPid()));
    const QString key = QStringLiteral("trvx-token");

    EXPECT_EQ(orFail(store.read(key)), std::nullopt);
    orFail([&]() -> QCoro::Task<bool> { co_await store.write(key, QStringLiteral("s3cr3t ✓")); co_return true; }());
    EXPECT_EQ(orFail(store.read(key)), QStringLiteral("s3cr3t ✓"));

    orFail([&]() -> QCoro::Task<bool> { co_await store.write(key, QStringLiteral("second")); co_return true; }());
    EXPECT_EQ(orFail(store.read(key)), QStringLiteral("second"));

    orFail([&]() -> QCoro::Task<bool> { co_await store.remove(key); co_return true; }());
    EXPECT_EQ(orFail(store.read(key)), std::nullopt);
    // Deleting what is not there is not a failure.
    orFail([&]() -> QCoro::Task<bool> { co_await store.remove(key); co_return true; }());
}
