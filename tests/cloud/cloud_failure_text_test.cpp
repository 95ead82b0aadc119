/*
 * Provokes failures of the REST client with canned replies and compares the text a German user
 * gets to see. Each row is served by the local responder, requested once and passed through
 * shownFailure(). Failures without usable words from the server show a translated sentence, with
 * the HTTP status where the request was refused.
 */
#include "cloud/api_service.h"
#include "http_responder.h"
#include "l10n/localization_scope.h"
#include "shown_failure.h"
#include "test_loop.h"

#include <gtest/gtest.h>

// What the user reads of the REST client's failures, in German: the sentence of each
// failure's kind; the cloud's own words as they came.
TEST(CloudFailureText, RefusalsAndUnusableRepliesReadInGerman)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    HttpResponder server;
    ApiService api(server.baseUrl());
    using Answer = HttpResponder::Answer;
    const QString invalid = QStringLiteral("Der Server hat eine ungültige Antwort gesendet.");
    // The list flag chooses getList() over get(): an empty object is a good reply to get() and
    // fails just where a list is expected.
    struct Case {
        const char *name;
        Answer answer;
        bool list;
        QString shown;
    };
    // The 422 row stays English under a German locale, because the cloud's message is shown
    // untranslated.
    const QList<Case> cases{
        {"a refusal without words", Answer{.status = 500, .body = "{}"}, false,
         QStringLiteral("Die Anfrage ist fehlgeschlagen (HTTP 500).")},
        {"an error page", Answer{.status = 502, .body = "<html>Bad Gateway</html>", .contentType = "text/html"}, false,
         QStringLiteral("Die Anfrage ist fehlgeschlagen (HTTP 502).")},
        {"the cloud's words", Answer{.status = 422, .body = R"({"message":"Email already registered"})"}, false,
         QStringLiteral("Email already registered")},
        {"a field of the wrong type", Answer{.status = 400, .body = R"({"code":5})"}, false, invalid},
        {"no list where one is due", Answer{.status = 200, .body = "{}"}, true, invalid},
        {"a reply without end", Answer{.status = 200, .body = QByteArray(64 * 1024, ' '), .endless = true}, false,
         QStringLiteral("Die Antwort des Servers ist zu groß.")},
    };
    for (const Case &c : cases) {
        server.handler = [answer = c.answer](const HttpResponder::Request &) { return answer; };
        // Handed over uncalled, so that the request runs, and throws, inside shownFailure().
        const auto request = [&] {
            if (c.list)
                runTask(api.getList(QStringLiteral("/x")), 60000);
            else
                runTask(api.get(QStringLiteral("/x")), 60000);
        };
        EXPECT_EQ(shownFailure(request), c.shown) << c.name;
    }
}
