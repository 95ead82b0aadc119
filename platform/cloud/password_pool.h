#pragma once

#include "cloud_secrets.h"

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <stdexcept>

// Argon2id work off the server's thread: one sign-in's hashing never holds up the other
// requests. A few threads only, since each hash takes the limits' memory. Each result is
// handed back on the server's thread; none when hashing failed (out of memory).
class PasswordPool : public QObject {
    Q_OBJECT
public:
    explicit PasswordPool(secrets::PasswordLimits limits, QObject *parent = nullptr);
    ~PasswordPool() override;

    void hash(const QString &password, std::function<void(std::optional<QString> hash)> done);
    // Whether the password matches the stored hash. Without a hash (no account, or one that
    // signs in elsewhere) the password is hashed all the same and never matches, so the
    // answer takes as long either way.
    void verify(const QString &storedHash, const QString &password, std::function<void(std::optional<bool>)> done);

private:
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(std::optional<Result>)> done);

    secrets::PasswordLimits _limits;
    QThreadPool _threads;
};

// The value of a finished job, or the failure a route answers with 500.
template <typename Result>
Result hashed(const std::optional<Result> &result)
{
    if (!result)
        throw std::runtime_error("password hashing failed");
    return *result;
}
