/*
 * Runs the companion service against a shell script installed under the viewer's name, then reads
 * back what the script was given. The service looks for viewers under a temporary folder, so a
 * test controls whether one is found by installing it or not. The script notes its arguments,
 * environment and standard input in a record folder and then behaves as the test asks. Because it
 * is a real process, the tests can also check its session, its password file and how it ends. The
 * dialog tests use the same service through the window a user sees.
 */
#include "cloud/sentry_reporter.h"
#include "sealed_host.h"
#include "features/remote_desktop/rdp_certificate_pins.h"
#include "features/remote_desktop/remote_desktop_client_dialog.h"
#include "features/remote_desktop/remote_desktop_companion_service.h"
#include "features/remote_desktop/vnc_password_file.h"
#include "dialog_helpers.h"
#include "l10n/localization_scope.h"
#include "memory_preference_store.h"
#include "test_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A viewer stand-in that records its arguments, standard input and environment, then
// stays up like a session (or ignores SIGTERM, or fails at once as a refused sign-in).
QString fakeViewerScript(const QString &record, const QString &behaviour)
{
    // The steps run in order, and cat ends only when standard input is closed, so the chosen
    // behaviour starts after the service has finished writing. The password file is copied with
    // its modes at once because the original disappears with the viewer. Both values go into a
    // single arg call, so a percent sign in one of them is not expanded again.
    return QStringLiteral("#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" > '%1/argv'\n"
                          "env > '%1/environ'\n"
                          "for a in \"$@\"; do case \"$a\" in -PasswordFile=*) f=\"${a#-PasswordFile=}\";"
                          " cp \"$f\" '%1/passwordfile'; stat -c %a \"$f\" > '%1/filemode';"
                          " stat -c %a \"$(dirname \"$f\")\" > '%1/dirmode'; echo \"$f\" > '%1/filepath';; esac; done\n"
                          "cat > '%1/stdin'\n"
                          "%2\n")
        .arg(record, behaviour);
}

// Members are destroyed in reverse order. The service is declared after the pins, the reporter and
// the hosts fixture it was built with, so it goes before them; keep that order when adding
// members.
struct CompanionTest : ::testing::Test {
    HostsFixture f;
    QTemporaryDir root;
    MemoryPreferenceStore preferences;
    RdpCertificatePins pins{preferences};
    SentryReporter reporter;
    std::unique_ptr<RemoteDesktopCompanionService> service;
    QString record;

    CompanionTest()
    {
        record = root.path() + "/record";
        QDir().mkpath(record);
        // The folders given here lie under the temporary folder, so the tests for a missing viewer
        // depend on what installViewer has put there and not on the working directory of the test
        // run.
        service = std::make_unique<RemoteDesktopCompanionService>(
            VaultAccess{f.container->vaultProvider(), f.container->sodiumCryptoProvider()}, pins, reporter,
            RemoteDesktopCompanionService::Settings{QUrl("https://example.org/freerdp"), QUrl("https://example.org/vnc"),
                                                    qEnvironmentVariable("TARVEX_LAUNCHER"),
                                                    ViewerSearchPlaces{root.path() + "/app", root.path() + "/cwd", "",
                                                                       "x86_64", root.path()},
                                                    1500});
    }
    // Ends viewers that a test left running; the sleeping ones would otherwise remain after the
    // test. It runs before the members are destroyed, while the service and the temporary folder
    // still exist.
    ~CompanionTest() override { runTask(service->terminateAllClients()); }

    // Can be called in the middle of a test, which the dialog tests use to make a missing viewer
    // appear between two checks.
    void installViewer(const QString &kind, const QString &name, const QString &behaviour)
    {
        const QString folder = root.path() + "/app/" + kind + "/linux/x64/bin";
        QDir().mkpath(folder);
        QFile script(folder + "/" + name);
        script.open(QIODevice::WriteOnly);
        script.write(fakeViewerScript(record, behaviour).toUtf8());
        // The file must be closed before it is started: Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    RemoteDesktopHost sealedHost(QJsonObject fields, const QJsonObject &credentials)
    {
        return sealedRemoteDesktopHost(f, std::move(fields), credentials);
    }

    // A file with some content is not necessarily complete, so a caller that needs all of it has
    // to wait for its end as well. If nothing arrives in time the result is empty, and the
    // caller's own expectation fails.
    QString recorded(const QString &name)
    {
        // The script's redirection makes the file before it writes into it.
        waitUntil([&] { return QFileInfo(record + "/" + name).size() > 0; });
        QFile file(record + "/" + name);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    static QByteArray procFile(qint64 pid, const char *name)
    {
        // Files under /proc report a size of 0, so the content has to be read to its end. If the
        // process has already gone, the result is empty.
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    // An empty result means that the launch threw nothing; otherwise it is the text a user would
    // be shown.
    QString launchFailure(const RemoteDesktopHost &host)
    {
        try {
            runTask(service->launchNativeRemoteDesktop(host, {}));
        } catch (const std::exception &failure) {
            return errorMessage(failure);
        }
        return {};
    }
};

TEST_F(CompanionTest, FreeRdpReadsEverythingFromStandardInputThroughTheLauncher)
{
    // With exec, sleep takes over the shell's process, so the pid the service knows is the one
    // that sleeps and the one that must be ended.
    installViewer("rdp", "sdl-freerdp", "exec sleep 30");
    // The sealed credentials hold no user name and a null domain; the name must then come from the
    // host record.
    const RemoteDesktopHost host = sealedHost({{"hostname", "win"}, {"port", 3390}, {"username", "fallback"}},
                                              {{"password", "Secr3t!pw"}, {"domain", QJsonValue::Null}});
    const RemoteDesktopClientAvailability found = runTask(service->checkNativeClient(host));
    EXPECT_TRUE(found.available);
    EXPECT_EQ(found.message, "FreeRDP is installed and ready to connect.");
    runTask(service->launchNativeRemoteDesktop(host, {}));
    // This is the whole argument list: the viewer is only told to read its real arguments from
    // standard input.
    EXPECT_EQ(recorded("argv"), "/args-from:stdin\n");
    // The first read may catch only part of the input, so this waits until the last line is
    // complete before it is split.
    waitUntil([&] { return recorded("stdin").endsWith('\n'); });
    const QStringList lines = recorded("stdin").split('\n');
    // Only the first three lines are compared, so options added after them do not break this test.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"/v:win:3390", "/u:fallback", "/p:Secr3t!pw"}))
        << "the user name falls back to the host's";
    ASSERT_EQ(service->runningViewers().size(), 1);
    const qint64 pid = service->runningViewers().first()->processId();
    // Waits until the shell has been replaced by sleep. The environment passes through exec
    // unchanged, so it still shows what the viewer was started with.
    waitUntil([&] { return procFile(pid, "cmdline").startsWith("sleep"); });
    EXPECT_FALSE(procFile(pid, "cmdline").contains("Secr3t")) << "no password on the command line";
    EXPECT_FALSE(procFile(pid, "environ").contains("Secr3t")) << "nor in the environment";
    runTask(service->terminateAllClients());
    EXPECT_TRUE(service->runningViewers().isEmpty());
}

TEST_F(CompanionTest, TheViewerRunsInItsOwnSessionAndEndingEveryViewerStillEndsIt)
{
    installViewer("vnc", "vncviewer", "exec sleep 30");
    runTask(service->launchNativeRemoteDesktop(
        sealedHost({{"protocol", "vnc"}, {"hostname", "mac"}}, {{"password", "pw"}}), {}));
    ASSERT_EQ(service->runningViewers().size(), 1);
    const auto pid = static_cast<pid_t>(service->runningViewers().first()->processId());
    // Zero would mean the caller itself to getpgid and getsid, and the caller's whole group to
    // kill, so the checks below need a real pid.
    ASSERT_GT(pid, 0);
    // Out of the app's process group, a Ctrl+C in the app's terminal does not reach it.
    EXPECT_NE(::getpgid(pid), ::getpgrp());
    // A session id equal to its own pid means that the process leads a session of its own.
    EXPECT_EQ(::getsid(pid), pid);
    runTask(service->terminateAllClients());
    EXPECT_TRUE(service->runningViewers().isEmpty());
    // Signal 0 only asks whether the process exists. An ended process that nobody has waited for
    // still exists, so this also shows that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(CompanionTest, VncAuthenticationGetsAPrivatePasswordFileThatGoesWithTheViewer)
{
    installViewer("vnc", "vncviewer", "exec sleep 30");
    // As the host dialog seals it: the user name is the SSH provisioning account's.
    const RemoteDesktopHost host =
        sealedHost({{"protocol", "vnc"}, {"hostname", "mac"}, {"port", 5901}, {"security", " VNC-Auth "}},
                   {{"username", "owner"}, {"password", "vncpass9x"}});
    runTask(service->launchNativeRemoteDesktop(host, {}));
    const QStringList argv = recorded("argv").trimmed().split('\n');
    // Two colons separate a port number in the viewer's syntax; after a single one, a small number
    // is read as a display.
    EXPECT_EQ(argv.last(), "mac::5901");
    // The host's security text has spaces and mixed case, yet it must still select this type.
    EXPECT_TRUE(argv.contains("-SecurityTypes=VncAuth"));
    // Owner only, for the file as well as for its folder.
    EXPECT_EQ(recorded("filemode").trimmed(), "600");
    EXPECT_EQ(recorded("dirmode").trimmed(), "700");
    const QString path = recorded("filepath").trimmed();
    // Reads the script's copy, so the comparison does not depend on how long the original stays.
    QFile copy(record + "/passwordfile");
    copy.open(QIODevice::ReadOnly);
    const QByteArray written = copy.readAll();
    // VNC authentication uses only the first eight characters, so the ninth of "vncpass9x" adds
    // nothing to the file.
    EXPECT_EQ(written.size(), 8);
    // The comparison with the real tool runs only where it is installed; the length check above
    // holds everywhere.
    if (QFileInfo::exists("/usr/bin/vncpasswd")) {
        QProcess vncpasswd;
        vncpasswd.start("/usr/bin/vncpasswd", {"-f"});
        vncpasswd.write("vncpass9x\n");
        // Ends the tool's input, so that it cannot keep waiting for more.
        vncpasswd.closeWriteChannel();
        vncpasswd.waitForFinished();
        EXPECT_EQ(written, vncpasswd.readAllStandardOutput()) << "the file is what vncpasswd -f writes";
    }
    // The saved user name must not appear either, because this security type takes only a
    // password.
    EXPECT_FALSE(recorded("environ").contains("vncpass9x"));
    EXPECT_FALSE(recorded("environ").contains("VNC_USERNAME"));
    runTask(service->terminateAllClients());
    // Removing the folder may come slightly after the viewer's end, so this waits for it. Checking
    // the folder covers the file in it too.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QFileInfo(path).path()); }))
        << "the folder goes when the viewer has gone";
}

TEST_F(CompanionTest, AUserNameGoesThroughVncsOwnEnvironmentVariables)
{
    installViewer("vnc", "vncviewer", "exec sleep 30");
    // No security type is set here, unlike in the test before, and the saved name then goes to the
    // viewer together with the password.
    runTask(service->launchNativeRemoteDesktop(
        sealedHost({{"protocol", "vnc"}, {"hostname", "mac"}}, {{"username", "anna"}, {"password", "pw"}}), {}));
    const QString environment = recorded("environ");
    // The line end belongs to the check: it rules out a longer value that merely begins with the
    // name.
    EXPECT_TRUE(environment.contains("VNC_USERNAME=anna\n"));
    EXPECT_TRUE(environment.contains("VNC_PASSWORD=pw\n"));
    EXPECT_FALSE(recorded("argv").contains("-PasswordFile"));
}

TEST_F(CompanionTest, LaunchFailuresCarryTheirMessages)
{
    // The script drains standard input before it reaches these lines, so the failure comes after
    // the credentials were handed over.
    installViewer("rdp", "sdl-freerdp", "echo 'connecting' >&2; echo 'ERRCONNECT_LOGON_FAILURE' >&2; exit 147");
    const QJsonObject full{{"username", "u"}, {"password", "p"}};
    EXPECT_EQ(launchFailure(sealedHost({{"hostname", "win"}}, full)), "connecting\nERRCONNECT_LOGON_FAILURE")
        << "an early exit shows the viewer's last lines";
    EXPECT_EQ(launchFailure(sealedHost({{"hostname", "win"}}, {{"username", "u"}})),
              "Remote desktop credentials are missing username or password.");
    // A host record without sealed data gives a different message from one whose opened
    // credentials are incomplete.
    EXPECT_EQ(launchFailure(RemoteDesktopHost::fromJson({{"id", 1}, {"hostname", "win"}})),
              "Remote desktop credentials are not available.");
    // A name that begins with a hyphen could be read as an option by the viewer.
    EXPECT_EQ(launchFailure(sealedHost({{"hostname", "-x"}}, full)), "The remote desktop host name is not valid.");
    // The FreeRDP test above shows one argument on each line of standard input, so a line break in
    // the password would turn /cert:ignore into an argument of its own.
    EXPECT_EQ(launchFailure(sealedHost({{"hostname", "win"}}, {{"username", "u"}, {"password", "p\n/cert:ignore"}})),
              "Remote desktop credentials must not contain line breaks.");
    // Only the RDP script is installed in this test, so the VNC viewer is missing here.
    EXPECT_EQ(launchFailure(sealedHost({{"protocol", "vnc"}, {"hostname", "mac"}}, full)),
              "vncviewer was not found in Tarvex app resources.");
    // Asking about a missing viewer returns an answer with a link and advice, while launching it
    // throws.
    const RemoteDesktopClientAvailability missing =
        runTask(service->checkNativeClient(RemoteDesktopHost::fromJson({{"id", 1}, {"protocol", "vnc"}})));
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.installUri, QUrl("https://example.org/vnc"));
    EXPECT_EQ(missing.message, "TigerVNC Viewer was not found on this device. Install TigerVNC Viewer with your system "
                               "package manager, then choose Check Again.");
    // Sealed first, because the vault is locked in the next line; the failure must then come from
    // the launch itself.
    const RemoteDesktopHost sealed = sealedHost({{"hostname", "win"}}, full);
    f.lockVault();
    EXPECT_EQ(launchFailure(sealed), "Unlock your vault before connecting to remote desktop.");
}

TEST_F(CompanionTest, AViewerThatIgnoresSigtermIsKilledAfterThreeSeconds)
{
    // The viewer says when it ignores SIGTERM: a terminate sent before the shell read its
    // trap would end it at once.
    const QString ignoring = root.filePath(QStringLiteral("ignoring-term"));
    // The trap is set before the marker file is made, so once the file exists SIGTERM no longer
    // ends the shell. The short sleeps in a loop keep it alive until it is killed.
    installViewer("rdp", "sdl-freerdp", "trap '' TERM; touch '" + ignoring + "'; while :; do sleep 0.1; done");
    runTask(service->launchNativeRemoteDesktop(sealedHost({{"hostname", "win"}}, {{"username", "u"}, {"password", "p"}}),
                                               {}));
    ASSERT_EQ(service->runningViewers().size(), 1);
    // Timing starts only after this; otherwise the viewer might end at the first signal and the
    // wait would be too short.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(ignoring); }));
    QElapsedTimer clock;
    clock.start();
    runTask(service->terminateAllClients());
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 3000 * 95 / 100 - 50);
    EXPECT_TRUE(service->runningViewers().isEmpty());
    clock.restart();
    runTask(service->terminateAllClients());
    // Far below the grace, so a loaded machine's scheduling does not count.
    EXPECT_LT(clock.elapsed(), 1000) << "nothing running: done at once, without the grace";
}

TEST_F(CompanionTest, TheConnectDialogOffersInstallingWhatIsMissingAndConnectsWhatIsThere)
{
    const RemoteDesktopHost host = sealedHost({{"label", "Win"}, {"hostname", "win"}}, {{"username", "u"}, {"password", "p"}});
    auto *dialog = new RemoteDesktopClientDialog({*service, f.container->urlLauncher(), f.container->settingsProvider()}, host);
    // The dialog deletes itself when it closes, so the pointer must not be used after it has been
    // accepted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // Check Again appears once the first search has ended without a viewer, so it marks the point
    // from which the texts can be compared.
    ASSERT_TRUE(waitUntil([&] { return dialog->checkAgainButton()->isVisibleTo(dialog); }));
    EXPECT_EQ(dialog->availabilityText()->text(), "FreeRDP was not found on this device. Install FreeRDP with your system "
                                                   "package manager, then choose Check Again.");
    EXPECT_TRUE(dialog->installButton()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->installButton()->text(), "Install FreeRDP");
    EXPECT_FALSE(dialog->connectButton()->isEnabled());
    // Installed while the dialog is open, as a user would do before choosing Check Again.
    installViewer("rdp", "sdl-freerdp", "exec sleep 30");
    dialog->checkAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->connectButton()->isEnabled(); }));
    EXPECT_FALSE(dialog->checkAgainButton()->isVisibleTo(dialog));
    EXPECT_TRUE(dialog->connectButton()->isDefault());
    EXPECT_EQ(dialog->focusWidget(), dialog->connectButton()) << "not the title's close button";
    QPointer<RemoteDesktopClientDialog> alive = dialog;
    bool accepted = false;
    QObject::connect(dialog, &QDialog::accepted, [&] { accepted = true; });
    // The key goes to whatever has the focus, so this shows that pressing Return is enough to
    // connect.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return accepted; }));
    // The viewer outlives the dialog that started it; the fixture ends it afterwards.
    EXPECT_EQ(service->runningViewers().size(), 1);
}

// In German: what is missing, what is there, and a viewer that fails at once, whose last
// error lines come in a toast while the dialog stays open to try again.
TEST_F(CompanionTest, TheConnectDialogShowsAnEarlyExitInAToastInTheUsersLanguage)
{
    // Set before the dialog is built, so its first texts are already German.
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    const RemoteDesktopHost host = sealedHost({{"label", "Win"}, {"hostname", "win"}}, {{"username", "u"}, {"password", "p"}});
    auto *dialog = new RemoteDesktopClientDialog({*service, f.container->urlLauncher(), f.container->settingsProvider()}, host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return dialog->checkAgainButton()->isVisibleTo(dialog); }));
    EXPECT_EQ(dialog->availabilityText()->text(), "FreeRDP wurde auf diesem Gerät nicht gefunden. Installieren Sie FreeRDP "
                                                   "mit der Paketverwaltung Ihres Systems und wählen Sie dann „Erneut prüfen“.");
    // Four lines are written to standard error, and the expected message holds the last three:
    // "starting" is dropped.
    installViewer("rdp", "sdl-freerdp",
                  "echo 'starting' >&2; echo 'connecting' >&2; echo 'transport failed' >&2; "
                  "echo 'ERRCONNECT_LOGON_FAILURE' >&2; exit 147");
    dialog->checkAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->connectButton()->isEnabled(); }));
    EXPECT_EQ(dialog->availabilityText()->text(), "FreeRDP ist installiert und bereit zum Verbinden.");
    bool accepted = false;
    QObject::connect(dialog, &QDialog::accepted, [&] { accepted = true; });
    // Clears older toasts, so that the wait below can only be met by the one from this attempt.
    clearToasts();
    dialog->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    const QString expected = "Der Viewer wurde mit Code 147 beendet. (connecting\ntransport failed\nERRCONNECT_LOGON_FAILURE)";
    EXPECT_EQ(toastTexts().last(), expected);
    // The dialog keeps the same text, so the reason can still be read after the toast has gone.
    EXPECT_EQ(dialog->findChild<QLabel *>("clientError")->text(), expected);
    // Connect has to be enabled again after the failure, and the dialog must not have been
    // accepted in the meantime.
    ASSERT_TRUE(waitUntil([&] { return dialog->connectButton()->isEnabled(); })) << "Connect can be tried again";
    EXPECT_FALSE(accepted);
    clearToasts();
    dialog->close();
}

// The stale folder and the live password file both exist before the clean-up runs, so one call
// shows what it removes and what it must leave alone.
TEST(VncPasswordFileTest, LeftoversOfEarlierRunsAreRemoved)
{
    const QString stale = QDir::tempPath() + "/" + vnc_password_file::kPrefix + "999999999-stale1";
    // Held in a local variable so that the file stays in place until the last check.
    const VncPasswordFile live("pw");
    QDir().mkpath(stale);
    vnc_password_file::removeLeftovers();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live.path())) << "a running app's file stays";
}

} // namespace
