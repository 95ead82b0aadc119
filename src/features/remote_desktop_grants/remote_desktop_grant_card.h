#pragma once

#include "extension/feature_access.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One remote desktop grant as the member access page draws it: its state, the account and
// its policy (the permission tile marked as applied by the member's app), and the buttons of
// its actions ("verify", "enable", "edit", "audit", "disable", "revoke").
AccessCard remoteDesktopGrantCard(const QJsonObject &grant, const std::optional<QString> &busyAction);
