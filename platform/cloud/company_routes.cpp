/*
 * Answers which company the signed-in user belongs to and whether they own it. The handler goes
 * from session to user row to company row, and respond() turns an HttpError thrown on the way into
 * its JSON reply. Ownership is not stored but worked out on each request from the lowest user id
 * in the company.
 */
#include "cloud_context.h"
#include "cloud_routes.h"

// GET "/companies/me": the signed-in user's company membership. A company worker's
// company is the SSO company of their e-mail domain; its first member is its owner.
void registerCompanyRoutes(CloudContext &context)
{
    context.http.route(apiPath("/companies/me"), QHttpServerRequest::Method::Get,
                       [&context](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const auto user = context.accounts.user(session.userId);
            // A missing user row and an empty company_id both end as a null QVariant, which skips
            // the company query. An id without a matching company row gets the same "no company"
            // answer below.
            const QVariant companyId = user ? user->value(QStringLiteral("company_id")) : QVariant();
            const auto company = companyId.isNull()
                ? std::nullopt
                : context.db.row(QStringLiteral("SELECT id, name FROM sso_companies WHERE id = ?"), {companyId});
            // Has the same four top-level keys as the full answer, so a client can read either
            // without checking which keys exist.
            if (!company)
                return jsonReply({{QStringLiteral("current_company_role"), QJsonValue::Null},
                                  {QStringLiteral("sso_enabled"), false},
                                  {QStringLiteral("status"), QJsonObject{{QStringLiteral("has_company"), false}}},
                                  {QStringLiteral("company"), QJsonValue::Null}});
            const auto first = context.db.row(QStringLiteral("SELECT MIN(id) FROM users WHERE company_id = ?"), {companyId});
            // With member ids 4, 9 and 12, user 4 is the owner; if that row went away, 9 would
            // become the owner on the next request.
            const bool owner = first && first->value(0).toLongLong() == session.userId;
            return jsonReply({{QStringLiteral("current_company_role"), owner ? QStringLiteral("owner") : QStringLiteral("member")},
                              {QStringLiteral("sso_enabled"), true},
                              {QStringLiteral("status"), QJsonObject{{QStringLiteral("has_company"), true},
                                                                     {QStringLiteral("has_verified_domain"), true},
                                                                     {QStringLiteral("has_active_tested_provider"), true},
                                                                     {QStringLiteral("members_visible"), true}}},
                              {QStringLiteral("company"), QJsonObject{{QStringLiteral("id"), company->value(0).toLongLong()},
                                                                      {QStringLiteral("name"), company->value(1).toString()},
                                                                      {QStringLiteral("status"), QStringLiteral("active")}}}});
        });
    });
}
