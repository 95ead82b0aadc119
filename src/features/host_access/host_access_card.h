#pragma once

#include "extension/feature_access.h"

#include <QJsonObject>
#include <QSet>
#include <optional>

// The member's host grant list on the access page, and its card's key prefix.
inline const QString kHostGrantList = QStringLiteral("hosts");

// What a host grant's card is made of, from the record, the busy action and whether its
// verification failed here.
namespace host_access_card {

// "verification_failed" for a grant that failed here, else "status", "draft" when absent.
QString status(const QJsonObject &grant, const QSet<qint64> &locallyFailed);
// Anything but the literal false is a managed account.
bool managed(const QJsonObject &grant);
// Managed and draft, pending or one of the three failed statuses.
bool needsSetup(bool managed, const QString &status);
// The buttons for the grant: their action words are those of the grant actions ("setup",
// "enable", "verify", "edit", "rotate", "audit", "disable", "revoke").
QList<AccessCardButton> buttons(const QJsonObject &grant, const QString &status, bool managed,
                                const std::optional<QString> &busyAction);
AccessCard card(const QJsonObject &grant, const std::optional<QString> &busyAction, const QSet<qint64> &locallyFailed);

QString accessMethods(const QJsonObject &grant);
QString portForwarding(const QJsonObject &grant);
QString accountPolicy(const QJsonObject &grant);

} // namespace host_access_card
