#pragma once

#include "features/access_grants/access_permission_draft.h"
#include "inventory/host.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// What "Add Host Access" closes with.
struct AddHostAccessChoice {
    qint64 hostId = 0;
    bool managed = true;
    QString remoteUsername;
    QString role = QStringLiteral("developer");
    QString sudoLevel = QStringLiteral("none");
    bool passwordlessSudo = false;
    QStringList limitedSudoCommands;
    AccessPermissionDraft permissions = AccessPermissionDraft::ssh();
};

// "Windows local user", "macOS account", "Linux account" or "remote account" by the
// host's remote system.
QString hostPlatformLabel(const std::optional<Host> &host);
bool hostIsWindows(const std::optional<Host> &host);
// The sudo levels a host's system offers: Windows and macOS have no limited sudo.
QStringList sudoLevelsFor(const std::optional<Host> &host);

// "Add Host Access" for the hosts offered (the owner's own, not yet granted to the member):
// a managed account with its role, privilege, limited commands and permissions, or the
// host's own saved account. None on Cancel.
QCoro::Task<std::optional<AddHostAccessChoice>> showAddHostAccessDialog(QWidget *parent, QList<Host> hosts,
                                                                       QString defaultUsername);
