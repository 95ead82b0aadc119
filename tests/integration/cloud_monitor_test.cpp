/*
 * These tests play both sides of host monitoring against a running cloud: the app that starts and
 * stops a monitor, and the agent that posts heartbeats with the token the start returned. A beat
 * changes the monitor's status, its last metrics and its history, and the test reads these back
 * through the API or receives them as events on a socket. Silence changes the status as well, so
 * the cloud runs with a short interval to keep the waiting brief. Further tests cover the
 * checksums of the agent scripts, heartbeats that must be refused, and a restart on the same data.
 */
#include "cloud_test.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QThread>

namespace {

class CloudMonitorTest : public CloudTest {
protected:
    // A one-second beat: stale after three silent seconds, offline after six.
    void SetUp() override { cloud.start({"--monitor-interval", "1"}); }

    // Monitor and host have separate ids that are easy to mix up: starting takes the host's id,
    // while stopping and reading the history take the monitor's. The token is what the agent signs
    // its heartbeats with.
    struct Started {
        qint64 monitorId = 0;
        qint64 hostId = 0;
        QString token;
    };

    // Creates a new host for each call, so a test can have several monitors that do not affect one
    // another.
    Started startMonitor(ApiService &api, const QString &label)
    {
        const QJsonObject host = runTask(api.post("/hosts", QJsonObject{{"label", label}, {"hostname", label + ".example"}}));
        const qint64 hostId = host.value("id").toInteger();
        const QJsonObject reply = runTask(api.post(QStringLiteral("/monitor/hosts/%1/start").arg(hostId), QJsonObject{}));
        return {reply.value("monitor").toObject().value("id").toInteger(), hostId, reply.value("monitor_token").toString()};
    }

    // A heartbeat as the agent posts it: the status and the answer.
    std::pair<int, QJsonObject> beat(const QString &token, const QByteArray &body)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(cloud.apiUrl() + "/monitor/agent/heartbeat"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // An empty token leaves the header out altogether, which is how the case without a token
        // is made.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = network.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        // An answer that is not a JSON object gives an empty object here, so callers that expect a
        // refusal can look at the status alone.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }

    // The disk is a list with one usage per entry, while cpu and ram are single objects; the
    // refused bodies further down break just these shapes.
    static QByteArray metricsBody(double cpu, double ram, double disk)
    {
        return QJsonDocument(QJsonObject{{"metrics", QJsonObject{{"cpu", QJsonObject{{"usage_percent", cpu}}},
                                                                 {"ram", QJsonObject{{"usage_percent", ram}}},
                                                                 {"disk", QJsonArray{QJsonObject{{"usage_percent", disk}}}}}}})
            .toJson();
    }

    // Looks the monitor up in the account's list. If it is not there, the empty object gives an
    // empty status, which matches none of the expected ones.
    QJsonObject monitor(ApiService &api, qint64 id)
    {
        for (const QJsonValue &value : runTask(api.getList("/monitor/hosts"))) {
            if (value.toObject().value("id").toInteger() == id)
                return value.toObject();
        }
        return {};
    }
};

} // namespace

TEST_F(CloudMonitorTest, TheApiVouchesForTheScriptsTheFileStoreServes)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ana@example.com");
    const QJsonObject agent = runTask(api.get("/monitor/agent"));
    EXPECT_FALSE(agent.value("version").toString().isEmpty());
    // The scripts come from the public file store without a token, and their checksums from the
    // API with one. Comparing the two is how a client notices a script that was changed in the
    // store.
    for (const auto &[name, key] : {std::pair{"agent.sh", "sh_sha256"}, std::pair{"agent.ps1", "ps1_sha256"}}) {
        const RawReply file = rawGet(QUrl(cloud.origin() + "/storage/v1/object/public/tarvex-apps/monitor/" + name));
        ASSERT_EQ(file.status, 200) << name;
        EXPECT_EQ(QCryptographicHash::hash(file.body, QCryptographicHash::Sha256).toHex(), agent.value(key).toString().toLatin1())
            << name;
    }
    EXPECT_EQ(rawGet(QUrl(cloud.origin() + "/storage/v1/object/public/tarvex-apps/monitor/other.sh")).status, 404);

    ApiService signedOut(cloud.apiUrl());
    EXPECT_EQ(refusal(signedOut.get("/monitor/agent")), 401) << "checksums only through the signed-in client";

    // Only the stored file is replaced. The checksum must stay as it was read above; if it
    // followed the file, it would vouch for the changed script.
    cloud.admin("/monitor-agent", QJsonObject{{"name", "agent.sh"}, {"content", "echo tampered"}});
    const RawReply tampered = rawGet(QUrl(cloud.origin() + "/storage/v1/object/public/tarvex-apps/monitor/agent.sh"));
    EXPECT_EQ(tampered.body, "echo tampered");
    EXPECT_EQ(runTask(api.get("/monitor/agent")).value("sh_sha256"), agent.value("sh_sha256"))
        << "the API keeps vouching for the built script";
}

TEST_F(CloudMonitorTest, AHeartbeatTurnsTheMonitorOnlineAndTellsTheOwnersDevices)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ana@example.com");
    EventSocket events;
    // The socket is open before the monitor starts, so the push caused by the first beat cannot be
    // missed.
    ASSERT_TRUE(events.open(api, cloud.origin(), "device-1"));
    const Started started = startMonitor(api, "web");
    EXPECT_EQ(monitor(api, started.monitorId).value("status").toString(), "starting");

    const auto [status, answer] = beat(started.token, metricsBody(12.5, 40, 71.25));
    ASSERT_EQ(status, 200);
    // The answer tells the agent how long to wait between beats, here the one second the cloud was
    // started with.
    EXPECT_EQ(answer.value("interval_seconds").toInt(), 1);

    const auto pushed = events.next("monitor-status");
    ASSERT_TRUE(pushed);
    const QJsonObject live = pushed->value("monitor").toObject();
    EXPECT_EQ(live.value("id").toInteger(), started.monitorId);
    EXPECT_EQ(live.value("status").toString(), "online");
    EXPECT_EQ(live.value("host").toObject().value("label").toString(), "web");
    EXPECT_EQ(live.value("last_metrics").toObject().value("cpu").toObject().value("usage_percent").toDouble(), 12.5);
    EXPECT_FALSE(live.value("last_heartbeat_at").toString().isEmpty());
    EXPECT_EQ(monitor(api, started.monitorId).value("status").toString(), "online");

    const QJsonArray history = runTask(api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(started.monitorId)));
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.at(0).toObject().value("metrics").toObject().value("disk").toArray().at(0).toObject()
                  .value("usage_percent").toDouble(), 71.25);
    // Two beats within one slot leave one point, but if a slot boundary falls between them there
    // are two. The check therefore allows both instead of asking for exactly one.
    beat(started.token, metricsBody(13, 40, 71.25));
    EXPECT_LE(runTask(api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(started.monitorId))).size(), 2)
        << "beats of one 30-second slot share a point";
}

TEST_F(CloudMonitorTest, RefusedHeartbeatsChangeNothing)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ana@example.com");
    const Started started = startMonitor(api, "web");
    // This monitor is started and then stopped, so its token was valid once; that makes it a
    // different case from a token the cloud never issued.
    const Started stopped = startMonitor(api, "db");
    runTask(api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(stopped.monitorId), QJsonObject{}));

    // The rows about tokens send a good body, and the rows about bodies send a good token, so each
    // status can have only one cause.
    const QByteArray good = metricsBody(1, 2, 3);
    // The padding alone is 70 KiB, which puts the body over the limit whatever else it holds.
    const QByteArray huge = QJsonDocument(QJsonObject{{"metrics", QJsonObject{}}, {"pad", QString(70 * 1024, 'x')}}).toJson();
    const struct {
        const char *name;
        QString token;
        QByteArray body;
        int status;
    } cases[] = {
        {"no token", QString(), good, 401},
        {"an unknown token", QStringLiteral("not-a-token"), good, 401},
        {"a stopped monitor's token", stopped.token, good, 401},
        {"a body over 64 KiB", started.token, huge, 400},
        {"text as a usage", started.token, R"({"metrics":{"cpu":{"usage_percent":"12"}}})", 400},
        {"a metric without a usage", started.token, R"({"metrics":{"ram":{}}})", 400},
        {"an empty disk list", started.token, R"({"metrics":{"disk":[]}})", 400},
        {"metrics that are no object", started.token, R"({"metrics":[1,2]})", 400},
        {"a body that is no JSON", started.token, "cpu=12", 400},
    };
    for (const auto &c : cases)
        EXPECT_EQ(beat(c.token, c.body).first, c.status) << c.name;
    // None of the refused beats may leave a trace: no status change, no metrics and no point in
    // the history.
    const QJsonObject after = monitor(api, started.monitorId);
    EXPECT_EQ(after.value("status").toString(), "starting");
    EXPECT_TRUE(after.value("last_metrics").isNull());
    EXPECT_TRUE(runTask(api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(started.monitorId))).isEmpty());
}

TEST_F(CloudMonitorTest, SilentAgentsGoStaleThenOfflineAndStoppingTellsTheOtherDevices)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ana@example.com");
    ApiService other(cloud.apiUrl());
    // The second device gets a session of its own, so the test can see what the account's other
    // devices are told.
    other.setToken(runTask(api.post("/auth/login", QJsonObject{{"email", "ana@example.com"}, {"password", kPassword},
                                                               {"deviceId", "device-2"}, {"platform", "linux"}}))
                       .value("token").toString());
    EventSocket otherEvents;
    ASSERT_TRUE(otherEvents.open(other, cloud.origin(), "device-2"));
    const Started started = startMonitor(api, "web");
    ASSERT_EQ(beat(started.token, metricsBody(5, 5, 5)).first, 200);

    // Records a status only when it differs from the one before, so polling many times still gives
    // a short list. Stale lasts about three seconds, long enough for the polling to catch it
    // between online and offline.
    QStringList seen;
    EXPECT_TRUE(waitUntil([&] {
        const QString status = monitor(api, started.monitorId).value("status").toString();
        if (seen.isEmpty() || seen.last() != status)
            seen.append(status);
        return status == "offline";
    }, 20000));
    EXPECT_EQ(seen, (QStringList{"online", "stale", "offline"}));
    QStringList pushed;
    for (const QJsonObject &message : std::as_const(otherEvents.messages)) {
        if (message.value("type") == "monitor-status")
            pushed.append(message.value("monitor").toObject().value("status").toString());
    }
    EXPECT_EQ(pushed, (QStringList{"online", "stale", "offline"}));
    // Three points arise within a few seconds, although beats of one slot share a point: a change
    // of status gets a point of its own.
    QStringList statuses;
    for (const QJsonValue &point : runTask(api.getList(QStringLiteral("/monitor/hosts/%1/history").arg(started.monitorId))))
        statuses.append(point.toObject().value("status").toString());
    EXPECT_EQ(statuses, (QStringList{"online", "stale", "offline"}));

    // Going offline does not revoke the token, so an agent that was cut off can carry on without a
    // new start.
    ASSERT_EQ(beat(started.token, metricsBody(5, 5, 5)).first, 200) << "a beat brings it back";
    EXPECT_EQ(monitor(api, started.monitorId).value("status").toString(), "online");

    runTask(api.post(QStringLiteral("/monitor/hosts/%1/stop").arg(started.monitorId), QJsonObject{}));
    const auto deleted = otherEvents.next("monitor-deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->value("monitor_id").toInteger(), started.monitorId);
    // The event names both ids, so a device can find the entry by either one.
    EXPECT_EQ(deleted->value("host_id").toInteger(), started.hostId);
    EXPECT_EQ(beat(started.token, metricsBody(5, 5, 5)).first, 401) << "stopping revokes the token";
}

TEST_F(CloudMonitorTest, MonitorsAndTheirHistoryOutliveARestart)
{
    ApiService api(cloud.apiUrl());
    signUp(api, "ana@example.com");
    const Started started = startMonitor(api, "web");
    // The three usages differ, so reading back 8 after the restart shows that the ram value was
    // kept and not mixed up with another.
    ASSERT_EQ(beat(started.token, metricsBody(7, 8, 9)).first, 200);
    EXPECT_FALSE(storedBytes().contains(started.token.toUtf8())) << "the token is kept only as a digest";
    QThread::msleep(1500); // one sweep writes what the beat changed
    cloud.stop();
    cloud.start({"--monitor-interval", "1"}); // same data folder
    // Signing in again with the password shows that the account outlived the restart as well.
    ApiService again(cloud.apiUrl());
    const QString token = runTask(again.post("/auth/login", QJsonObject{{"email", "ana@example.com"}, {"password", kPassword},
                                                                      {"deviceId", "device-1"}, {"platform", "linux"}}))
                              .value("token").toString();
    again.setToken(token);
    EXPECT_EQ(runTask(again.getList(QStringLiteral("/monitor/hosts/%1/history").arg(started.monitorId))).size(), 1);
    EXPECT_EQ(monitor(again, started.monitorId).value("last_metrics").toObject().value("ram").toObject()
                  .value("usage_percent").toDouble(), 8);
    // Although only a digest of the token was stored, the cloud still recognises it, and the agent
    // needs no new one after a restart.
    EXPECT_EQ(beat(started.token, metricsBody(7, 8, 9)).first, 200) << "the token still counts";
}
