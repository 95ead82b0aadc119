/*
 * Runs the real VNC handshake check, socket connect and certificate probe into failures and
 * compares the German messages. A scripted server on the loopback address plays each faulty VNC
 * peer, so the message comes from the actual exchange.
 */
#include "fake_rfb_server.h"
#include "features/remote_desktop/connection_failure.h"
#include "features/remote_desktop/rdp_certificate_probe.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "l10n/localization_scope.h"
#include "shown_failure.h"
#include "test_loop.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>

// What the user reads when a remote desktop check fails, in German: the sentence of each
// failure, the server's own words after it.
TEST(RemoteDesktopFailureText, FailuresOfTheChecksReadInGerman)
{
    LocalizationScope german;
    german.setLocale(QLocale(QLocale::German));
    struct Case {
        const char *name;
        std::function<void(FakeRfbServer &)> script;
        QString username;
        QString shown;
    };
    // The reason "Too many clients" is 16 bytes long, the length the server announces. A 64-byte
    // user name is the shortest one refused, because the limit asks for fewer than 64.
    const QList<Case> cases{
        {"a refusal with the server's reason",
         [](FakeRfbServer &s) {
             s.types.clear();
             s.zeroTypesReason = "Too many clients";
             s.zeroTypesReasonLength = 16;
         },
         "", "Der VNC-Server hat die Verbindung abgelehnt. (Too many clients)"},
        {"a DH key of 127 bytes", [](FakeRfbServer &s) { s.dhKeyLength = 127; }, "u",
         "Der VNC-Server hat eine ungültige Antwort gesendet."},
        {"a user name of 64 bytes", [](FakeRfbServer &) {}, QString(64, 'u'),
         "VNC-Benutzernamen und -Passwörter müssen kürzer als 64 Byte sein."},
    };
    for (const Case &c : cases) {
        FakeRfbServer server;
        c.script(server);
        const RemoteDesktopTestCheck result =
            runTask(vnc_handshake_check::run(QStringLiteral("127.0.0.1"), server.port(), "p", "auto", c.username, 1500));
        EXPECT_FALSE(result.ok) << c.name;
        // Only the end is compared, so the check may put its own words before the sentence.
        EXPECT_TRUE(result.message.endsWith(c.shown)) << c.name << ": " << result.message.toStdString();
    }

    // Listening and closing again yields a port that was free a moment ago, so the connect is
    // refused quickly instead of running into the 1500 ms timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int port = closed.serverPort();
    closed.close();
    QTcpSocket socket;
    const auto connect = [&] { runTask(connection_failure::connect(socket, QStringLiteral("127.0.0.1"), port, 1500)); };
    // The socket's own words follow, in the language Qt has for them.
    const QString refused = shownFailure(connect);
    // The test stops at the opening bracket, because the words after it come from Qt and may
    // differ by platform.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Keine Verbindung zu 127.0.0.1:%1 möglich. (").arg(port))) << refused.toStdString();
    EXPECT_EQ(shownFailure([] { rdp_certificate_probe::certificateOf({}); }).toStdString(),
              "Dieser RDP-Server bietet nur Standard-RDP-Sicherheit, die kein Zertifikat zum Prüfen hat.");
}
