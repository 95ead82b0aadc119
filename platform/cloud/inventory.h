#pragma once

#include <QString>

// Table names of the account's inventory records, shared by the families that read
// each other's records (a rule shows its host's label, a deleted host takes its rules).
namespace inventory {
inline const QString kHosts = QStringLiteral("hosts");
inline const QString kHostGroups = QStringLiteral("host_groups");
inline const QString kKeys = QStringLiteral("ssh_keys");
inline const QString kSnippets = QStringLiteral("snippets");
inline const QString kPortForwarding = QStringLiteral("port_forwarding_rules");
inline const QString kRemoteDesktopHosts = QStringLiteral("remote_desktop_hosts");
inline const QString kRemoteDesktopGroups = QStringLiteral("remote_desktop_groups");
inline const QString kDatabases = QStringLiteral("database_profiles");
inline const QString kDatabaseGroups = QStringLiteral("database_groups");
inline const QString kWorkspaces = QStringLiteral("workspaces");
} // namespace inventory
