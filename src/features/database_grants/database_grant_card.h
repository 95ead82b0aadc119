#pragma once

#include "extension/feature_access.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// One database grant as the member access page draws it: its state, the account and what
// the member may do (each tile marked when only the member's app applies it), and the
// buttons of its actions ("verify", "enable", "edit", "audit", "disable", "revoke").
AccessCard databaseGrantCard(const QJsonObject &grant, const std::optional<QString> &busyAction);
