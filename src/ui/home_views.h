#pragma once

#include "ui/line_icons.h"

#include <QList>
#include <QString>
#include <optional>

// The views of the home screen, in sidebar order, with what the sidebar and the
// content panel show for each.
namespace home_views {

inline const QString kDashboard = QStringLiteral("dashboard");
inline const QString kWorkspaces = QStringLiteral("workspaces");
inline const QString kHosts = QStringLiteral("hosts");
inline const QString kRemoteDesktop = QStringLiteral("remoteDesktop");
inline const QString kDatabase = QStringLiteral("database");
inline const QString kMonitoring = QStringLiteral("monitoring");
inline const QString kSnippets = QStringLiteral("snippets");
inline const QString kPortForwarding = QStringLiteral("portForwarding");
inline const QString kKeys = QStringLiteral("keys");
inline const QString kMachines = QStringLiteral("machines");
inline const QString kProjects = QStringLiteral("projects");
inline const QString kKnownHosts = QStringLiteral("knownHosts");

const QList<QString> &all();
LineIcon icon(const QString &view);
// The sidebar label; the view id itself for an unknown view.
QString menuLabel(const QString &view);
// The content panel's title; "" for an unknown view. Two titles stay English.
QString panelTitle(const QString &view);
std::optional<QString> panelAddLabel(const QString &view);

} // namespace home_views
