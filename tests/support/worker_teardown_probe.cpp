// Stops many connection workers the way SshClient::close does (on the shared thread
// pool, without waiting) just as the application ends: some idle, some still inside a
// blocking command. QCoreApplication's destructor waits for the pool, so this program
// exits only if every worker's thread ends while the application is going away.
// With "--drained", as in the app's main, a ThreadPoolDrain after the application object
// waits for them first: every command must then run before the application starts going
// away (a connection thread delivering events while it is destroyed can crash), and one
// that runs later ends the program with status 3.
#include "core/connection_worker.h"
#include "core/thread_pool_drain.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kProbeWorkers = 24;
bool drained = false;

// Its command blocks as a connect or a key exchange does.
class BlockingConnection : public QObject {
public:
    void block(int ms)
    {
        QThread::msleep(ms);
        if (drained && QCoreApplication::closingDown())
            ::_exit(3);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    drained = argc > 1 && qstrcmp(argv[1], "--drained") == 0;
    std::optional<ThreadPoolDrain> drain;
    if (drained)
        drain.emplace();
    for (int i = 0; i < kProbeWorkers; ++i) {
        auto worker = std::make_shared<ConnectionWorker<BlockingConnection>>(QStringLiteral("probe"));
        if (i % 2)
            worker->post(&BlockingConnection::block, 20 * i);
        QThreadPool::globalInstance()->start([worker] { worker->stop(); });
    }
    return 0;
}
