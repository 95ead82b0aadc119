/*
 * Drives MonitoringNotifier against canned HTTP replies and a fake installer, and checks the state
 * it is left in, the requests it sent and the installer calls it made. A reply must be set before
 * the call that needs it; runTask then runs the coroutine to its end and passes on what it throws.
 * Values that exist only during an operation, such as the busy host, are collected from the
 * changed signal, because they are cleared again by the time the task ends. The cases cover
 * loading, live status messages, starting with its undo, and stopping.
 */
#include "cloud/api_service.h"
#include "core/errors.h"
#include "features/monitoring/monitor_agent_installer.h"
#include "features/monitoring/monitoring_notifier.h"
#include "cloud_lists_fixture.h"
#include "inventory/host.h"
#include "test_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Records what the notifier asks of the host; fails when told to.
class FakeInstaller : public MonitorAgentInstaller {
public:
    // One text per call, in call order and with its arguments, so a test can compare which ids and
    // token were passed.
    QStringList calls;
    // While set, each install is recorded and then fails with this text; the uninstall counterpart
    // below works alike.
    std::optional<QString> failInstall;
    std::optional<QString> failUninstall;

    QCoro::Task<> installAndStart(Host host, qint64 monitorId, QString token, HostKeyPrompter) override
    {
        // Recorded before the possible throw, so that a failed attempt still shows up in the list.
        calls.append(QStringLiteral("install %1 %2 %3").arg(host.id).arg(monitorId).arg(token));
        if (failInstall)
            throw StateError(*failInstall);
        // Makes this function a coroutine. The exception above is therefore kept in the task and
        // reaches the notifier where it awaits the install.
        co_return;
    }
    QCoro::Task<QStringList> uninstall(qint64 hostId, HostKeyPrompter) override
    {
        calls.append(QStringLiteral("uninstall %1").arg(hostId));
        if (failUninstall)
            throw StateError(*failUninstall);
        // A recognisable result, which stopMonitor is expected to hand on to its own caller.
        co_return QStringList{QStringLiteral("user")};
    }
};

// The notifier works on the installer by reference, so the installer is declared first: it is
// built before the notifier and destroyed after it.
struct MonitoringFixture : CloudListsFixture {
    FakeInstaller installer;
    MonitoringNotifier monitoring{api, installer};

};

// Only the id is filled in, which is what the start request and the recorded install call show of
// the host.
Host hostWithId(qint64 id)
{
    Host host;
    host.id = id;
    return host;
}

} // namespace

TEST_F(MonitoringFixture, KeepsTheErrorUntilTheNextChange)
{
    answer("GET /monitor/capability", QJsonObject{{"monitoring_enabled", true}, {"can_manage_settings", true}});
    // The second element is no object; it is skipped and does not make the whole load fail.
    answer("GET /monitor/hosts", QJsonArray{QJsonObject{{"id", 1}, {"host_id", 7}}, "junk"});
    runTask(monitoring.fetch());
    EXPECT_EQ(monitoring.state().monitors.size(), 1);
    EXPECT_TRUE(monitoring.state().canManageSettings);

    // Three messages in turn: an unknown id is added, a known id is replaced, and a message
    // without a monitor is ignored.
    monitoring.applyMonitorStatus({{"monitor", QJsonObject{{"id", 2}, {"host_id", 8}, {"status", "online"}}}});
    monitoring.applyMonitorStatus({{"monitor", QJsonObject{{"id", 1}, {"host_id", 7}, {"status", "stale"}}}});
    monitoring.applyMonitorStatus({{"type", "monitor-status"}});
    ASSERT_EQ(monitoring.state().monitors.size(), 2);
    EXPECT_EQ(monitoring.state().monitors[0].id, 2) << "a new monitor goes to the front";
    EXPECT_EQ(monitoring.state().monitors[1].status, "stale") << "a known one is replaced in place";

    // A failed load throws to its caller and also leaves the backend's message in the state, while
    // the monitors loaded earlier stay. The next change, here a removal, clears that error.
    answer("GET /monitor/capability", QJsonObject{{"message", "Down"}}, 503);
    EXPECT_THROW(runTask(monitoring.fetch()), std::exception);
    EXPECT_EQ(monitoring.state().error, "Down");
    EXPECT_EQ(monitoring.state().monitors.size(), 2);
    monitoring.removeMonitor(2);
    EXPECT_EQ(monitoring.state().error, std::nullopt);
}

TEST_F(MonitoringFixture, ALoadOlderThanTheNewestAppliedChangesNothing)
{
    answer("GET /monitor/capability", QJsonObject{{"monitoring_enabled", true}});
    const QByteArray older = R"([{"id": 1, "host_id": 7}])";
    // Two replies for the same request, handed out in order. The first is held back so that the
    // second load overtakes it.
    queued["GET /monitor/hosts"] = {{200, older, "application/json", false, {}, false, 600},
                                    {200, R"([{"id": 2, "host_id": 8}])"}};
    auto first = monitoring.fetch();
    // The first load must have sent its list request before the second starts; otherwise the
    // second could take the slow reply and the order under test would be turned round.
    ASSERT_TRUE(waitUntil([&] { return requestLines().contains("GET /monitor/hosts"); }));
    runTask(monitoring.fetch());
    runTask(std::move(first));
    ASSERT_EQ(monitoring.state().monitors.size(), 1);
    EXPECT_EQ(monitoring.state().monitors[0].id, 2) << "the slower, older load came last and was dropped";
    // The flag must be down even though the load that finished last was dropped.
    EXPECT_FALSE(monitoring.state().loading);

    queued["GET /monitor/hosts"] = {{200, older, "application/json", false, {}, false, 300}};
    auto afterSignOut = monitoring.fetch();
    // Called while the reply is still on its way. That reply carries monitor 1, so a late result
    // that was applied would show up in the list.
    monitoring.clear();
    runTask(std::move(afterSignOut));
    EXPECT_TRUE(monitoring.state().monitors.isEmpty()) << "a load of the account that went changes nothing";
}

TEST_F(MonitoringFixture, StartingInstallsTheAgentAndAFailedStartIsUndone)
{
    // The monitor id 3 and host id 7 differ on purpose: the start path takes the host's id and the
    // stop path the monitor's id, so a mix-up would hit a path with no such reply.
    const QJsonObject started{{"id", 3}, {"host_id", 7}, {"started_by_user_id", 1}};
    answer("POST /monitor/hosts/7/start", QJsonObject{{"monitor", started}, {"monitor_token", "tok-secret"}});
    answer("POST /monitor/hosts/3/stop", QJsonObject{{"monitor_id", 3}, {"host_id", 7}});
    // The busy host of each change. It is set only while the start runs, so looking at the state
    // afterwards would not show it.
    QList<std::optional<qint64>> busyHosts;
    QObject::connect(&monitoring, &Notifier::changed, [&] { busyHosts.append(monitoring.state().busyHostId); });

    EXPECT_EQ(runTask(monitoring.startMonitor(hostWithId(7))).id, 3);
    EXPECT_EQ(installer.calls, QStringList{"install 7 3 tok-secret"});
    ASSERT_EQ(monitoring.state().monitors.size(), 1);
    EXPECT_EQ(busyHosts.first(), 7);
    EXPECT_EQ(monitoring.state().busyHostId, std::nullopt);

    // The list comes from the installer's uninstall, which is called with the host's id 7 and not
    // with the monitor's id 3.
    EXPECT_EQ(runTask(monitoring.stopMonitor(3)), QStringList{"user"});
    EXPECT_TRUE(monitoring.state().monitors.isEmpty());
    EXPECT_EQ(installer.calls.last(), "uninstall 7");

    // One failing start: what the backend replies, whether the install then fails, the message
    // expected, and whether the monitor must be stopped again.
    struct Case {
        const char *name;
        QJsonObject reply;
        int status;
        std::optional<QString> installFailure;
        QString message;
        bool stoppedAgain;
    };
    // The first three fail after the backend has named monitor 3, so a stop request must undo the
    // start. In the last two the notifier never gets a usable monitor, and there is nothing to
    // stop.
    const QList<Case> cases{
        {"no token", QJsonObject{{"monitor", started}}, 200, {}, "Backend did not return a monitor install token.", true},
        {"empty token", QJsonObject{{"monitor", started}, {"monitor_token", ""}}, 200, {},
         "Backend did not return a monitor install token.", true},
        {"install fails", QJsonObject{{"monitor", started}, {"monitor_token", "t"}}, 200,
         QStringLiteral("The downloaded monitor agent does not match its checksum; nothing was run."),
         "The downloaded monitor agent does not match its checksum; nothing was run.", true},
        {"refused", QJsonObject{{"message", "This host is already monitored."}}, 409, {}, "This host is already monitored.",
         false},
        {"monitor of the wrong type", QJsonObject{{"monitor", "3"}, {"monitor_token", "t"}}, 200, {},
         "Invalid type of \"monitor\".", false},
    };
    for (const Case &c : cases) {
        answer("POST /monitor/hosts/7/start", c.reply, c.status);
        installer.failInstall = c.installFailure;
        // The request log grows over the whole test and already holds the stop from above, so each
        // case counts only what it adds.
        const qsizetype before = requestLines().count("POST /monitor/hosts/3/stop");
        // Stays empty if nothing is thrown, so a start that wrongly succeeds fails the comparison
        // below.
        QString message;
        QList<std::optional<QString>> errors;
        const auto seen = QObject::connect(&monitoring, &Notifier::changed, [&] { errors.append(monitoring.state().error); });
        try {
            runTask(monitoring.startMonitor(hostWithId(7)));
        } catch (const std::exception &failure) {
            message = errorMessage(failure);
        }
        // The list of errors ends with this pass of the loop, so the connection that writes to it
        // must end first.
        QObject::disconnect(seen);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(errors.contains(std::optional<QString>(c.message))) << c.name << ": the error is seen once";
        EXPECT_TRUE(monitoring.state().monitors.isEmpty()) << c.name;
        EXPECT_EQ(monitoring.state().busyHostId, std::nullopt) << c.name;
        EXPECT_EQ(requestLines().count("POST /monitor/hosts/3/stop") - before, c.stoppedAgain ? 1 : 0) << c.name;
    }
    installer.failInstall.reset();
}

TEST_F(MonitoringFixture, StoppingRemovesTheAgentOnlyWhereAHostIsKnown)
{
    const qsizetype uninstalls = installer.calls.size();
    answer("POST /monitor/hosts/4/stop", QJsonObject{{"message", "Down"}}, 503);
    monitoring.applyMonitorStatus({{"monitor", QJsonObject{{"id", 4}, {"host_id", 8}}}});
    // The refusal comes before the agent is touched: the call list checked further down holds no
    // uninstall from this attempt.
    EXPECT_THROW(runTask(monitoring.stopMonitor(4)), std::exception);
    EXPECT_EQ(monitoring.state().monitors.size(), 1) << "a refused stop keeps the monitor";
    EXPECT_EQ(monitoring.state().busyMonitorId, std::nullopt);

    // The reply names no host, so the host to clean up must come from the monitor in the list,
    // which has host 8.
    answer("POST /monitor/hosts/4/stop", QJsonObject{});
    installer.failUninstall = QStringLiteral("Connection refused");
    // The backend has already stopped the monitor when the removal fails. The error still reaches
    // the caller, but the monitor does not come back.
    EXPECT_THROW(runTask(monitoring.stopMonitor(4)), StateError);
    EXPECT_TRUE(monitoring.state().monitors.isEmpty()) << "a failed removal leaves the monitor stopped";
    EXPECT_EQ(installer.calls.mid(uninstalls), QStringList{"uninstall 8"}) << "the host of the monitor in the list";

    installer.failUninstall.reset();
    // Monitor 9 is not in the list and the reply names no host either, so the stop succeeds
    // without an uninstall.
    answer("POST /monitor/hosts/9/stop", QJsonObject{});
    runTask(monitoring.stopMonitor(9));
    EXPECT_EQ(installer.calls.size(), uninstalls + 1) << "no host known: nothing to remove";
}
