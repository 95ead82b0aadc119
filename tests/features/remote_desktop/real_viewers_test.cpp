/*
 * Drives the app's RDP and VNC paths against live servers and viewer programs, with windows on a
 * virtual X display. Connection checks go through testRdp(), real sessions through the companion
 * service, and both use the fixture's one pin store. ask() stands for the user: it records each
 * fingerprint it is shown and answers with trustCertificates. A script in front of xfreerdp logs
 * its command lines, so a test can tell whether FreeRDP was started at all. Within a test the
 * order of steps matters, since a certificate trusted in one step is already pinned in the next.
 */
#include "cloud/sentry_reporter.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/rdp_certificate_trust.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/remote_desktop_test_service.h"
#include "host_keys/known_hosts_service.h"
#include "memory_preference_store.h"
#include "real_servers.h"
#include "sealed_host.h"

#include <gtest/gtest.h>

namespace {

// FreeRDP 2 and TigerVNC for real: the shadow server proves credentials with NLA, xrdp
// serves a certificate, Xvnc takes VNC Authentication; the viewers start through the app's
// launcher on an X display of their own.
struct RealViewersTest : ::testing::Test {
    HostsFixture f;
    QTemporaryDir root;
    // Members are built in the order they are declared, so the store has to stand before the two
    // services made from it.
    MemoryPreferenceStore preferences;
    KnownHostsService knownHosts{preferences};
    RdpCertificatePins pins{preferences};
    SentryReporter reporter;
    Xvfb viewerDisplay;
    // resources/xfreerdp records every run, then is FreeRDP 2's own xfreerdp.
    ViewerSearchPlaces places{root.path() + "/resources", root.path(), "", "x86_64", ""};
    // Made in the constructor body, once DISPLAY and the recording script are in place. Being
    // declared after pins, reporter and places, it is also destroyed before them.
    std::unique_ptr<RemoteDesktopCompanionService> companion;
    QList<QString> askedFingerprints;
    bool trustCertificates = true;

    RealViewersTest()
    {
        // Child processes inherit this unless they are given an environment of their own, so
        // viewer windows open on the private Xvfb and not on the desktop of whoever runs the
        // tests.
        qputenv("DISPLAY", viewerDisplay.display.toUtf8());
        QDir().mkpath(root.path() + "/resources");
        // "$*" joins the arguments into one logged line per run, while "$@" passes them on with
        // their boundaries intact. exec replaces the shell, so the viewer keeps the script's
        // process id.
        writeFile(root.path() + "/resources/xfreerdp",
                  ("#!/bin/sh\necho \"$*\" >> '" + root.path() + "/runs'\nexec /usr/bin/xfreerdp \"$@\"\n").toUtf8());
        // writeFile() creates a plain file; without the execute bit the script could not be
        // started.
        QFile(root.path() + "/resources/xfreerdp").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        companion = std::make_unique<RemoteDesktopCompanionService>(
            VaultAccess{f.container->vaultProvider(), f.container->sodiumCryptoProvider()}, pins, reporter,
            RemoteDesktopCompanionService::Settings{QUrl("https://example.org/freerdp"), QUrl("https://example.org/vnc"),
                                                    qEnvironmentVariable("TARVEX_LAUNCHER"), places, 1500});
    }
    ~RealViewersTest() override
    {
        // Members are destroyed only after this body, so the viewers are ended while their X
        // display is still running.
        runTask(companion->terminateAllClients());
        qunsetenv("DISPLAY");
    }

    RdpCertificateAsk ask()
    {
        return [this](QString, QString fingerprint) -> QCoro::Task<bool> {
            askedFingerprints.append(fingerprint);
            co_return trustCertificates;
        };
    }
    RemoteDesktopTestCheck testRdp(int port, const QString &password, const QString &security = "",
                                   bool ignoreCertificate = false)
    {
        // The service is new for each call: what one check leaves for the next is in knownHosts
        // and pins alone.
        RemoteDesktopTestService service(knownHosts, pins, places, kWaitMs);
        RemoteDesktopTestRequest request{"rdp", "127.0.0.1", port, "anna", password, "", security, ignoreCertificate, "", ""};
        // value(0) gives a default-made check if the list is empty, where indexing would read out
        // of range.
        return runTask(service.test(std::move(request), {{}, ask()})).checks.value(0);
    }
    // Before the first run the file does not exist and the result is empty, so count() gives 0.
    QString runs() const
    {
        QFile file(root.path() + "/runs");
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // A process and every process below it (parents read from /proc/<pid>/stat).
    static QList<qint64> processTree(qint64 pid)
    {
        QList<qint64> tree{pid};
        const QStringList all = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
        // The list grows while it is walked: children found for one entry are appended and
        // searched in their turn, until no entry adds more. The /proc listing is taken once, so a
        // process started after it is not found.
        for (int i = 0; i < tree.size(); ++i)
            for (const QString &entry : all) {
                QFile stat("/proc/" + entry + "/stat");
                stat.open(QIODevice::ReadOnly);
                // "pid (comm) state ppid ...": the name may hold blanks, so read after the last ')'.
                const QByteArray line = stat.readAll();
                // For "812 (my app) S 640 ..." the text after ") " splits into "S", "640" and so
                // on, which puts the parent's id at index 1. A process that has gone gives an
                // empty line, a single field, and is skipped by the size check.
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toLongLong() == tree[i])
                    tree.append(entry.toLongLong());
            }
        return tree;
    }
    // cmdline and environ separate their entries with zero bytes. The QByteArray keeps them all,
    // so contains() searches every entry, while startsWith() sees the program's path first.
    static QByteArray procFile(qint64 pid, const char *name)
    {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // xdotool prints the ids of the matching windows, so an empty result means that no window has
    // the name.
    QString windowNamed(const QString &name)
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", viewerDisplay.display);
        xdotool.setProcessEnvironment(environment);
        xdotool.start("xdotool", {"search", "--name", name});
        xdotool.waitForFinished();
        return QString::fromLatin1(xdotool.readAllStandardOutput()).trimmed();
    }
};

TEST_F(RealViewersTest, OurProbeReadsAndPinsXrdpsCertificate)
{
    Xrdp xrdp;
    trustCertificates = false;
    EXPECT_THROW(runTask(rdpCertificateArgument(pins, "127.0.0.1", xrdp.port, false, ask(), kWaitMs)), std::exception)
        << "an untrusted certificate stops the sign-in";
    ASSERT_EQ(askedFingerprints.size(), 1);
    EXPECT_EQ(askedFingerprints.first(), xrdp.fingerprint()) << "the fingerprint shown is the SHA-256 of xrdp's certificate";

    trustCertificates = true;
    const QString argument = runTask(rdpCertificateArgument(pins, "127.0.0.1", xrdp.port, false, ask(), kWaitMs));
    // FreeRDP 2 matches only its own form of the fingerprint: hex pairs joined by colons.
    EXPECT_EQ(argument, "/cert:deny,fingerprint:sha256:" + xrdp.fingerprint().toLower());
    // Cleared so that the check below sees only questions from the third call, which must find the
    // pin left by the second.
    askedFingerprints.clear();
    EXPECT_EQ(runTask(rdpCertificateArgument(pins, "127.0.0.1", xrdp.port, false, ask(), kWaitMs)), argument);
    EXPECT_TRUE(askedFingerprints.isEmpty()) << "a pinned certificate is not asked about again";
}

// xrdp does no NLA: FreeRDP 2's "+auth-only" passes any password there, so nothing can check
// the password before a session. The test says so and passes on what it could check: the
// server answers and its certificate is trusted.
TEST_F(RealViewersTest, AServerWithoutNlaPassesWithTheCaveatThatThePasswordIsCheckedAtLogin)
{
    const QString caveat = "does not use NLA, so the password is checked only at login.";
    Xrdp tls("tls");
    const RemoteDesktopTestCheck unchecked = testRdp(tls.port, "any-password");
    EXPECT_TRUE(unchecked.ok) << unchecked.message.toStdString();
    EXPECT_TRUE(unchecked.message.contains(caveat)) << unchecked.message.toStdString();
    EXPECT_FALSE(unchecked.message.contains("authenticated")) << "no password was proven";
    EXPECT_TRUE(unchecked.message.contains(tls.fingerprint())) << "the certificate is named: " << unchecked.message.toStdString();
    EXPECT_EQ(askedFingerprints, QList<QString>{tls.fingerprint()}) << "and was asked about before the pass";

    trustCertificates = false;
    // The first server's certificate is pinned by now and would raise no question. A second server
    // brings a new certificate, so the refusal is really put to the test.
    Xrdp untrusted("tls");
    const RemoteDesktopTestCheck refused = testRdp(untrusted.port, "any-password");
    EXPECT_FALSE(refused.ok) << "an untrusted certificate still fails the check";
    EXPECT_TRUE(refused.message.contains("was not trusted")) << refused.message.toStdString();
    trustCertificates = true;

    // A chosen security is FreeRDP's to prove: NLA against a server without it fails.
    const RemoteDesktopTestCheck nla = testRdp(tls.port, "any-password", "nla");
    EXPECT_FALSE(nla.ok) << nla.message.toStdString();

    // This server offers no certificate, so the first check on it has nothing to trust and fails;
    // the second passes because ignoreCertificate waives that need.
    Xrdp standard("rdp");
    const RemoteDesktopTestCheck noCertificate = testRdp(standard.port, "any-password");
    EXPECT_FALSE(noCertificate.ok) << "standard RDP security has no certificate to trust";
    EXPECT_TRUE(noCertificate.message.contains("only standard RDP security")) << noCertificate.message.toStdString();
    const RemoteDesktopTestCheck ignored = testRdp(standard.port, "any-password", "", true);
    EXPECT_TRUE(ignored.ok) << ignored.message.toStdString();
    EXPECT_TRUE(ignored.message.contains(caveat)) << ignored.message.toStdString();
    EXPECT_TRUE(ignored.message.contains("standard RDP security, which has no certificate")) << ignored.message.toStdString();
    // Five checks ran in this test, and only the one that asked for "nla" may have started
    // FreeRDP.
    EXPECT_EQ(runs().count("+auth-only"), 1) << "FreeRDP ran only for the chosen security:\n" << runs().toStdString();
}

TEST_F(RealViewersTest, TheShadowServerProvesCredentialsAndAChangedCertificateStopsFreeRdp)
{
    // The desktop being served has its own display, apart from the one the viewers use. It is
    // declared before the shadow server and so outlives it.
    Xvfb serverDisplay;
    ShadowServer shadow(serverDisplay.display, "anna", "Secr3t!pw");
    const RemoteDesktopTestCheck right = testRdp(shadow.port, "Secr3t!pw");
    EXPECT_TRUE(right.ok) << right.message.toStdString();
    EXPECT_EQ(askedFingerprints.size(), 1) << "the new certificate was asked about";
    const RemoteDesktopTestCheck wrong = testRdp(shadow.port, "wrong-pw");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.message.startsWith("Check the RDP username, password, domain, service, and TCP port"))
        << wrong.message.toStdString();
    EXPECT_EQ(askedFingerprints.size(), 1) << "the pinned certificate is not asked about again";
    // Both checks started FreeRDP, the one with the wrong password too: with NLA it is FreeRDP
    // that proves the credentials.
    EXPECT_EQ(runs().count("+auth-only"), 2);

    // The server comes back on the same port, so the address is the one already pinned while the
    // certificate behind it is new.
    shadow.replaceCertificate();
    const RemoteDesktopTestCheck changed = testRdp(shadow.port, "Secr3t!pw");
    EXPECT_FALSE(changed.ok);
    EXPECT_TRUE(changed.message.contains("changed")) << changed.message.toStdString();
    EXPECT_EQ(runs().count("+auth-only"), 2) << "FreeRDP was not started";
    EXPECT_EQ(askedFingerprints.size(), 1) << "a changed certificate is refused, not asked about";
}

TEST_F(RealViewersTest, XfreerdpOpensTheDesktopWithThePasswordInNoProcessDetail)
{
    Xvfb serverDisplay;
    const QString password = "Secr3t!pw";
    ShadowServer shadow(serverDisplay.display, "anna", password);
    const RemoteDesktopHost host = sealedRemoteDesktopHost(
        f, {{"hostname", "127.0.0.1"}, {"port", shadow.port}, {"username", "anna"}}, {{"password", password}});
    // Each test gets a fresh fixture with no pins, hence exactly one question here.
    runTask(companion->launchNativeRemoteDesktop(host, ask()));
    EXPECT_EQ(askedFingerprints.size(), 1);
    ASSERT_EQ(companion->runningViewers().size(), 1);
    // Taken now: a viewer that exits leaves the list.
    const qint64 launcher = companion->runningViewers().first()->processId();
    // The port in the title ties the search to this session's window.
    const QString title = QStringLiteral("FreeRDP: 127.0.0.1:%1").arg(shadow.port);
    // This wait must come before the process is inspected: until the chain of exec calls has
    // finished, cmdline would still show the launcher or the script.
    ASSERT_TRUE(waitUntil([&] { return !windowNamed(title).isEmpty(); })) << "the desktop's window opened";
    // The launcher and the recording script exec the viewer: one process, FreeRDP's own.
    EXPECT_TRUE(procFile(launcher, "cmdline").startsWith("/usr/bin/xfreerdp")) << procFile(launcher, "cmdline").toStdString();
    const QList<qint64> tree = processTree(launcher);
    for (const qint64 pid : tree) {
        EXPECT_FALSE(procFile(pid, "cmdline").contains(password.toUtf8())) << pid;
        EXPECT_FALSE(procFile(pid, "environ").contains(password.toUtf8())) << pid;
    }
    runTask(companion->terminateAllClients());
    EXPECT_TRUE(waitUntil([&] { return windowNamed(title).isEmpty(); })) << "and closed with the app's viewers";
}

TEST_F(RealViewersTest, VncviewerSignsInToXvncThroughTheLauncher)
{
    // VNC Authentication uses no more than the first eight characters of a password, and this one
    // has exactly eight.
    Xvnc xvnc("VncAuth", "right123");
    // Sealed as the host dialog does: the user name is the SSH provisioning account's.
    const RemoteDesktopHost host = sealedRemoteDesktopHost(
        f, {{"protocol", "vnc"}, {"hostname", "127.0.0.1"}, {"port", xvnc.port}, {"security", "vnc-auth"}},
        {{"username", "owner"}, {"password", "right123"}});
    // The certificate question belongs to RDP, so the callback is left empty for VNC.
    runTask(companion->launchNativeRemoteDesktop(host, {}));
    ASSERT_EQ(companion->runningViewers().size(), 1);
    const qint64 launcher = companion->runningViewers().first()->processId();
    // Waiting for this line first means the two log checks below read a log that already covers
    // the sign-in.
    EXPECT_TRUE(waitUntil([&] { return xvnc.server.log().contains("Server default pixel format"); }))
        << "Xvnc served the authenticated client:\n" << xvnc.server.log().toStdString();
    EXPECT_TRUE(xvnc.server.log().contains("Client requests security type VncAuth(2)"));
    EXPECT_FALSE(xvnc.server.log().contains("Authentication failure"));
    // The sign-in above shows that the password reached the viewer, so its absence here proves
    // that it did not travel in the arguments or the environment of these processes.
    for (const qint64 pid : processTree(launcher)) {
        EXPECT_FALSE(procFile(pid, "cmdline").contains("right123")) << pid;
        EXPECT_FALSE(procFile(pid, "environ").contains("right123")) << pid;
    }
}

} // namespace
