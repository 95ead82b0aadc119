/*
 * Drives the reset password screen through real widgets, with an HttpResponder playing the cloud.
 * The fixture chains the responder's address into an ApiService and that into the screen, so a
 * submit travels from the inputs through the local checks to a recorded request, and the answer
 * comes back as the done state or an error line. Requests run on the event loop, so tests wait on
 * a visible state of the screen before they read results. The last test stands outside the fixture
 * because it builds a fresh screen for each theme.
 */
#include "features/account/reset_password_screen.h"

#include "config/theme.h"

#include "http_responder.h"
#include "key_input.h"
#include "l10n/localization_scope.h"
#include "screenshot.h"
#include "shown_texts.h"
#include "cloud/api_service.h"
#include "test_loop.h"
#include "ui/install_theme.h"
#include "ui/status_text.h"
#include "ui/labeled_input.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include "tooltip_text.h"

namespace {

class ResetPasswordScreenTest : public ::testing::Test {
protected:
    // Fills both inputs without submitting, so each test picks its own way to submit: a button
    // click or the Return key.
    void type(const QString &password, const QString &confirmation)
    {
        screen.newPasswordInput()->setText(password);
        screen.confirmInput()->setText(confirmation);
    }

    // The order of these three members matters: api is built from the address of cloud, and screen
    // from api. Destruction runs the other way, so the screen goes first.
    HttpResponder cloud;
    ApiService api{cloud.baseUrl()};
    ResetPasswordScreen screen{api, QStringLiteral("reset-token-1")};
};

TEST_F(ResetPasswordScreenTest, LocalChecksStopBeforeTheCloud)
{
    struct Case {
        QString password;
        QString confirmation;
        QString error;
    };
    // Each case can fail one check alone. "abcde" matches its confirmation but has five
    // characters, while "abcdef" and "abcdeg" have the needed six and differ in the last letter.
    const QList<Case> cases = {
        {QStringLiteral("abcde"), QStringLiteral("abcde"), l10n().passwordMin6()},
        {QStringLiteral("abcdef"), QStringLiteral("abcdeg"), l10n().passwordsDoNotMatch()},
    };
    // Both cases run on the same screen, so the second also shows that a new error replaces the
    // one before it.
    for (const Case &c : cases) {
        type(c.password, c.confirmation);
        screen.submitButton()->click();
        processEvents();
        EXPECT_EQ(screen.errorLabel()->text(), c.error);
    }
    EXPECT_TRUE(cloud.requests.isEmpty());
}

TEST_F(ResetPasswordScreenTest, SendsTokenAndPasswordAndLeadsBackToSignIn)
{
    cloud.handler = [](const HttpResponder::Request &) { return HttpResponder::Answer{200, "{}"}; };
    int finished = 0;
    // Counts signals instead of setting a flag, so a finish reported twice would fail the final
    // check.
    QObject::connect(&screen, &ResetPasswordScreen::finished, [&] { ++finished; });
    type(QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    pressKey(screen.confirmInput()->edit(), Qt::Key_Return);
    // An assertion, because the lines below index the first request and would read past an empty
    // list.
    ASSERT_TRUE(waitUntil([&] { return screen.isDone(); }));

    ASSERT_EQ(cloud.requests.size(), 1);
    EXPECT_EQ(cloud.requests[0].method, "POST");
    EXPECT_EQ(cloud.requests[0].target, "/api/auth/reset-password");
    const QJsonObject body = QJsonDocument::fromJson(cloud.requests[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("token")).toString(), QStringLiteral("reset-token-1"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("abcdef"));

    auto *goToLogin = screen.findChild<QPushButton *>(QStringLiteral("goToLogin"));
    ASSERT_NE(goToLogin, nullptr);
    goToLogin->click();
    EXPECT_EQ(finished, 1);
}

TEST_F(ResetPasswordScreenTest, RefusalShowsTheCloudsMessageAndKeepsTheForm)
{
    cloud.handler = [](const HttpResponder::Request &) {
        return HttpResponder::Answer{400, R"({"error":"Reset link has expired"})"};
    };
    type(QStringLiteral("abcdef"), QStringLiteral("abcdef"));
    screen.submitButton()->click();
    // While the request runs the button is disabled and Enter does nothing.
    EXPECT_FALSE(screen.submitButton()->isEnabled());
    EXPECT_EQ(screen.submitButton()->text(), l10n().resetting());
    // Return is pressed while the first request is still open. The request count checked after the
    // wait shows that it sent no second one.
    pressKey(screen.confirmInput()->edit(), Qt::Key_Return);

    // The button coming back marks the end of a refused request, since isDone() stays false here.
    ASSERT_TRUE(waitUntil([&] { return screen.submitButton()->isEnabled(); }));
    EXPECT_EQ(cloud.requests.size(), 1);
    EXPECT_FALSE(screen.isDone());
    EXPECT_EQ(screen.errorLabel()->text(), QStringLiteral("Reset link has expired"));
    // The message comes from the cloud, so it must be shown literally; with another text format,
    // markup inside it could be rendered.
    EXPECT_EQ(screen.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen.newPasswordInput()->text(), QStringLiteral("abcdef"));
}

TEST_F(ResetPasswordScreenTest, EyeButtonRevealsBothInputs)
{
    EXPECT_EQ(screen.newPasswordInput()->edit()->echoMode(), QLineEdit::Password);
    // Clicks the eye of the confirmation and then checks both inputs, because the two reveal
    // states have to move together.
    screen.confirmInput()->revealButton()->click();
    EXPECT_EQ(screen.newPasswordInput()->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen.confirmInput()->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(tooltipText(screen.confirmInput()->revealButton()).startsWith(l10n().hidePassword()));
}

// Switched to another language while it shows, the screen reads as one built in it.
TEST_F(ResetPasswordScreenTest, FollowsALanguageSwitch)
{
    const QSet<QString> english = shownTexts(&screen);
    const LanguageSwitch german(QLocale(QLocale::German));
    // Built after the switch, so its texts come straight from the new language and serve as the
    // expected result.
    ResetPasswordScreen built(api, QStringLiteral("t"));
    EXPECT_EQ(shownTexts(&screen), shownTexts(&built));
    // The comparison above would also hold if neither screen had been translated, so this one
    // proves that the texts changed.
    EXPECT_NE(shownTexts(&screen), english);
}

TEST(ResetPasswordScreenLook, LooksFinishedInBothThemes)
{
    // No responder is needed: "abc" is shorter than six characters, so the submit ends at the
    // local length check.
    ApiService api(QStringLiteral("http://127.0.0.1:9/api"));
    for (const auto &[name, theme] : {std::pair{QStringLiteral("light"), buildLightTheme()},
                                      std::pair{QStringLiteral("dark"), buildDarkTheme()}}) {
        installTheme(theme);
        ResetPasswordScreen screen(api, QStringLiteral("t"));
        screen.resize(900, 640);
        screen.show();
        screen.newPasswordInput()->setText(QStringLiteral("abc"));
        screen.confirmInput()->setText(QStringLiteral("abc"));
        screen.submitButton()->click();
        processEvents();
        // The too-short password is told, and nothing on the screen is clipped.
        for (QWidget *widget : std::initializer_list<QWidget *>{screen.newPasswordInput(), screen.confirmInput(),
                                                                screen.submitButton(), screen.errorLabel()})
            EXPECT_TRUE(showsWhole(&screen, widget)) << name.toStdString();
        EXPECT_TRUE(showsWhole(&screen, &screen)) << name.toStdString();
        saveScreenshot(&screen, QStringLiteral("reset_password_") + name);
    }
    installTheme(buildDarkTheme());
}

} // namespace
