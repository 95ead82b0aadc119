#pragma once

#include "features/host_access/host_grant_actions.h"

#include <QJsonObject>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// "Edit Host Access": role, server privilege with its limited commands, and the rows of
// allowed IPs, limits, access methods, port forwarding, account policy and command
// restrictions, on a copy of the grant's values; the values on "Save Changes", none on
// Cancel. Limited sudo without commands keeps the dialog open.
QCoro::Task<std::optional<HostGrantEdit>> showEditHostAccessDialog(QWidget *parent, QJsonObject grant);
