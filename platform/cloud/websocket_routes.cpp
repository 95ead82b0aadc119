#include "cloud_context.h"
#include "cloud_routes.h"

#include <QHttpServerResponder>
#include <QJsonDocument>

namespace {

constexpr int kTicketSeconds = 60;

} // namespace

// POST "/auth/websocket-token" hands out a one-time ticket; the socket itself is upgraded on
// the same port at "/" with "?token=<ticket>&deviceId=<device>".
void registerWebSocketRoutes(CloudContext &context)
{
    context.http.route(apiPath("/auth/websocket-token"), QHttpServerRequest::Method::Post,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QString ticket = context.tokens.issue(QStringLiteral("websocket"), session.userId, session.deviceId,
                                                        {{QStringLiteral("session"), session.digest}}, kTicketSeconds);
            return jsonReply({{QStringLiteral("token"), ticket}});
        });
    });

    // Qt HttpServer 6.4 upgrades a request only after a route took it without answering.
    context.http.route(QStringLiteral("/"), [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (headerValue(request, QByteArrayLiteral("Upgrade")).compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found.")}}),
                            QHttpServerResponder::StatusCode::NotFound);
    });
    QObject::connect(&context.http, &QHttpServer::newWebSocketConnection, &context.events, [&context] {
        while (context.http.hasPendingWebSocketConnections())
            context.events.accept(context.http.nextPendingWebSocketConnection());
    });
}
