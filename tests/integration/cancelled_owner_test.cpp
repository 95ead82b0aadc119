#include "cloud_process.h"
#include "cloud/api_service.h"
#include "core/task_scope.h"
#include "ssh/ssh_types.h"
#include "ssh_test.h"
#include "tcp_proxy.h"
#include "test_loop.h"

#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

// Says when the task's frame went, however it ended.
struct FrameEnd {
    bool &ended;
    ~FrameEnd() { ended = true; }
};

// An owner as screens are: after each await its task writes to it (here: to `touched`,
// which outlives it, so a write after it went shows without a crash).
struct Owner {
    TaskScope tasks;

    // With `answeredFirst`, one request is answered and the last waits for `next`.
    QCoro::Task<> fetch(ApiService &api, bool answeredFirst, QTimer &next, bool &touched, bool &ended)
    {
        const TaskScope::Guard guard = tasks.guard();
        const FrameEnd end{ended};
        if (answeredFirst) {
            const QJsonObject first = co_await guard(api.get(QStringLiteral("/public/version")));
            touched = !first.isEmpty();
            co_await guard(qCoro(&next, &QTimer::timeout));
        }
        const QJsonObject reply = co_await guard(api.get(QStringLiteral("/public/version")));
        touched = !reply.isEmpty();
    }

    QCoro::Task<> run(SshClient &client, QString command, bool &touched, bool &ended)
    {
        const TaskScope::Guard guard = tasks.guard();
        const FrameEnd end{ended};
        SshExecOptions patient;
        patient.timeoutMs = 120000;
        co_await guard(client.exec(command, patient));
        touched = true;
    }
};

} // namespace

// The request of an owner that goes ends at the server at once (well before its time
// limit), and the task ends without writing to the owner: whether the request is the
// task's first or comes after an earlier answer.
TEST(CancelledOwner, ItsRequestIsAbortedAtTheServer)
{
    CloudProcess cloud;
    cloud.start();
    const int cloudPort = QUrl(cloud.origin()).port();
    for (const bool answeredFirst : {false, true}) {
        TcpProxy proxy(cloudPort, 0);
        ApiService api(QStringLiteral("http://127.0.0.1:%1/api").arg(proxy.port()), nullptr, 60000);
        QTimer next;
        next.setSingleShot(true);
        bool touched = false;
        bool ended = false;
        auto owner = std::make_unique<Owner>();
        owner->tasks.start(owner->fetch(api, answeredFirst, next, touched, ended), "test", "test.fetch");
        if (answeredFirst) {
            ASSERT_TRUE(waitUntil([&] { return touched; })) << "the first answer arrives";
            touched = false;
        }
        proxy.stall();
        next.start(0);
        ASSERT_TRUE(waitUntil([&] { return proxy.clientsCame() > 0; }));
        processEvents(5);
        const int goneBefore = proxy.clientsGone();
        owner.reset();
        EXPECT_TRUE(waitUntil([&] { return proxy.clientsGone() > goneBefore; }, 5000)) << answeredFirst;
        EXPECT_TRUE(waitUntil([&] { return ended; }, 5000)) << answeredFirst;
        processEvents(5);
        EXPECT_FALSE(touched) << answeredFirst;
    }
}

class CancelledOwnerSsh : public SshTest {};

// The command of an owner that goes stops on the server; the connection serves on.
TEST_F(CancelledOwnerSsh, ItsCommandStopsOnTheServer)
{
    SshClient client;
    connect(client, options());
    const QString running = QStringLiteral("pgrep -f 'slee[p] 97.25' || true");
    bool touched = false;
    bool ended = false;
    auto owner = std::make_unique<Owner>();
    owner->tasks.start(owner->run(client, QStringLiteral("sleep 97.25"), touched, ended), "test", "test.run");
    ASSERT_TRUE(waitUntil([&] {
        return !runTask(client.exec(running), kSshTaskLimitMs).standardOutput.trimmed().isEmpty();
    }));
    owner.reset();
    EXPECT_TRUE(waitUntil([&] { return ended; }, 5000));
    EXPECT_TRUE(waitUntil([&] {
        return runTask(client.exec(running), kSshTaskLimitMs).standardOutput.trimmed().isEmpty();
    }, 10000)) << "the command still runs";
    EXPECT_FALSE(touched);
}
