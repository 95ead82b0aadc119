/*
 * Registers the HTTP endpoints for creating an account with a mailed code, signing in, reading the
 * signed-in user and signing out. Registration takes two requests: the first mails a code, the
 * second verifies it and creates the account. Handlers that hash no password answer directly
 * through respond. Register and login share a DeferredReply with the password pool's callback:
 * they check the input in begin and answer later in send. In both styles a thrown HttpError
 * becomes the error answer.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "two_factor.h"

namespace {

constexpr int kMinPasswordLength = 6;

QString requiredPassword(const QJsonObject &body)
{
    const QString password = optionalText(body, QStringLiteral("password"));
    // A missing password arrives as an empty text and gets this same answer. Nothing is trimmed,
    // so spaces count towards the length.
    if (password.size() < kMinPasswordLength)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Password must be at least 6 characters."));
    return password;
}

// Expects an address already normalized by requiredEmail, since the lookup uses the text as given.
void requireNewEmail(CloudContext &context, const QString &email)
{
    if (context.accounts.userIdByEmail(email))
        throw HttpError(HttpStatus::Conflict, QStringLiteral("An account with this email already exists."));
}

} // namespace

// The handlers keep a reference to context, so it must outlive the routes registered here.
void registerAuthRoutes(CloudContext &context)
{
    auto &http = context.http;
    using Method = QHttpServerRequest::Method;

    http.route(apiPath("/auth/register/request-code"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QJsonObject body = jsonBody(request);
            const QString name = requiredText(body, QStringLiteral("name")).trimmed();
            const QString email = requiredEmail(body);
            // The result is dropped: the password is checked only so that a form the second
            // request would refuse fails before a code is mailed.
            requiredPassword(body);
            requireNewEmail(context, email);
            // Comes before issue and mail, so a refusal thrown here leaves no code issued and no
            // mail sent.
            context.limits.spendCode(email);
            const QString code = context.codes.issue(QStringLiteral("register"), email);
            context.mail(email, QStringLiteral("registration code ") + code);
            return jsonReply({{QStringLiteral("message"), QStringLiteral("Verification code sent.")}});
        });
    });

    // Answers once the password is hashed, off the server's thread.
    http.route(apiPath("/auth/register"), Method::Post,
               [&context](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Shared because the pool's callback still needs the reply after this handler has
        // returned.
        auto reply = std::make_shared<DeferredReply>(std::move(responder));
        reply->begin([&] {
            const QJsonObject body = jsonBody(request);
            const QString name = requiredText(body, QStringLiteral("name")).trimmed();
            const QString email = requiredEmail(body);
            const QString password = requiredPassword(body);
            const QString code = requiredText(body, QStringLiteral("verificationCode"));
            const QString deviceId = requiredText(body, QStringLiteral("deviceId")).trimmed();
            const QString platform = optionalText(body, QStringLiteral("platform"));
            requireNewEmail(context, email);
            // The attempt is counted before the code is compared, so wrong codes count too;
            // succeeded is reached only after a match.
            context.limits.attempt(guesses::kEmailCode, email);
            if (!context.codes.verify(QStringLiteral("register"), email, code))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Invalid or expired verification code."));
            context.limits.succeeded(guesses::kEmailCode, email);
            // Hashing starts last, so a request with a bad field, a taken address or a wrong code
            // costs no hash. The callback copies the texts it needs because the locals of this
            // block are gone by the time it runs.
            context.passwords.hash(password, [&context, reply, name, email, deviceId, platform](auto hash) {
                reply->send([&] {
                    Accounts::NewUser user;
                    user.email = email;
                    user.name = name;
                    user.passwordHash = hashed(hash);
                    // Checked again because another request may have registered the same address
                    // while the hash was being computed.
                    requireNewEmail(context, email);
                    const qint64 userId = context.accounts.createUser(user);
                    return jsonReply(context.accounts.signInReply(userId, deviceId, platform), HttpStatus::Created);
                });
            });
        });
    });

    // Unknown addresses cost a hash too, so the time of the answer tells nothing.
    http.route(apiPath("/auth/login"), Method::Post,
               [&context](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        auto reply = std::make_shared<DeferredReply>(std::move(responder));
        reply->begin([&] {
            const QJsonObject body = jsonBody(request);
            // Read as optional, so a missing or malformed address takes the same path as an
            // unknown one and ends in the same 401.
            const QString email = normalizedEmail(optionalText(body, QStringLiteral("email")));
            const QString password = optionalText(body, QStringLiteral("password"));
            const QString deviceId = requiredText(body, QStringLiteral("deviceId")).trimmed();
            const QString platform = optionalText(body, QStringLiteral("platform"));
            context.limits.attempt(guesses::kPassword, email);
            const auto userId = context.accounts.userIdByEmail(email);
            // An unknown address leaves the hash empty but still goes through verify, which keeps
            // both cases on one path.
            const QString hash = userId ? context.accounts.passwordHash(*userId) : QString();
            context.passwords.verify(hash, password, [&context, reply, userId, email, deviceId, platform](auto matches) {
                reply->send([&] {
                    if (!hashed(matches))
                        throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Invalid email or password."));
                    context.limits.succeeded(guesses::kPassword, email);
                    // userId is empty for an unknown address, so this dereference must stay behind
                    // the match check above.
                    return jsonReply(signInOrChallenge(context, *userId, deviceId, platform));
                });
            });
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
            // bearerSession reports a missing session by an empty result, so the 401 is raised
            // here.
            if (!session)
                throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Authentication required."));
            context.accounts.closeSession(*session);
            return jsonReply({{QStringLiteral("message"), QStringLiteral("Signed out.")}});
        });
    });
}
