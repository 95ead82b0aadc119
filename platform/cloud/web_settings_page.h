#pragma once

#include <QHttpServerResponse>
#include <QString>

struct CloudContext;

// The web portal's settings page (local stand-in): a form for the account's synced
// settings. Each page carries a one-time form token, so only the page the portal opened
// for a signed-in user can save; saving tells the account's devices at once.
namespace web_settings {

QHttpServerResponse page(CloudContext &context, qint64 userId, const QString &notice = {});
// The posted form ("application/x-www-form-urlencoded").
QHttpServerResponse save(CloudContext &context, const QByteArray &formBody);

} // namespace web_settings
