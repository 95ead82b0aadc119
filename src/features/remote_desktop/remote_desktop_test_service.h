#pragma once

#include "features/remote_desktop/rdp_authentication.h"
#include "features/remote_desktop/remote_desktop_test_result.h"
#include "features/remote_desktop/ssh_provisioning_check.h"

#include <functional>

class KnownHostsService;
class RdpCertificatePins;

// What a connection test checks: the screen's settings as typed.
struct RemoteDesktopTestRequest {
    QString protocol;
    QString host;
    int port = 0;
    QString username;
    QString password;
    QString domain;
    QString security;
    bool ignoreCertificate = false;
    QString sshUsername;
    QString sshPassword;
};

// Where a test asks the user: an unknown SSH host key, an RDP certificate not seen before.
struct RemoteDesktopTestPrompts {
    HostKeyPrompter hostKey;
    RdpCertificateAsk certificate;
};

// Proves a remote desktop host: the protocol check ("RDP service" through FreeRDP, or our
// own "VNC service" handshake) and, at the same time, "SSH provisioning" on port 22; their
// questions to the user come one at a time. Never fails: every failure is a check that is
// not ok.
class RemoteDesktopTestService {
public:
    using RdpAuthenticate = std::function<QCoro::Task<RdpAuthenticationOutcome>(RdpAuthenticationRequest, RdpCertificateAsk)>;
    using SshAuthenticate = std::function<QCoro::Task<QString>(SshProvisioningRequest, HostKeyPrompter)>;

    static constexpr int kSshPort = 22;

    RemoteDesktopTestService(KnownHostsService &knownHosts, RdpCertificatePins &pins, ViewerSearchPlaces places,
                             int timeoutMs = 8000);

    QCoro::Task<RemoteDesktopTestResult> test(RemoteDesktopTestRequest request, RemoteDesktopTestPrompts prompts);

    // The two sign-ins, replaceable (tests).
    RdpAuthenticate rdpAuthenticate;
    SshAuthenticate sshAuthenticate;
    int sshPort = kSshPort;

private:
    QCoro::Task<RemoteDesktopTestCheck> testRdp(RemoteDesktopTestRequest request, RdpCertificateAsk ask);
    QCoro::Task<RemoteDesktopTestCheck> testSsh(RemoteDesktopTestRequest request, QString protocol, HostKeyPrompter prompter);

    int _timeoutMs;
};
