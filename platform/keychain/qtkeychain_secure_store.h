#pragma once

#include "core/connection_worker.h"
#include "storage/secure_store.h"

#include <QPromise>
#include <functional>
#include <memory>

namespace QKeychain {
class Job;
}

// Secure store entries under the app's own service name. The keyring's jobs, and the
// Secret Service callbacks they wait for, run on one keyring thread for the process
// (qtkeychain and libsecret keep process-wide state tied to the thread that first used
// them): loading libsecret and its session's key exchange keep off the caller's thread.
class QtKeychainSecureStore : public SecureStore {
public:
    explicit QtKeychainSecureStore(QString serviceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // What a finished job reported.
    struct Outcome {
        int error = 0;
        QString errorText;
        QString text;
    };
    using JobMaker = std::function<QKeychain::Job *(QObject *owner)>;
    // One job's answer, finished on the keyring thread.
    struct Pending {
        QPromise<void> done;
        std::optional<Outcome> outcome;
    };

    // Runs the jobs on the keyring thread; the running ones are its children.
    class Worker : public QObject {
    public:
        void load();
        void start(JobMaker makeJob, std::shared_ptr<Pending> pending);
    };

private:
    QCoro::Task<Outcome> run(JobMaker makeJob);

    static ConnectionWorker<Worker> &keyringThread();

    QString _serviceName;
};
