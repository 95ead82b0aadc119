/*
 * Runs the real test service with both sign-in steps replaced by coroutines that only ask their
 * question and then succeed or throw. The prompts count how many questions are open at once and
 * record how many were asked. Two rounds, the certificate trusted and then refused, show that the
 * questions never overlap and that an answer is not handed to the wrong check.
 */
#include "core/errors.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "test_loop.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

// The RDP check asks about the certificate and the SSH check about the host key while both
// run: the second question waits for the answer to the first, and each answer reaches its
// own check.
TEST(RemoteDesktopTestServiceTest, TheChecksAskTheirQuestionsOneAfterTheOther)
{
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    RdpCertificatePins pins{preferences};
    RemoteDesktopTestService service(knownHosts, pins, ViewerSearchPlaces{}, 5000);
    service.rdpAuthenticate = [](RdpAuthenticationRequest, RdpCertificateAsk ask) -> QCoro::Task<RdpAuthenticationOutcome> {
        QString endpoint = QStringLiteral("win:3389");
        QString fingerprint = QStringLiteral("AA:BB");
        const bool trusted = co_await ask(std::move(endpoint), std::move(fingerprint));
        // The throw is how a refusal becomes a failed check: the service turns it into a result
        // whose ok is false instead of letting it escape from test().
        if (!trusted)
            throw StateError("certificate not trusted");
        co_return RdpAuthenticationOutcome{};
    };
    service.sshAuthenticate = [](SshProvisioningRequest request, HostKeyPrompter prompter) -> QCoro::Task<QString> {
        // Built outside the co_await: GCC 12 mishandles braced temporaries there.
        HostKeyPrompt prompt{request.host, request.port, {}, false};
        const bool trusted = co_await prompter(std::move(prompt));
        if (!trusted)
            throw StateError("host key not trusted");
        co_return QStringLiteral("ready");
    };
    int open = 0;
    // This is not reset between the rounds, so the expected 1 covers both of them.
    int mostOpen = 0;
    QStringList asked;
    // The question is taken by value because the coroutine's frame must own it while suspended;
    // the counters are captured by reference and outlive both rounds.
    const auto answer = [&](QString question, bool yes) -> QCoro::Task<bool> {
        asked.append(question);
        mostOpen = std::max(mostOpen, ++open);
        // The question stays open for 100 ms so that the other check has time to ask. If both got
        // through, open would reach 2 and mostOpen would keep it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        --open;
        co_return yes;
    };
    // Only the second round can tell the answers apart: the certificate gets false and the host
    // key true, so swapped answers would fail result 0 or 1.
    for (const bool trustCertificate : {true, false}) {
        asked.clear();
        RemoteDesktopTestPrompts prompts{[&](HostKeyPrompt) { return answer("host key", true); },
                                         [&](QString, QString) { return answer("certificate", trustCertificate); }};
        RemoteDesktopTestRequest request{"rdp", "win", 3389, "anna", "pw", "", "", false, "anna", "pw"};
        const RemoteDesktopTestResult result = runTask(service.test(std::move(request), std::move(prompts)));
        EXPECT_EQ(mostOpen, 1) << "never two questions at once";
        EXPECT_EQ(asked.size(), 2);
        // This has to be an ASSERT, as the lines below index both results.
        ASSERT_EQ(result.checks.size(), 2);
        EXPECT_EQ(result.checks[0].ok, trustCertificate) << result.checks[0].message.toStdString();
        EXPECT_TRUE(result.checks[1].ok) << result.checks[1].message.toStdString();
    }
}

} // namespace
