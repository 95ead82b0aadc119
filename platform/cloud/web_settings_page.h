#pragma once

#include <QHttpServerResponse>
#include <QString>

struct CloudContext;
struct Session;

// The web portal's settings page (local stand-in): a form for the account's synced
// settings. Each page carries a one-time form token bound to the app session that opened
// the portal, so only that page can save, and only while the session lives; saving tells
// the account's devices at once.
namespace web_settings {

QHttpServerResponse page(CloudContext &context, const Session &session, const QString &notice = {});
// The posted form ("application/x-www-form-urlencoded").
QHttpServerResponse save(CloudContext &context, const QByteArray &formBody);

} // namespace web_settings
