#pragma once

#include "features/remote_desktop/remote_desktop_host.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class KnownHostsService;
class RemoteStepLog;
class SshClient;

// The administrator's SSH session on a remote desktop host, and what runs are made of.
namespace provisioning_session {
// Signs in on port `sshPort` of the host as its `username` with the password alone. The
// host key must already be trusted (the host test asks the user): this session sends the
// administrator password, so an unknown or changed key is refused before any is sent.
// Records the authentication step.
QCoro::Task<std::unique_ptr<SshClient>> open(RemoteDesktopHost host, QString adminPassword, KnownHostsService &knownHosts,
                                             RemoteStepLog &log, int sshPort, int timeoutMs);
// "linux", "macos", "windows" or "unsupported".
QCoro::Task<QString> detectOs(SshClient &client);
QString displayName(const QString &system);
// The remote desktop port, or the protocol's own when none is saved.
int desktopPort(const RemoteDesktopHost &host);
// The RDP negotiation or VNC banner answers on the remote desktop port; fails with a message.
QCoro::Task<> verifyProtocolPort(RemoteDesktopHost host, int timeoutMs);
} // namespace provisioning_session
