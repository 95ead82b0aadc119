#pragma once

#include <QJsonObject>
#include <optional>

struct CloudContext;

// The maintenance notice shown by the apps; set through the local admin path.
std::optional<QJsonObject> maintenanceNotice(CloudContext &context);
// Stores the notice (an empty object clears it) and pushes "maintenance-notice-changed".
void setMaintenanceNotice(CloudContext &context, const QJsonObject &notice);
