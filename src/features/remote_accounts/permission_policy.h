#pragma once

#include <QJsonObject>
#include <QString>

// What a grant's permissions mean on the host, as the "apply managed permission policy"
// step records it (nothing changes on the host). `system` is "windows", "macos" or "linux".
QString managedPermissionPolicy(const QJsonObject &permissions, bool rdp, const QString &system, const QString &privilege);
