/*
 * Checks how the app's runtime configuration is read from the cloud's provider data and what it
 * falls back to when values are missing or malformed. The small helpers for single values and the
 * maintenance notice are tested first, then the notifier that combines them into one state. That
 * state starts as loading, and provider data, a pushed notice or a failed load each end this.
 */
#include "cloud/runtime_config_notifier.h"

#include "http_responder.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "test_loop.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace runtime_config;

TEST(RuntimeConfig, FallbackSocketAddressFollowsTheApi)
{
    // https becomes wss and http becomes ws, the path is reduced to a slash, and a port is kept
    // unless it is the scheme's default, 443 or 80.
    EXPECT_EQ(fallbackWsUrl("https://api.example.test/api"), "wss://api.example.test/");
    EXPECT_EQ(fallbackWsUrl("https://api.example.test:443/api"), "wss://api.example.test/");
    EXPECT_EQ(fallbackWsUrl("https://api.example.test:8443/api"), "wss://api.example.test:8443/");
    EXPECT_EQ(fallbackWsUrl("http://localhost:3000/api"), "ws://localhost:3000/");
    EXPECT_EQ(fallbackWsUrl("http://host.test:80/api"), "ws://host.test/");
}

TEST(RuntimeConfig, ValueHelpers)
{
    EXPECT_EQ(stringOrNull(QJsonValue::Null), std::nullopt);
    // Text of nothing but spaces counts as absent; other text comes back trimmed.
    EXPECT_EQ(stringOrNull(QJsonValue("   ")), std::nullopt);
    EXPECT_EQ(stringOrNull(QJsonValue(" x ")), "x");
    EXPECT_EQ(stringOrFallback(QJsonValue(), "f"), "f");
    // Numbers written as text are accepted. Zero, negative numbers and anything that is not a
    // number give 25.
    EXPECT_EQ(positiveIntOrFallback(QJsonValue("30")), 30);
    EXPECT_EQ(positiveIntOrFallback(QJsonValue(45)), 45);
    for (const QJsonValue &bad : {QJsonValue(0), QJsonValue(-5), QJsonValue("abc"), QJsonValue()})
        EXPECT_EQ(positiveIntOrFallback(bad), 25);
}

TEST(RuntimeConfig, MaintenanceNoticeReading)
{
    // The number 5 as message becomes the text "5". Surfaces given as text instead of an array
    // read as an empty list, and an empty list means that the notice applies here as well.
    const MaintenanceNotice bare = MaintenanceNotice::fromJson({{"enabled", "true"}, {"message", 5}, {"surfaces", "web"}});
    EXPECT_FALSE(bare.enabled); // only the JSON boolean true enables
    EXPECT_EQ(bare.message, "5");
    EXPECT_EQ(bare.severity, "warning");
    EXPECT_TRUE(bare.surfaces.isEmpty());
    EXPECT_TRUE(bare.targets());

    // The list names web and mobile but not desktop, so the notice is not for this app; with
    // "desktop" in the list, as below, it is.
    const MaintenanceNotice web = MaintenanceNotice::fromJson(
        {{"enabled", true}, {"startAt", "  "}, {"endAt", "2026-01-01"}, {"surfaces", QJsonArray{"web", "mobile"}}});
    EXPECT_TRUE(web.enabled);
    EXPECT_EQ(web.startAt, std::nullopt);
    EXPECT_EQ(web.endAt, "2026-01-01");
    EXPECT_FALSE(web.targets());
    EXPECT_TRUE(MaintenanceNotice::fromJson({{"surfaces", QJsonArray{"web", "desktop"}}}).targets());
}

struct RuntimeConfigFixture : ::testing::Test {
    ApiService api{QStringLiteral("http://127.0.0.1:1/api")}; // nothing listens there
    QStringList reported;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) { reported << report.operation; }};
    // Takes the two members above in its constructor, so it has to be declared after them.
    RuntimeConfigNotifier notifier{api, reporter};
};

TEST_F(RuntimeConfigFixture, ProviderDataReplacesTheRecord)
{
    EXPECT_TRUE(notifier.state().loading);
    // The ping interval comes as text and the settings address with spaces around it; both are
    // expected in cleaned form.
    notifier.applyProviderData({
        {"google", QJsonObject{{"desktopClientId", "cid"}}},
        {"app", QJsonObject{{"wsUrl", "wss://events.test/"}, {"settingsUrl", " https://web.test/s "},
                            {"wsPingIntervalSeconds", "30"}, {"maintenanceNotice", QJsonObject{{"message", "m"}}}}},
    });
    const RuntimeConfig &config = notifier.state();
    EXPECT_FALSE(config.loading);
    EXPECT_EQ(config.desktopClientId, "cid");
    EXPECT_EQ(config.wsUrl, "wss://events.test/");
    EXPECT_EQ(config.settingsUrl, "https://web.test/s");
    EXPECT_EQ(config.wsPingIntervalSeconds, 30);
    ASSERT_TRUE(config.maintenanceNotice);
    EXPECT_EQ(config.maintenanceNotice->message, "m");
}

TEST_F(RuntimeConfigFixture, MalformedAppObjectKeepsAddressesAndRemovesTheNotice)
{
    notifier.applyProviderData({{"app", QJsonObject{{"settingsUrl", "https://web.test/s"},
                                                    {"maintenanceNotice", QJsonObject{{"message", "m"}}}}}});
    // Here "app" is an array and "google" a number, so neither can be read as an object. The
    // settings address from the first call stays, the notice goes, and the socket address and
    // interval, which were not given before, have their fallback values.
    notifier.applyProviderData({{"app", QJsonArray{1, 2}}, {"google", 3}});
    const RuntimeConfig &config = notifier.state();
    EXPECT_EQ(config.settingsUrl, "https://web.test/s");
    EXPECT_EQ(config.maintenanceNotice, std::nullopt);
    EXPECT_EQ(config.desktopClientId, std::nullopt);
    EXPECT_EQ(config.wsUrl, "ws://127.0.0.1:1/");
    EXPECT_EQ(config.wsPingIntervalSeconds, 25);
}

TEST_F(RuntimeConfigFixture, BlankSocketAddressFallsBack)
{
    notifier.applyProviderData({{"app", QJsonObject{{"wsUrl", "   "}}}});
    EXPECT_EQ(notifier.state().wsUrl, "ws://127.0.0.1:1/");
}

TEST_F(RuntimeConfigFixture, FailedLoadIsReportedAndKeepsTheDefaults)
{
    // Taken before the load, for the comparison at the end of the test.
    const RuntimeConfig defaults = notifier.state();
    // The connection fails, yet load() must return normally; the failure goes to the reporter.
    runTask(notifier.load());

    EXPECT_EQ(reported, QStringList{"runtimeConfig.load"});
    EXPECT_FALSE(notifier.state().loading);
    // The copy differs from the defaults just in the loading flag, so equality shows that the
    // failed load changed nothing else.
    EXPECT_EQ(notifier.state(), defaults.copyWith(false));
}

TEST_F(RuntimeConfigFixture, PushedNoticeReplacesOnlyTheNotice)
{
    notifier.applyMaintenanceNotice({{"enabled", true}, {"message", "down at 5"}});
    // A pushed notice ends the loading state even though no provider data has been read.
    EXPECT_FALSE(notifier.state().loading);
    ASSERT_TRUE(notifier.state().maintenanceNotice);
    EXPECT_EQ(notifier.state().maintenanceNotice->message, "down at 5");
}

TEST(RuntimeConfigLoad, ReadsTheProvidersResponse)
{
    HttpResponder cloud;
    cloud.handler = [](const HttpResponder::Request &) {
        return HttpResponder::Answer{200, R"({"app":{"wsPingIntervalSeconds":40,"downloadUrl":"https://d.test/"}})"};
    };
    ApiService api(cloud.baseUrl());
    SentryReporter reporter;
    RuntimeConfigNotifier notifier(api, reporter);
    runTask(notifier.load());
    // value(0) gives an empty request if none was recorded, so the check fails in the ordinary way
    // instead of reading past the end of the list.
    EXPECT_EQ(cloud.requests.value(0).target, "/api/auth/providers");
    EXPECT_FALSE(notifier.state().loading);
    EXPECT_EQ(notifier.state().wsPingIntervalSeconds, 40);
    EXPECT_EQ(notifier.state().downloadUrl, "https://d.test/");
    // The reply names no socket address, so it is derived from the API address, including the
    // responder's port.
    EXPECT_EQ(notifier.state().wsUrl, QStringLiteral("ws://127.0.0.1:%1/").arg(cloud.port()));
}
