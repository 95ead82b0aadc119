/*
 * Lets members of a registered company sign in through the browser, and moves existing accounts
 * over to that way of signing in. The app posts to start and gets a page address holding a flow
 * token; authorizePage shows the question without using the token up, and finish uses it up and
 * returns to the app's callback with a token, a two-factor challenge or an error. What start has
 * checked travels in the token's entry, not in the address. A company is found by the e-mail's
 * domain throughout, and only accounts whose provider is SSO may pass the flow.
 */
#include "cloud_context.h"
#include "cloud_routes.h"
#include "sso.h"
#include "stand_in_pages.h"
#include "two_factor.h"

#include <QUrlQuery>
#include <optional>

namespace {

// The same purpose must be given to issue, peek and consume, or a flow that was started is not
// found again.
const QString kFlowPurpose = QStringLiteral("sso-flow");
// 600 seconds, counted from start, for the user to answer the page.
constexpr int kFlowSeconds = 10 * 60;
const QString kSsoTitle = QStringLiteral("Company SSO (local stand-in)");
const QString kCompanyWorker = QStringLiteral("company_worker");
const QString kSsoProvider = QStringLiteral("sso");

// Takes what follows the first "@" in lower case and needs an exact match: Corp.Test finds
// corp.test, but mail.corp.test does not. The returned object is used as it is in replies to the
// app and in the flow's entry.
std::optional<QJsonObject> companyFor(CloudContext &context, const QString &email)
{
    const QString domain = email.section(QLatin1Char('@'), 1).toLower();
    const auto row = context.db.row(QStringLiteral("SELECT id, name FROM sso_companies WHERE domain = ?"), {domain});
    if (!row)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("id"), row->value(0).toLongLong()},
                       {QStringLiteral("name"), row->value(1).toString()}};
}

// False as well when the user does not exist.
bool isCompanyWorker(CloudContext &context, qint64 userId)
{
    const auto row = context.accounts.user(userId);
    return row && row->value(QStringLiteral("user_category")).toString() == kCompanyWorker;
}

QUrlQuery flowQuery(const QString &flow, const char *decision)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("flow"), flow);
    query.addQueryItem(QStringLiteral("decision"), QLatin1String(decision));
    return query;
}

// Refuses in order: bad fields, a callback that is not loopback, a domain without a company, an
// account of another provider. A flow is issued only after all of these have passed.
QHttpServerResponse start(CloudContext &context, const QHttpServerRequest &request)
{
    const QJsonObject body = jsonBody(request);
    const QString email = requiredEmail(body);
    const QUrl redirectUri(requiredText(body, QStringLiteral("redirectUri")));
    // finish sends the sign-in token to this address, so it is checked before it enters the flow,
    // and finish then uses it without a second check.
    if (!isLoopbackCallback(redirectUri))
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("The redirect address must be a loopback callback."));
    const auto company = companyFor(context, email);
    if (!company)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("No SSO provider is configured for this email domain."));
    // The stand-in company page signs in only SSO accounts: a password or Google account
    // moves over itself, signed in, through "/auth/sso/convert-to-worker".
    const auto userId = context.accounts.userIdByEmail(email);
    // An unknown e-mail passes: finish creates its account on the first sign-in.
    if (userId && context.accounts.authProvider(*userId) != kSsoProvider)
        throw HttpError(HttpStatus::Conflict,
                        QStringLiteral("This email belongs to a personal account. Sign in with your password first and "
                                       "confirm the move to company SSO (sso_conversion_required)."),
                        QStringLiteral("SSO_CONVERSION_REQUIRED"));
    // finish reads the e-mail, callback, state and company from this entry; the browser carries
    // only the flow token and a decision, so editing the address cannot change them.
    const QString flow = context.tokens.issue(
        kFlowPurpose, 0, requiredText(body, QStringLiteral("deviceId")).trimmed(),
        {{QStringLiteral("email"), email},
         {QStringLiteral("platform"), optionalText(body, QStringLiteral("platform"))},
         {QStringLiteral("redirectUri"), redirectUri.toString()},
         {QStringLiteral("state"), optionalText(body, QStringLiteral("state"))},
         {QStringLiteral("company"), *company}},
        kFlowSeconds);
    QUrl url(context.origin + QStringLiteral("/sso/authorize"));
    // "ask" only fills the parameter: authorizePage does not read the decision.
    url.setQuery(flowQuery(flow, "ask"));
    return jsonReply({{QStringLiteral("url"), url.toString()}});
}

QHttpServerResponse authorizePage(CloudContext &context, const QHttpServerRequest &request)
{
    const QString flow = request.query().queryItemValue(QStringLiteral("flow"), QUrl::FullyDecoded);
    // Looks without consuming, because the page's buttons carry the same token on to finish, and
    // reloading the page has to work too.
    const auto entry = context.tokens.peek(kFlowPurpose, flow);
    if (!entry)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("This sign-in link is invalid or has expired."));
    QUrl approve(context.origin + QStringLiteral("/sso/authorize/approve"));
    // Both buttons lead to the same path and differ only in their decision, so a cancel ends the
    // flow in finish as well.
    QUrl deny = approve;
    approve.setQuery(flowQuery(flow, "allow"));
    deny.setQuery(flowQuery(flow, "deny"));
    const QString company = entry->data.value(QStringLiteral("company")).toObject().value(QStringLiteral("name")).toString();
    return htmlReply(standInPage(kSsoTitle, company,
                                 QStringLiteral("Sign in as %1 with your company account?")
                                     .arg(entry->data.value(QStringLiteral("email")).toString()),
                                 pageButton(approve, QStringLiteral("Continue")) + pageButton(deny, QStringLiteral("Cancel"))));
}

// Ends the flow at the app's loopback callback with "sso_token", "sso_challenge" or "error",
// plus the "state" the app gave, if any.
QHttpServerResponse finish(CloudContext &context, const QHttpServerRequest &request)
{
    // Consumed before the decision is read, so a flow is spent by a refusal as much as by a
    // consent, and following either link again finds no entry.
    const auto entry = context.tokens.consume(
        kFlowPurpose, request.query().queryItemValue(QStringLiteral("flow"), QUrl::FullyDecoded));
    // Without an entry there is no callback to return to, so this failure is thrown; the outcomes
    // decided below go to the app through redirect.
    if (!entry)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("This sign-in link is invalid or has expired."));
    const QUrl callback(entry->data.value(QStringLiteral("redirectUri")).toString());
    const QString state = entry->data.value(QStringLiteral("state")).toString();
    // Adds the state last and only when the app gave one: a refusal with state s1 returns
    // error=access_denied and state=s1.
    const auto redirect = [&](const QString &key, const QString &value) {
        QList<std::pair<QString, QString>> items{{key, value}};
        if (!state.isEmpty())
            items.append({QStringLiteral("state"), state});
        return redirectReply(callbackWith(callback, items));
    };
    // Anything but "allow" counts as a refusal, a missing decision included.
    if (request.query().queryItemValue(QStringLiteral("decision")) != QLatin1String("allow"))
        return redirect(QStringLiteral("error"), QStringLiteral("access_denied"));

    const QString email = entry->data.value(QStringLiteral("email")).toString();
    const QJsonObject company = entry->data.value(QStringLiteral("company")).toObject();
    auto userId = context.accounts.userIdByEmail(email);
    // start has tested this already, but an account with another provider may have been created
    // for the e-mail in the minutes since, so it is tested again before signing in.
    if (userId && context.accounts.authProvider(*userId) != kSsoProvider)
        return redirect(QStringLiteral("error"), QStringLiteral("sso_conversion_required"));
    // First sign-in of this e-mail: the account is made as a company worker at once, named by the
    // part before the "@", and tied to the company that start found.
    if (!userId) {
        Accounts::NewUser user;
        user.email = email;
        user.name = email.section(QLatin1Char('@'), 0, 0);
        user.authProvider = kSsoProvider;
        user.userCategory = kCompanyWorker;
        user.companyId = company.value(QStringLiteral("id")).toInteger();
        userId = context.accounts.createUser(user);
    }
    const QJsonObject reply = signInOrChallenge(context, *userId, entry->deviceId,
                                                entry->data.value(QStringLiteral("platform")).toString());
    // This has to be tested before the token is read: an account with a second factor gets a
    // challenge to answer, not a finished sign-in.
    if (reply.value(QStringLiteral("requiresTwoFactor")).toBool())
        return redirect(QStringLiteral("sso_challenge"), reply.value(QStringLiteral("loginChallenge")).toString());
    return redirect(QStringLiteral("sso_token"), reply.value(QStringLiteral("token")).toString());
}

// Decides who may move; the status route shows this result and the conversion route acts on it, so
// both follow the same rule. With a company for the domain, a personal account is eligible and a
// worker is not; without one, nobody is. The user must exist, as with the id of a session.
QJsonObject conversionStatus(CloudContext &context, qint64 userId)
{
    const bool worker = isCompanyWorker(context, userId);
    const auto company = companyFor(context, context.accounts.user(userId)->value(QStringLiteral("email")).toString());
    QJsonObject status{{QStringLiteral("eligible"), company.has_value() && !worker},
                       {QStringLiteral("alreadyWorker"), worker},
                       {QStringLiteral("isOwner"), false}};
    if (company) {
        // A worker is told the company too, but the message about ending the personal plan goes
        // only to those who have yet to move.
        status.insert(QStringLiteral("company"), *company);
        if (!worker)
            status.insert(QStringLiteral("message"),
                          QStringLiteral("%1 signs in with company SSO. Moving your account ends your personal plan.")
                              .arg(company->value(QStringLiteral("name")).toString()));
    }
    return status;
}

} // namespace

// Adding a known domain again only renames its company. The row and its id stay, so accounts that
// hold the id in company_id remain tied to it. The table is created by registerSsoRoutes, which
// must have run first.
QJsonObject addSsoCompany(CloudContext &context, const QString &domain, const QString &name)
{
    context.db.run(QStringLiteral("INSERT INTO sso_companies (domain, name) VALUES (?, ?)"
                                  " ON CONFLICT (domain) DO UPDATE SET name = excluded.name"),
                   {domain.trimmed().toLower(), name.trimmed()});
    // companyFor reads the domain after an "@", so one is put in front: " Corp.Test " is stored as
    // corp.test and looked up through "@Corp.Test". The row was just written, so the result is
    // there to dereference.
    return *companyFor(context, QStringLiteral("@") + domain.trimmed());
}

// Company SSO: discovery by e-mail domain, the flow through a stand-in identity-provider
// page that returns to the app's loopback callback, and moving a personal account over.
void registerSsoRoutes(CloudContext &context)
{
    // UNIQUE on the domain is what the ON CONFLICT clause in addSsoCompany depends on.
    context.db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS sso_companies ("
                                            "id INTEGER PRIMARY KEY AUTOINCREMENT, domain TEXT NOT NULL UNIQUE,"
                                            " name TEXT NOT NULL)")});
    using Method = QHttpServerRequest::Method;

    // Asked before sign-in, so no session is required. A text without "@" is answered with
    // "available" false, not with an error.
    context.http.route(apiPath("/auth/sso/discover"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const QString email = normalizedEmail(request.query().queryItemValue(QStringLiteral("email"),
                                                                                 QUrl::FullyDecoded));
            const auto company = email.contains(QLatin1Char('@')) ? companyFor(context, email) : std::nullopt;
            QJsonObject reply{{QStringLiteral("available"), company.has_value()}};
            if (company)
                reply.insert(QStringLiteral("company"), *company);
            return jsonReply(reply);
        });
    });
    context.http.route(apiPath("/auth/sso/start"), Method::Post, [&context](const QHttpServerRequest &request) {
        return respond([&] { return start(context, request); });
    });
    // This page and the next are opened by a browser, so they lie outside apiPath and answer
    // through respondWithPage instead of respond.
    context.http.route(QStringLiteral("/sso/authorize"), Method::Get, [&context](const QHttpServerRequest &request) {
        return respondWithPage(kSsoTitle, [&] { return authorizePage(context, request); });
    });
    context.http.route(QStringLiteral("/sso/authorize/approve"), Method::Get,
                       [&context](const QHttpServerRequest &request) {
        return respondWithPage(kSsoTitle, [&] { return finish(context, request); });
    });

    context.http.route(apiPath("/auth/sso/conversion-status"), Method::Get,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            return jsonReply(conversionStatus(context, session.userId));
        });
    });
    context.http.route(apiPath("/auth/sso/convert-to-worker"), Method::Post,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // Only the JSON value true confirms; 1 or the text "true" is refused.
            if (jsonBody(request).value(QStringLiteral("confirm")) != QJsonValue(true))
                throw HttpError(HttpStatus::BadRequest, QStringLiteral("Confirm the move to company SSO."));
            // Worked out anew from the database, so an earlier answer of the status route is not
            // relied on. It also refuses a second conversion, since the account is a worker by
            // then.
            const QJsonObject status = conversionStatus(context, session.userId);
            if (!status.value(QStringLiteral("eligible")).toBool())
                throw HttpError(HttpStatus::Conflict, QStringLiteral("This account cannot move to company SSO."));
            // One statement sets all three columns, so no account is left half moved. With the
            // provider now SSO, start and finish let the account through.
            context.db.run(QStringLiteral("UPDATE users SET user_category = ?, auth_provider = ?, company_id = ? WHERE id = ?"),
                           {kCompanyWorker, kSsoProvider, status.value(QStringLiteral("company")).toObject().value(QStringLiteral("id")).toInteger(),
                            session.userId});
            // Sent to the whole account, the converting session included, and after the update, so
            // that userJson reads the new values.
            context.events.pushToUser(session.userId, {{QStringLiteral("type"), QStringLiteral("data-changed")},
                                                       {QStringLiteral("resource"), QStringLiteral("profile")},
                                                       {QStringLiteral("user"), context.accounts.userJson(session.userId)}});
            return jsonReply({{QStringLiteral("message"), QStringLiteral("Your account now signs in with company SSO.")}});
        });
    });
}
