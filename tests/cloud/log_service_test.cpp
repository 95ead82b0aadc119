/*
 * Checks that log calls reach the cloud as events with a level and an action, which ssh() and
 * sftp() mark with a prefix, and that a refused event does not disturb the caller.
 */
#include "cloud/log_service.h"

#include "http_responder.h"
#include "cloud/api_service.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(LogService, EventsCarryLevelAndPrefixedAction)
{
    HttpResponder cloud;
    ApiService api(cloud.baseUrl());
    LogService log(api);

    log.ssh("connect", "host 1");
    log.error("vault.unlock", "bad key");
    // The log calls hand back nothing to wait for, so the test waits until both requests have
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 2; }));

    QList<QJsonObject> bodies;
    for (const auto &request : cloud.requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/api/logs/event");
        bodies.append(QJsonDocument::fromJson(request.body).object());
    }
    // The two requests may arrive in either order. Sorting by level puts "error" before "info" and
    // makes the indexes below dependable.
    std::sort(bodies.begin(), bodies.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("level").toString() < b.value("level").toString();
    });
    EXPECT_EQ(bodies[0], (QJsonObject{{"level", "error"}, {"action", "vault.unlock"}, {"details", "bad key"}}));
    EXPECT_EQ(bodies[1], (QJsonObject{{"level", "info"}, {"action", "[SSH] connect"}, {"details", "host 1"}}));
}

TEST(LogService, RefusedEventIsDroppedQuietly)
{
    HttpResponder cloud;
    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{500, R"({"error":"down"})"}; };
    ApiService api(cloud.baseUrl());
    LogService log(api);
    log.sftp("upload", "a.txt");
    ASSERT_TRUE(waitUntil([&] { return cloud.requests.size() == 1; }));
    // The request has arrived, but its 500 reply may still be on the way; running the loop lets
    // the client handle it within this test.
    processEvents();
    EXPECT_EQ(QJsonDocument::fromJson(cloud.requests[0].body).object().value("action"), "[SFTP] upload");
}
