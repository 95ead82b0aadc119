#pragma once

#include <QString>

class QComboBox;
class QLabel;

// The drop-downs the add and edit dialogs share. The app role: viewer, developer, operator, admin.
QComboBox *makeRemoteRoleBox(const QString &current);
// The account's privilege on the host: "none", "limited_passwordless_sudo" (VNC
// only) and "passwordless_sudo", named for the protocol.
QComboBox *makeRemotePrivilegeBox(bool rdp, const QString &current);
// The small muted line under a field: what a choice means, who applies a setting.
QLabel *makeRemoteNote(const QString &text, const QString &name);
