#include "cloud_context.h"
#include "cloud_routes.h"
#include "two_factor.h"

namespace {

constexpr int kMinPasswordLength = 6;

QString requiredPassword(const QJsonObject &body)
{
    const QString password = optionalText(body, QStringLiteral("password"));
    if (password.size() < kMinPasswordLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Password must be at least 6 characters."));
    return password;
}

void requireNewEmail(CloudContext &context, const QString &email)
{
    if (context.accounts.userIdByEmail(email))
        throw HttpError(HttpStatus::Conflict, QStringLiteral("An account with this email already exists."));
}

} // namespace

void registerAuthRoutes(CloudContext &context)
{
    auto &http = context.http;
    using Method = QHttpServerRequest::Method;

    http.route(apiPath("/auth/register/request-code"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString name = requiredText(body, QStringLiteral("name")).trimmed();
            const QString email = requiredEmail(body);
            requiredPassword(body);
            requireNewEmail(context, email);
            const QString code = context.codes.issue(QStringLiteral("register"), email);
            context.mail(email, QStringLiteral("registration code ") + code);
            return jsonReply({{QStringLiteral("message"), QStringLiteral("Verification code sent.")}});
        });
    });

    http.route(apiPath("/auth/register"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString name = requiredText(body, QStringLiteral("name")).trimmed();
            const QString email = requiredEmail(body);
            const QString password = requiredPassword(body);
            const QString code = requiredText(body, QStringLiteral("verificationCode"));
            const QString deviceId = optionalText(body, QStringLiteral("deviceId")).trimmed();
            const QString platform = optionalText(body, QStringLiteral("platform"));
            requireNewEmail(context, email);
            if (!context.codes.verify(QStringLiteral("register"), email, code))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid or expired verification code."));
            Accounts::NewUser user;
            user.email = email;
            user.name = name;
            user.passwordHash = context.accounts.hashPassword(password);
            const qint64 userId = context.accounts.createUser(user);
            return jsonReply(context.accounts.signInReply(userId, deviceId, platform), HttpStatus::Created);
        });
    });

    http.route(apiPath("/auth/login"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString email = normalizedEmail(optionalText(body, QStringLiteral("email")));
            const QString password = optionalText(body, QStringLiteral("password"));
            const QString deviceId = optionalText(body, QStringLiteral("deviceId")).trimmed();
            const QString platform = optionalText(body, QStringLiteral("platform"));
            const auto userId = context.accounts.userIdByEmail(email);
            if (!userId || !context.accounts.checkPassword(*userId, password))
                throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Invalid email or password."));
            return jsonReply(signInOrChallenge(context, *userId, deviceId, platform));
        });
    });

    http.route(apiPath("/auth/me"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            return jsonReply(context.accounts.userJson(session.userId));
        });
    });

    http.route(apiPath("/auth/logout"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            // A revoked device may still end its session.
            const auto session = context.accounts.bearerSession(request);
            if (!session)
                throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Authentication required."));
            context.accounts.closeSession(*session);
            return jsonReply({{QStringLiteral("message"), QStringLiteral("Signed out.")}});
        });
    });
}
