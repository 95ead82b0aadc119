#pragma once

#include "features/access_grants/access_option_dialogs.h"
#include "features/access_grants/access_permission_draft.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// The permissions of a draft, edited on a copy: network and limits for every kind; access
// methods, port forwarding, account policy and command restrictions for SSH; desktop
// capabilities, account policy and application and system rights for RDP and VNC. Each
// row says whether the host or only the member's app applies it. The edited copy on
// "Save Permissions", none on Cancel. `remoteOs` picks the command restriction rules.
QCoro::Task<std::optional<AccessPermissionDraft>> showPermissionsDialog(QWidget *parent, AccessPermissionDraft draft,
                                                                       std::optional<QString> remoteOs = {});

// The desktop capability options of a remote desktop draft, in their order: RDP offers
// clipboard, file transfer, drives, printers, audio, microphone, devices and monitors;
// VNC view only, clipboard, file transfer and shared session.
QList<AccessOption> remoteDesktopCapabilityOptions(const AccessPermissionDraft &draft);
// Writes a capability checklist's result back; a capability the kind does not offer
// becomes off.
void applyRemoteDesktopCapabilities(AccessPermissionDraft &draft, const QHash<QString, bool> &result);
// "3 permissions enabled".
QString remoteDesktopCapabilitiesSummary(const AccessPermissionDraft &draft);
// One line per option: "Allow Clipboard: On".
QString remoteDesktopCapabilitiesTooltip(const AccessPermissionDraft &draft);
// "Restricted", or the number of application, settings and shell rights on.
QString remoteDesktopSystemSummary(const AccessPermissionDraft &draft);
