/*
 * Hands a signed-in app user over to the browser and serves the pages found there. The app posts
 * for an address, which carries a short-lived token tied to its session; opening it spends the
 * token and picks a page from the path and query. Forms are posted back to "/web/settings" and
 * "/web/activated", whose page modules do the saving.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "invitation_page.h"
#include "stand_in_pages.h"
#include "web_form_token.h"
#include "web_settings_page.h"
#include "ai_providers_page.h"

#include <QUrlQuery>

namespace {

const QString kPurpose = QStringLiteral("web-sign-in");
// Far shorter than the half hour issue gives by default, so the address has to be opened soon
// after the app asked for it.
constexpr int kTokenSeconds = 2 * 60;
// The first entry doubles as the fallback for a target that is absent, not a string or not listed.
const QStringList kTargets = {QStringLiteral("settings"), QStringLiteral("activated"), QStringLiteral("messages"),
                              QStringLiteral("support")};

} // namespace

// POST "/auth/web-settings-token" answers the address of a web page that signs the browser in
// with a one-time token; "/web/<page>" is the local stand-in of those web pages.
void registerWebPortalRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;

    context.http.route(apiPath("/auth/web-settings-token"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = jsonBody(request);
            QString target = body.value(QStringLiteral("target")).toString();
            if (!kTargets.contains(target))
                target = kTargets.first();
            QUrlQuery query;
            // Added ahead of the body's fields: queryItemValue returns the first item of a name,
            // so a field also called "web_token" does not take its place.
            query.addQueryItem(QStringLiteral("web_token"), web_form_token::issue(context, kPurpose, session, kTokenSeconds));
            // Other strings and numbers travel on as query items; booleans, nulls, arrays and
            // objects are left out. A body with "section": "ai-agent" and "page": "providers" thus
            // leads to the providers page below.
            for (auto it = body.begin(); it != body.end(); ++it) {
                if (it.key() != QLatin1String("target") && (it.value().isString() || it.value().isDouble()))
                    query.addQueryItem(it.key(), it.value().toVariant().toString());
            }
            // The origin must not end in a slash, as one is added here.
            QUrl url(context.origin + QStringLiteral("/web/") + target);
            url.setQuery(query);
            return jsonReply({{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        });
    });

    context.http.route(QStringLiteral("/web/<arg>"), Method::Get,
                       [&context](const QString &page, const QHttpServerRequest &request) {
        return respondWithPage(kWebPortalTitle, [&] {
            // Opening the address spends the token, so reloading the page shows the "Not signed
            // in" text.
            const auto entry = context.tokens.consume(
                kPurpose, request.query().queryItemValue(QStringLiteral("web_token"), QUrl::FullyDecoded));
            const auto session = entry ? web_form_token::liveSession(context, *entry) : std::nullopt;
            const QUrlQuery query = request.query();
            // Must stand before the plain settings case, which would otherwise take this address
            // too.
            if (session && page == QLatin1String("settings") && query.queryItemValue(QStringLiteral("section")) == QLatin1String("ai-agent")
                && query.queryItemValue(QStringLiteral("page")) == QLatin1String("providers"))
                return ai_providers_page::page(context, *session);
            if (session && page == QLatin1String("settings"))
                return web_settings::page(context, *session);
            if (session && page == QLatin1String("activated"))
                return invitation_page::page(context, *session);
            // Reached by pages without a module of their own, such as "messages" and "support",
            // and by requests whose token was not accepted.
            const auto user = entry ? context.accounts.user(entry->userId) : std::nullopt;
            const QString text = user ? QStringLiteral("Signed in as %1.").arg(user->value(QStringLiteral("email")).toString())
                                      : QStringLiteral("Not signed in. The web app is not part of the local cloud.");
            return htmlReply(standInPage(kWebPortalTitle, QStringLiteral("Page \"%1\"").arg(page), text));
        });
    });

    // The raw body is passed on and the token in the address plays no part here. respondWithPage
    // turns a refusal thrown while saving into a page.
    context.http.route(QStringLiteral("/web/settings"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respondWithPage(kWebPortalTitle, [&] { return web_settings::save(context, request.body()); });
    });

    context.http.route(QStringLiteral("/web/activated"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respondWithPage(kWebPortalTitle, [&] { return invitation_page::save(context, request.body()); });
    });
}
