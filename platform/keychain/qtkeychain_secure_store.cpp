/*
 * Reads, writes and removes keyring entries from coroutines while the keyring's jobs run on one
 * shared worker thread. Each operation wraps its job's construction in a JobMaker; run() posts
 * that to the worker and awaits a promise. The worker builds and starts the job there, and its
 * finished handler fills in the shared Pending before finishing the promise. The operation then
 * turns the error code into a value, an empty result or a SecureStoreError.
 */
#include "qtkeychain_secure_store.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLibrary>
#include <qcoro/qcorofuture.h>
#include <qt6keychain/keychain.h>

void QtKeychainSecureStore::Worker::load()
{
    QLibrary(QStringLiteral("secret-1")).load();
}

void QtKeychainSecureStore::Worker::start(JobMaker makeJob, std::shared_ptr<Pending> pending)
{
    QKeychain::Job *job = makeJob(this);
    // The handler below deletes the job instead, once its error and text have been read.
    job->setAutoDelete(false);
    connect(job, &QKeychain::Job::finished, job, [job, pending] {
        Outcome outcome{job->error(), job->errorString(), {}};
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            outcome.text = read->textData();
        pending->outcome = std::move(outcome);
        // Finished after the outcome is stored, because the waiting coroutine may resume at once
        // and read it.
        pending->done.finish();
        // Deferred, as the job is still emitting its own signal here.
        job->deleteLater();
    });
    job->start();
}

// Made with the first store and ended as the application goes.
ConnectionWorker<QtKeychainSecureStore::Worker> &QtKeychainSecureStore::keyringThread()
{
    static ConnectionWorker<Worker> *thread = [] {
        auto *made = new ConnectionWorker<Worker>(QStringLiteral("keyring"));
        // Loaded while the caller goes on with its start, before the first read asks for it.
        made->post(&Worker::load);
        qAddPostRoutine([] { delete thread; });
        return made;
    }();
    return *thread;
}

QtKeychainSecureStore::QtKeychainSecureStore(QString serviceName)
    : _serviceName(std::move(serviceName))
{
    keyringThread();
}

// A job given up with the thread (the store is going away) answers with no result.
QCoro::Task<QtKeychainSecureStore::Outcome> QtKeychainSecureStore::run(JobMaker makeJob)
{
    auto pending = std::make_shared<Pending>();
    QFuture<void> done = pending->done.future();
    // Started before the post, since the worker may finish the promise straight away.
    pending->done.start();
    keyringThread().post(&Worker::start, std::move(makeJob), pending);
    co_await done;
    if (!pending->outcome)
        throw SecureStoreError(QStringLiteral("The keyring closed before it answered."));
    co_return *pending->outcome;
}

QCoro::Task<std::optional<QString>> QtKeychainSecureStore::read(QString key)
{
    // Captures copies, because it runs later on the keyring thread; the job is built there and so
    // belongs to that thread.
    JobMaker makeJob = [service = _serviceName, key](QObject *owner) {
        auto *job = new QKeychain::ReadPasswordJob(service, owner);
        job->setKey(key);
        return job;
    };
    const Outcome outcome = co_await run(std::move(makeJob));
    // A missing entry is an answer, not a failure.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        throw SecureStoreError(outcome.errorText);
    co_return outcome.text;
}

QCoro::Task<> QtKeychainSecureStore::write(QString key, QString value)
{
    JobMaker makeJob = [service = _serviceName, key, value](QObject *owner) {
        auto *job = new QKeychain::WritePasswordJob(service, owner);
        job->setKey(key);
        job->setTextData(value);
        return job;
    };
    const Outcome outcome = co_await run(std::move(makeJob));
    if (outcome.error != QKeychain::NoError)
        throw SecureStoreError(outcome.errorText);
}

QCoro::Task<> QtKeychainSecureStore::remove(QString key)
{
    JobMaker makeJob = [service = _serviceName, key](QObject *owner) {
        auto *job = new QKeychain::DeletePasswordJob(service, owner);
        job->setKey(key);
        return job;
    };
    const Outcome outcome = co_await run(std::move(makeJob));
    // Removing an entry that is not there succeeds, so a remove can be repeated.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw SecureStoreError(outcome.errorText);
}
