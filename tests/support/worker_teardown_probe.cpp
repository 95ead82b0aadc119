// Stops many connection workers the way SshClient::close does (on the shared thread
// pool, without waiting) just as the application ends: some idle, some still inside a
// blocking command. QCoreApplication's destructor waits for the pool, so this program
// exits only if every worker's thread ends while the application is going away.
#include "core/connection_worker.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <memory>

namespace {

constexpr int kProbeWorkers = 24;

// Its command blocks as a connect or a key exchange does.
class BlockingConnection : public QObject {
public:
    void block(int ms) { QThread::msleep(ms); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 0; i < kProbeWorkers; ++i) {
        auto worker = std::make_shared<ConnectionWorker<BlockingConnection>>(QStringLiteral("probe"));
        if (i % 2)
            worker->post(&BlockingConnection::block, 20 * i);
        QThreadPool::globalInstance()->start([worker] { worker->stop(); });
    }
    return 0;
}
