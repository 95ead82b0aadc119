#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The editable permission policy of a host or remote desktop grant while its add or edit
// dialog is open; its JSON form is what the grant stores under "permissions". A draft of any
// kind holds every field; those of other kinds stay off and empty.
struct AccessPermissionDraft {
    // "ssh", "rdp" or "vnc".
    QString kind = QStringLiteral("ssh");
    QStringList allowedIps = {};
    QJsonObject resourceLimits = {};
    bool allowTerminal = false;
    bool allowSftp = false;
    bool allowPortForwardLocal = false;
    bool allowPortForwardRemote = false;
    bool allowPortForwardDynamic = false;
    bool allowPasswordChange = false;
    bool allowSshKeyChange = false;
    bool allowShellChange = false;
    bool allowAuthorizedKeysModification = false;
    bool commandRestrictionsEnabled = false;
    QStringList blockedCommandKeys = {};
    QStringList customBlockedCommands = {};
    bool allowClipboard = false;
    bool allowFileTransfer = false;
    bool allowDriveRedirection = false;
    bool allowPrinterRedirection = false;
    bool allowAudio = false;
    bool allowMicrophone = false;
    bool allowCamera = false;
    bool allowUsb = false;
    bool allowMultipleMonitors = false;
    bool viewOnly = false;
    bool sharedSession = false;
    bool allowApplicationInstall = false;
    bool allowSystemSettings = false;
    bool allowUserManagement = false;
    bool allowCommandShell = false;

    // An SSH draft as a new host grant starts: terminal and SFTP allowed, the rest off.
    static AccessPermissionDraft ssh();
    // The draft of a remote desktop grant record: its "permissions" (else "permissions_json")
    // object, each flag on only where it holds true; kind from "protocol", "rdp" when absent.
    static AccessPermissionDraft fromRemoteDesktopGrant(const QJsonObject &grant);

    bool isSsh() const { return kind == QLatin1String("ssh"); }
    bool isRdp() const { return kind == QLatin1String("rdp"); }
    // The 29 keys in the order of the fields; no kind.
    QJsonObject toJson() const;
    // "IP limits · resource limits · command restrictions · view only" as they apply, or
    // the catalogue's "Standard permissions".
    QString summary() const;

    bool operator==(const AccessPermissionDraft &) const = default;
};

// The permission object of a remote desktop grant: "permissions", else "permissions_json",
// when it is an object; else empty.
QJsonObject remoteDesktopPermissions(const QJsonObject &grant);
