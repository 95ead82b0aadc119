#include "cloud_context.h"
#include "cloud_routes.h"
#include "host_access.h"
#include "maintenance_notice.h"
#include "sso.h"
#include "two_factor.h"

#include <sodium.h>

// Every local-admin request carries the per-run secret in "X-Local-Admin-Secret".
void requireLocalAdmin(CloudContext &context, const QHttpServerRequest &request)
{
    const QByteArray given = headerValue(request, QByteArrayLiteral("X-Local-Admin-Secret"));
    const QByteArray expected = context.options.localAdminSecret.toUtf8();
    if (expected.isEmpty() || given.size() != expected.size()
        || sodium_memcmp(given.constData(), expected.constData(), static_cast<size_t>(expected.size())) != 0)
        throw HttpError(HttpStatus::Forbidden, QStringLiteral("Local admin secret required."));
}

namespace {

qint64 requireUser(CloudContext &context, const QJsonObject &body)
{
    const auto userId = context.accounts.userIdByEmail(requiredEmail(body));
    if (!userId)
        throw HttpError(HttpStatus::NotFound, QStringLiteral("No account with this email."));
    return *userId;
}

template <typename Handler>
void adminRoute(CloudContext &context, const char *path, QHttpServerRequest::Method method, Handler handler)
{
    context.http.route(QStringLiteral("/api/local-admin") + QLatin1String(path), method,
                       [&context, handler](const QHttpServerRequest &request) {
        return respond([&] {
            requireLocalAdmin(context, request);
            return jsonReply(handler(jsonBody(request)));
        });
    });
}

} // namespace

// "/api/local-admin/...": what the cloud's operators would do, for tests and local use.
// Listens on 127.0.0.1 like everything else and needs the per-run admin secret.
void registerLocalAdminRoutes(CloudContext &context)
{
    using Method = QHttpServerRequest::Method;

    // {"email"?, "event": {...}}: pushes the event to the account's sockets, or to all.
    adminRoute(context, "/events", Method::Post, [&context](const QJsonObject &body) {
        const QJsonObject event = body.value(QStringLiteral("event")).toObject();
        if (event.value(QStringLiteral("type")).toString().isEmpty())
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"event\" needs a \"type\"."));
        const int sent = body.contains(QStringLiteral("email"))
            ? context.events.pushToUser(requireUser(context, body), event)
            : context.events.pushToAll(event);
        return QJsonObject{{QStringLiteral("delivered"), sent}};
    });

    // {"email", "deviceId"}: revokes the device, tells its sockets and closes them.
    adminRoute(context, "/revoke-device", Method::Post, [&context](const QJsonObject &body) {
        const qint64 userId = requireUser(context, body);
        const QString deviceId = requiredText(body, QStringLiteral("deviceId")).trimmed();
        context.accounts.revokeDevice(userId, deviceId);
        context.events.pushToUser(userId, {{QStringLiteral("type"), QStringLiteral("device-revoked")},
                                           {QStringLiteral("deviceIds"), QJsonArray{deviceId}},
                                           {QStringLiteral("data"), QStringLiteral("This device has been revoked.")}});
        context.events.closeDevice(userId, deviceId);
        return QJsonObject{{QStringLiteral("revoked"), deviceId}};
    });

    // {"email", "deviceId"}: drops the device's event sockets as a lost network would.
    adminRoute(context, "/drop-connections", Method::Post, [&context](const QJsonObject &body) {
        const int dropped = context.events.dropDevice(requireUser(context, body),
                                                      requiredText(body, QStringLiteral("deviceId")).trimmed());
        return QJsonObject{{QStringLiteral("dropped"), dropped}};
    });

    // {"email"}: turns on two-factor sign-in; answers the TOTP seed and the recovery codes.
    adminRoute(context, "/two-factor", Method::Post, [&context](const QJsonObject &body) {
        const TwoFactorSetup setup = enableTwoFactor(context, requireUser(context, body));
        return QJsonObject{{QStringLiteral("secret"), setup.secretBase32},
                           {QStringLiteral("recoveryCodes"), QJsonArray::fromStringList(setup.recoveryCodes)}};
    });

    // {"domain", "name"}: addresses of the domain sign in through company SSO.
    adminRoute(context, "/sso-domains", Method::Post, [&context](const QJsonObject &body) {
        return QJsonObject{{QStringLiteral("company"),
                            addSsoCompany(context, requiredText(body, QStringLiteral("domain")),
                                          requiredText(body, QStringLiteral("name")))}};
    });

    // {"email", "id", "name", "ipAddresses"?, "online"?, "lastSeen"?, "os"?}: a device of the
    // account's private network, as if it had joined (nothing joins the local cloud).
    adminRoute(context, "/machines", Method::Post, [&context](const QJsonObject &body) {
        const qint64 userId = requireUser(context, body);
        const QString id = requiredText(body, QStringLiteral("id")).trimmed();
        const auto optionalText = [&body](const QString &key) {
            const QJsonValue value = body.value(key);
            return value.isString() ? QVariant(value.toString()) : QVariant();
        };
        context.db.run(QStringLiteral("INSERT OR REPLACE INTO machines (id, user_id, name, ip_addresses, online, last_seen, os)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {id, userId, requiredText(body, QStringLiteral("name")).trimmed(),
                        QString::fromUtf8(QJsonDocument(body.value(QStringLiteral("ipAddresses")).toArray())
                                              .toJson(QJsonDocument::Compact)),
                        body.value(QStringLiteral("online")).toBool(), optionalText(QStringLiteral("lastSeen")),
                        optionalText(QStringLiteral("os"))});
        context.events.pushToUser(userId, {{QStringLiteral("type"), QStringLiteral("data-changed")},
                                           {QStringLiteral("resource"), QStringLiteral("machines")}});
        return QJsonObject{{QStringLiteral("id"), id}};
    });

    // {"email"}: shares a host with the account through a project; answers the grant's id.
    adminRoute(context, "/host-access", Method::Post, [&context](const QJsonObject &body) {
        return QJsonObject{{QStringLiteral("id"), host_access::grant(context, requireUser(context, body))}};
    });

    // {"id"}: the runtime audit events the member's app sent for the grant.
    adminRoute(context, "/host-access/runtime-audit", Method::Post, [&context](const QJsonObject &body) {
        return QJsonObject{{QStringLiteral("events"),
                            host_access::runtimeAudit(context, body.value(QStringLiteral("id")).toInteger())}};
    });

    // {"method", "path", "status"?, "times"?}: the next `times` (1) requests of that method and
    // path are answered `status` (500) before their route runs; zero times clears it.
    adminRoute(context, "/fail-route", Method::Post, [&context](const QJsonObject &body) {
        static const QHash<QString, Method> methods{{QStringLiteral("GET"), Method::Get},
                                                    {QStringLiteral("POST"), Method::Post},
                                                    {QStringLiteral("PUT"), Method::Put},
                                                    {QStringLiteral("DELETE"), Method::Delete}};
        const QString verb = requiredText(body, QStringLiteral("method")).toUpper();
        const QString path = requiredText(body, QStringLiteral("path"));
        const int status = body.value(QStringLiteral("status")).toInt(500);
        const int times = body.value(QStringLiteral("times")).toInt(1);
        if (!methods.contains(verb))
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"method\" is GET, POST, PUT or DELETE."));
        if (!path.startsWith(QLatin1String("/api/")) || path.startsWith(QLatin1String("/api/local-admin/")))
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"path\" is an API path outside local admin."));
        if (status < 400 || status > 599 || times < 0)
            throw HttpError(HttpStatus::BadRequest, QStringLiteral("A failure is a status of 400 to 599, zero or more times."));
        context.injectedFailures.set({methods.value(verb), path, status, times});
        return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("times"), times}};
    });

    // The notice object, or {} to clear it.
    adminRoute(context, "/maintenance-notice", Method::Put, [&context](const QJsonObject &body) {
        setMaintenanceNotice(context, body);
        return QJsonObject{{QStringLiteral("maintenanceNotice"), body}};
    });
}
