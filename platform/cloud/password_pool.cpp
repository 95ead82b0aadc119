/*
 * Runs password hashing and checking on a small thread pool and posts each result back to the
 * thread this object lives in. hash() and verify() only build the job; run() carries it out and
 * delivers an empty optional when it threw.
 */
#include "password_pool.h"

#include <stdexcept>

namespace {

constexpr int kThreads = 2;

} // namespace

PasswordPool::PasswordPool(secrets::PasswordLimits limits, QObject *parent) : QObject(parent), _limits(limits)
{
    _threads.setMaxThreadCount(kThreads);
}

PasswordPool::~PasswordPool()
{
    // Jobs still running finish here, while this object can still take their queued results
    // (which then die with it).
    _threads.clear();
    _threads.waitForDone();
}

template <typename Result>
void PasswordPool::run(std::function<Result()> work, std::function<void(std::optional<Result>)> done)
{
    _threads.start([this, work = std::move(work), done = std::move(done)] {
        std::optional<Result> result;
        try {
            result = work();
        } catch (const std::exception &) {
        }
        // The queued call makes done run in this object's thread, never on the worker.
        QMetaObject::invokeMethod(this, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

void PasswordPool::hash(const QString &password, std::function<void(std::optional<QString>)> done)
{
    // The job gets its own copy of the limits and so reads no member from the worker thread.
    const secrets::PasswordLimits limits = _limits;
    run<QString>([password, limits] { return secrets::hashPassword(password, limits); }, std::move(done));
}

void PasswordPool::verify(const QString &storedHash, const QString &password, std::function<void(std::optional<bool>)> done)
{
    const secrets::PasswordLimits limits = _limits;
    run<bool>(
        [storedHash, password, limits] {
            if (storedHash.isEmpty()) {
                secrets::hashPassword(password, limits);
                return false;
            }
            return secrets::verifyPassword(storedHash, password);
        },
        std::move(done));
}
