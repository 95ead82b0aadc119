/*
 * Tests the update check, from comparing version strings to the state that a refresh leaves
 * behind. One notifier is refreshed three times against a local responder, and the test changes
 * the status and manifest between the calls. The order matters, because later steps check values
 * kept from earlier ones.
 */
#include "features/home/update_notifier.h"

#include "http_responder.h"
#include "recording_url_launcher.h"
#include "test_loop.h"

#include <gtest/gtest.h>

TEST(UpdateNotifier, ComparesVersionsPartByPart)
{
    struct Case {
        const char *first;
        const char *second;
        int expected;
    };
    // Parts compare as numbers, so 1.10.0 beats 1.9.9 because 10 is above 9. A missing part counts
    // as 0, which makes 1.2 equal to 1.2.0.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},        {"1.10.0", "1.9.9", 1},      {"1.4.0", "1.5.0", -1},
        {"1.2.0-beta", "1.2.0", 1}, {"0.0.0", "2", -1},          {"2.0", "10.0", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateNotifier::compare(QString::fromLatin1(c.first), QString::fromLatin1(c.second)), c.expected)
            << c.first << " vs " << c.second;
}

TEST(UpdateNotifier, ReadsTheManifestAndKeepsTheStateOnARefusal)
{
    HttpResponder cloud;
    QByteArray manifest = R"({"current":"1.5.0","minimum":"1.4.1"})";
    int status = 200;
    // Captured by reference, so each request sees the current values.
    cloud.handler = [&](const HttpResponder::Request &) { return HttpResponder::Answer{status, manifest}; };
    RecordingUrlLauncher browser;
    UpdateNotifier update(cloud.baseUrl(), QStringLiteral("1.4.0"), browser, QStringLiteral("https://example.com/dl"));

    runTask(update.refresh());
    EXPECT_EQ(update.state().installed, "1.4.0");
    // Installed 1.4.0 is below current 1.5.0, hence outdated, and below minimum 1.4.1, hence
    // mandatory.
    EXPECT_TRUE(update.state().outdated);
    EXPECT_TRUE(update.state().mandatory);
    EXPECT_EQ(cloud.requests.last().target, "/api/public/version");
    EXPECT_FALSE(cloud.requests.last().headers.contains("authorization"));

    // A numeric current is read as the text "2". The kept minimum 1.4.1 is still above 1.4.0, yet
    // mandatory turns false, so that flag does not follow from the kept value.
    manifest = R"({"current":2})";
    runTask(update.refresh());
    EXPECT_EQ(update.state().available, "2");
    EXPECT_EQ(update.state().minimum, "1.4.1") << "an absent minimum keeps the earlier one";
    EXPECT_FALSE(update.state().mandatory);

    // A copy, so the comparison after the 503 reply is not of the state with itself.
    const UpdateState before = update.state();
    status = 503;
    runTask(update.refresh());
    EXPECT_EQ(update.state(), before);

    update.openDownloadPage();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://example.com/dl")));
}
