/*
 * Answers the app's first question, where the service's pages and its socket are, with a JSON
 * object built anew for each request from the context's origin and options. No session is
 * required, so nothing private may be added to the reply.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "maintenance_notice.h"

// GET "/auth/providers": the runtime configuration the app reads at start (public).
void registerProviderRoutes(CloudContext &context)
{
    context.http.route(apiPath("/auth/providers"), QHttpServerRequest::Method::Get, [&context] {
        return respond([&] {
            const QString web = context.origin + QStringLiteral("/web/");
            // The socket address swaps the first four characters of the origin, so "http" becomes
            // "ws" and "https" becomes "wss". The origin must therefore start with "http" and have
            // no slash at its end.
            QJsonObject app{
                {QStringLiteral("wsUrl"), QString(context.origin).replace(0, 4, QStringLiteral("ws")) + QLatin1Char('/')},
                {QStringLiteral("downloadUrl"), web + QStringLiteral("download")},
                {QStringLiteral("settingsUrl"), web + QStringLiteral("settings")},
                {QStringLiteral("invitationsUrl"), web + QStringLiteral("invitations")},
                {QStringLiteral("expertsUrl"), web + QStringLiteral("activated")},
                {QStringLiteral("messagesUrl"), web + QStringLiteral("messages")},
                {QStringLiteral("wsPingIntervalSeconds"), context.options.wsPingIntervalSeconds},
            };
            // The key is left out when there is no notice.
            if (const auto notice = maintenanceNotice(context))
                app.insert(QStringLiteral("maintenanceNotice"), *notice);
            return jsonReply({
                {QStringLiteral("google"),
                 QJsonObject{{QStringLiteral("desktopClientId"), context.options.googleDesktopClientId}}},
                {QStringLiteral("app"), app},
            });
        });
    });
}
