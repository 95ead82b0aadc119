/*
 * Makes browser sign-ins fail in six ways and checks the German sentence shown for each. A case
 * first arranges the responder and launcher, then runs a sign-in to its failure, and shownFailure
 * gives the text to compare. The services are shared by the cases, so what one arranges still
 * holds in the next.
 */
#include "cloud/api_service.h"
#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "recording_url_launcher.h"
#include "session/google_desktop_oauth_service.h"
#include "session/sso_desktop_service.h"
#include "shown_failure.h"
#include "test_loop.h"

#include <functional>
#include <gtest/gtest.h>

// What the user reads when a browser sign-in fails, in German.
TEST(SessionFailureText, BrowserSignInFailuresReadInGerman)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    HttpResponder cloud;
    // Read by the handler when a request arrives, so a case can switch SSO on or off without
    // replacing the handler.
    bool ssoAvailable = false;
    cloud.handler = [&](const HttpResponder::Request &request) {
        if (request.target.startsWith("/api/auth/sso/discover"))
            return HttpResponder::Answer{200, ssoAvailable ? R"({"available":true})" : R"({"available":false})"};
        return HttpResponder::Answer{200, R"({"url":"https://idp.example.test/start"})"};
    };
    ApiService api(cloud.baseUrl());
    RecordingUrlLauncher launcher;
    // Keeps the two cases that wait for a callback short, as nobody ever answers them.
    constexpr int kQuickMs = 200;
    GoogleDesktopOAuthService google(launcher, QStringLiteral("https://accounts.example.test"), nullptr, kQuickMs);
    SsoDesktopService sso(launcher, nullptr, kQuickMs);

    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> run;
        QString shown;
    };
    // The order matters: SSO is switched on in the third case and stays on for the fourth, which
    // only makes the launcher accept again.
    const QList<Case> cases{
        {"no email", [] {}, [&] { runTask(sso.signIn(api, "dev-1", " ", "os")); },
         QStringLiteral("Eine gültige E-Mail-Adresse ist erforderlich.")},
        {"a domain without SSO", [&] { ssoAvailable = false; }, [&] { runTask(sso.signIn(api, "dev-1", "a@b.test", "os")); },
         QStringLiteral("Für diese E-Mail-Domain ist kein SSO-Anbieter eingerichtet.")},
        {"SSO without a browser", [&] { ssoAvailable = true; launcher.accept = false; },
         [&] { runTask(sso.signIn(api, "dev-1", "a@b.test", "os")); },
         QStringLiteral("Die Anmeldeseite von SSO konnte nicht geöffnet werden.")},
        {"SSO nobody finishes", [&] { launcher.accept = true; }, [&] { runTask(sso.signIn(api, "dev-1", "a@b.test", "os")); },
         QStringLiteral("Die Anmeldung über SSO hat zu lange gedauert.")},
        {"Google without a browser", [&] { launcher.accept = false; }, [&] { runTask(google.signIn("client-1")); },
         QStringLiteral("Die Anmeldeseite von Google konnte nicht geöffnet werden.")},
        {"Google nobody finishes", [&] { launcher.accept = true; }, [&] { runTask(google.signIn("client-1")); },
         QStringLiteral("Die Anmeldung über Google hat zu lange gedauert.")},
    };
    for (const Case &c : cases) {
        // Runs right before its own case. Were the arrangements made while building the list, the
        // last one would hold for all.
        c.arrange();
        EXPECT_EQ(shownFailure(c.run), c.shown) << c.name;
    }
}
