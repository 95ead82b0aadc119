/*
 * Tests a remote desktop entry by trying its RDP or VNC service and its SSH login side by side,
 * and returns one named check for each. The questions both may raise, about a certificate or a
 * host key, pass through one shared queue. The RDP and SSH logins are called through function
 * members that the constructor fills in, so the checks themselves hold no reference to the pins or
 * known hosts. Missing credentials and exceptions from those logins become failed checks with a
 * readable message.
 */
#include "features/remote_desktop/remote_desktop_test_service.h"

#include "features/remote_desktop/connection_failure.h"
#include "features/remote_desktop/vnc_handshake_check.h"

#include "core/serial_queue.h"
#include "l10n/localization_scope.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace {

// The two checks run at the same time, but their questions come one after the other: two
// dialogs at once would cover each other.
QCoro::Task<bool> askCertificateInTurn(std::shared_ptr<SerialQueue> questions, RdpCertificateAsk ask, QString endpoint,
                                       QString fingerprint)
{
    // Waits until earlier questions are answered. The turn is a local of the coroutine, so it is
    // held while the dialog is open and given up when this function ends; dropping the variable
    // would let the next question in too early.
    const SerialQueue::Turn turn = co_await questions->turn();
    const bool trusted = co_await ask(std::move(endpoint), std::move(fingerprint));
    co_return trusted;
}

QCoro::Task<bool> askHostKeyInTurn(std::shared_ptr<SerialQueue> questions, HostKeyPrompter ask, HostKeyPrompt prompt)
{
    const SerialQueue::Turn turn = co_await questions->turn();
    const bool trusted = co_await ask(std::move(prompt));
    co_return trusted;
}

RemoteDesktopTestPrompts oneAtATime(const RemoteDesktopTestPrompts &prompts)
{
    // One queue for both prompts is what keeps them apart. The wrappers and the running questions
    // share its ownership, so it lasts until the last of them is done. Each call makes a new
    // queue, so two separate tests do not wait for each other.
    const auto questions = std::make_shared<SerialQueue>();
    RemoteDesktopTestPrompts serial;
    // A prompt that was not supplied stays empty instead of becoming a wrapper around an empty
    // function, which would fail when called.
    if (prompts.hostKey)
        serial.hostKey = [questions, ask = prompts.hostKey](HostKeyPrompt prompt) {
            // The lambda is not a coroutine itself: it passes its captures by value to one, so
            // they stay valid even if the lambda is destroyed while the question is open.
            return askHostKeyInTurn(questions, ask, std::move(prompt));
        };
    if (prompts.certificate)
        serial.certificate = [questions, ask = prompts.certificate](QString endpoint, QString fingerprint) {
            return askCertificateInTurn(questions, ask, std::move(endpoint), std::move(fingerprint));
        };
    return serial;
}

} // namespace

RemoteDesktopTestService::RemoteDesktopTestService(KnownHostsService &knownHosts, RdpCertificatePins &pins,
                                                   ViewerSearchPlaces places, int timeoutMs)
    : _timeoutMs(timeoutMs)
{
    // The pins, like the known hosts below, are captured by reference and must outlive this
    // service and its running tests. The search places are copied.
    rdpAuthenticate = [&pins, places](RdpAuthenticationRequest request, RdpCertificateAsk ask) {
        return rdp_authentication::authenticate(std::move(request), places, pins, std::move(ask));
    };
    sshAuthenticate = [&knownHosts](SshProvisioningRequest request, HostKeyPrompter prompter) {
        return ssh_provisioning_check::authenticate(std::move(request), knownHosts, std::move(prompter));
    };
}

QCoro::Task<RemoteDesktopTestResult> RemoteDesktopTestService::test(RemoteDesktopTestRequest request,
                                                                     RemoteDesktopTestPrompts prompts)
{
    // " RDP " becomes "rdp". Any other text than "rdp" leads to the VNC check.
    const QString protocol = request.protocol.trimmed().toLower();
    prompts = oneAtATime(prompts);
    QCoro::Task<RemoteDesktopTestCheck> service =
        protocol == QLatin1String("rdp")
            ? testRdp(request, prompts.certificate)
            : vnc_handshake_check::run(request.host, request.port, request.password, request.security, request.username,
                                       _timeoutMs);
    // QCoro tasks start when called, not when awaited, so both checks are already under way before
    // the first co_await below. Awaiting the service in its own initialiser would make them run
    // one after the other.
    QCoro::Task<RemoteDesktopTestCheck> ssh = testSsh(request, protocol, prompts.hostKey);
    const RemoteDesktopTestCheck first = co_await std::move(service);
    const RemoteDesktopTestCheck second = co_await std::move(ssh);
    // The service comes first and SSH second, whichever finishes earlier.
    co_return RemoteDesktopTestResult{{first, second}};
}

QCoro::Task<RemoteDesktopTestCheck> RemoteDesktopTestService::testRdp(RemoteDesktopTestRequest request,
                                                                      RdpCertificateAsk ask)
{
    const QString name = QStringLiteral("RDP service");
    const QString username = request.username.trimmed();
    // A username of blanks counts as missing. The password is tested and passed on untrimmed,
    // since spaces can be part of it. Without both, the check fails before any connection is
    // tried.
    if (username.isEmpty() || request.password.isEmpty())
        co_return RemoteDesktopTestCheck{name, false, l10n().rdpEnterCredentials()};
    try {
        // Built outside the co_await: GCC 12 mishandles braced temporaries there.
        RdpAuthenticationRequest run{request.host,     request.port,     username,   request.password,
                                     request.domain.trimmed(), request.security, request.ignoreCertificate, _timeoutMs};
        const RdpAuthenticationOutcome outcome = co_await rdpAuthenticate(std::move(run), std::move(ask));
        const QString endpoint = request.host + QLatin1Char(':') + QString::number(request.port);
        // A server may be reached without the login having been checked. That still passes, but
        // the texts below say only that it is reachable, and name the certificate if there was
        // one.
        if (outcome.credentialsChecked)
            co_return RemoteDesktopTestCheck{name, true, l10n().rdpAuthenticatedOn(endpoint)};
        co_return RemoteDesktopTestCheck{name, true,
                                         outcome.certificate.isEmpty()
                                             ? l10n().rdpReachableWithoutNlaStandardSecurity(endpoint)
                                             : l10n().rdpReachableWithoutNlaCertificate(endpoint, outcome.certificate)};
    } catch (const std::exception &failure) {
        // The failure becomes a check result, so the SSH check's outcome is still collected and
        // shown beside it.
        co_return RemoteDesktopTestCheck{
            name, false, l10n().rdpCheckCredentials(QString::number(request.port), connection_failure::friendly(failure))};
    }
}

QCoro::Task<RemoteDesktopTestCheck> RemoteDesktopTestService::testSsh(RemoteDesktopTestRequest request, QString protocol,
                                                                      HostKeyPrompter prompter)
{
    const QString name = QStringLiteral("SSH provisioning");
    const QString username = request.sshUsername.trimmed();
    if (username.isEmpty() || request.sshPassword.isEmpty())
        co_return RemoteDesktopTestCheck{name, false, l10n().sshProvisioningEnterCredentials()};
    try {
        // The port is sshPort, not request.port, which belongs to the RDP or VNC service. The
        // normalised protocol goes along with the login request.
        SshProvisioningRequest run{request.host, sshPort, username, request.sshPassword, protocol, _timeoutMs};
        const QString ready = co_await sshAuthenticate(std::move(run), std::move(prompter));
        co_return RemoteDesktopTestCheck{
            name, true, l10n().sshAuthenticatedOn(request.host + QLatin1Char(':') + QString::number(sshPort), ready)};
    } catch (const std::exception &failure) {
        co_return RemoteDesktopTestCheck{name, false,
                                         l10n().sshProvisioningNeedsAdmin(connection_failure::friendly(failure))};
    }
}
