#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The summary and tooltip texts of the grant dialogs' rows and the grant cards' tiles, and
// the readers of the grant record's lists.
namespace access_texts {

// The value under the key when it is a list: each element as text, trimmed, empty ones
// dropped; otherwise empty.
QStringList stringList(const QJsonObject &grant, const QString &key);
// A copy of "resource_limits" when it is an object, otherwise empty.
QJsonObject limits(const QJsonObject &grant);

QString accessMethodsSummary(bool sftp, bool terminal);
QString accessMethodsTooltip(bool sftp, bool terminal);
QString portForwardingSummary(bool dynamic, bool local, bool remote);
QString portForwardingTooltip(bool dynamic, bool local, bool remote);
QString accountPolicySummary(bool authorizedKeys, bool password, bool shell, bool sshKey);
QString accountPolicyTooltip(bool authorizedKeys, bool password, bool shell, bool sshKey);
QString commandRestrictionsSummary(const QStringList &blocked, const QStringList &custom, bool enabled);
// "Host OS: Linux", the labels of the blocked built-in rules of that system, the custom
// commands; or that restrictions are off.
QString commandRestrictionsTooltip(const QStringList &blocked, const QStringList &custom, bool enabled,
                                   const std::optional<QString> &os);
// The card's tile: "Off", "On, no blocks" or the number of blocks.
QString friendlyCommandRestrictions(const QJsonObject &grant);
QString allowedIpsSummary(const QStringList &addresses);
QString allowedIpsTooltip(const QStringList &addresses);
QString resourceLimitsSummary(const QJsonObject &limits);
QString resourceLimitsTooltip(const QJsonObject &limits);
QString limitedSudoSummary(const QStringList &commands);
// `beforeSaving`: the edit dialog's words; else the add dialog's ("before provisioning").
QString limitedSudoTooltip(const QStringList &commands, bool beforeSaving);

} // namespace access_texts
