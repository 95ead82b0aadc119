#pragma once

#include <QJsonObject>

struct CloudContext;
struct Session;

// The account's synced settings: a flat map of texts, numbers and booleans.
namespace account_settings {

QJsonObject read(CloudContext &context, qint64 userId);
// Checks and merges the changes (null removes a key); throws HttpError 400 for bad ones.
void write(CloudContext &context, qint64 userId, const QJsonObject &changes);
// Tells the account's sockets but those of the writing session ("data-changed" for
// "settings") what changed; an empty session digest tells every socket of the account.
void pushChanges(CloudContext &context, qint64 userId, const QString &exceptSessionDigest, const QJsonObject &changes);

} // namespace account_settings
