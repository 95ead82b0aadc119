/*
 * Runs the web portal service against a local HTTP responder and a launcher that records
 * addresses. Each test sets the reply, runs portal.open() to its end and then looks at the request
 * the server got, the addresses launched and the failures reported. Between them they fix how a
 * target becomes a request, how a reply becomes a launched address and when the caller's fallback
 * is used instead.
 */
#include "core/errors.h"
#include "http_responder.h"
#include "recording_url_launcher.h"
#include "cloud/api_service.h"
#include "cloud/sentry_reporter.h"
#include "cloud/web_portal_service.h"
#include "test_loop.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

struct WebPortalFixture : ::testing::Test {
    // Members are built in the order they are declared, and that order matters: api needs the
    // server's address, and portal needs api, launcher and reporter.
    HttpResponder server;
    ApiService api{server.baseUrl()};
    RecordingUrlLauncher launcher;
    QList<ErrorReport> reports;
    SentryReporter reporter{[this](const ErrorReport &report, const QList<Breadcrumb> &) { reports << report; }};
    WebPortalService portal{api, launcher, reporter};
    void replyUrl(const QString &url)
    {
        // Copies url into the handler, which runs after this method has returned.
        server.handler = [=](const HttpResponder::Request &) {
            return HttpResponder::Answer{200, QJsonDocument(QJsonObject{{"url", url}}).toJson()};
        };
    }
    // A task that succeeds yields a marker unlike the expected messages, so a missing failure
    // shows up as a failed comparison.
    QString failureText(QCoro::Task<> task)
    {
        try {
            runTask(std::move(task));
        } catch (const std::exception &error) {
            return errorMessage(error);
        }
        return QStringLiteral("<no failure>");
    }
};

} // namespace

TEST_F(WebPortalFixture, OpensTheSignedInAddressForTheNormalisedTarget)
{
    replyUrl(" https://app.test/sso?t=1 ");
    runTask(portal.open("billing", "", QJsonObject{{"section", "ai-agent"}}));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.last().body).object(),
              (QJsonObject{{"target", "settings"}, {"section", "ai-agent"}}));
    EXPECT_EQ(server.requests.last().target, "/api/auth/web-settings-token");
    EXPECT_EQ(launcher.opened, QList<QUrl>({QUrl("https://app.test/sso?t=1")}));

    // A target in the extra object wins over the first argument.
    runTask(portal.open("messages", "", QJsonObject{{"target", "support"}}));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests.last().body).object().value("target"), "support");
}

TEST_F(WebPortalFixture, FallsBackOnlyWhenTheCloudFails)
{
    server.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{503, "{}"}; };
    runTask(portal.open("support", "https://app.test/login"));
    EXPECT_EQ(launcher.opened, QList<QUrl>({QUrl("https://app.test/login")}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].operation, "webPortal.issueToken");
    EXPECT_EQ(reports[0].context.value("has_fallback_url"), true);

    // A blank fallback counts as none: the cloud's failure reaches the caller and is reported as
    // well, making two reports.
    EXPECT_EQ(failureText(portal.open("support", "  ")), "Request failed");
    EXPECT_EQ(reports.size(), 2);

    replyUrl("");
    EXPECT_EQ(failureText(portal.open("support", "https://app.test/login")), "Could not open support page.");
    EXPECT_EQ(launcher.opened.size(), 1) << "a reply without an address does not try the fallback";
}

TEST_F(WebPortalFixture, OpensOnlyWebAddresses)
{
    launcher.accept = false;
    replyUrl("https://app.test/messages");
    EXPECT_EQ(failureText(portal.open("messages", "")), "Could not open messages page.");

    launcher.accept = true;
    launcher.opened.clear();
    // The last entry has an accepted scheme but no host, so checking the scheme alone would let it
    // through.
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "https:///nohost"}) {
        replyUrl(url);
        EXPECT_EQ(failureText(portal.open("settings", "")), "Could not open settings page.") << url;
    }
    EXPECT_TRUE(launcher.opened.isEmpty());
}
