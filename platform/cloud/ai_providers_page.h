#pragma once

#include <QHttpServerResponse>
#include <QString>

struct CloudContext;
struct Session;

// The web portal's assistant providers page (local stand-in): provider, API key, endpoint and
// model, sealed here for the account's vault public key before they are stored, so the key
// is never kept or logged in plain form. One-time form tokens bound to the session, as on the settings page.
namespace ai_providers_page {

QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice = {});
// The posted form ("application/x-www-form-urlencoded").
QHttpServerResponse save(CloudContext &context, const QByteArray &formBody);

} // namespace ai_providers_page
