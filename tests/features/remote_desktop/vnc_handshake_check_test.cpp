/*
 * Runs the VNC handshake check against a scripted server on the loopback address and compares both
 * sides of the talk. A test sets the server's banner, offered security types and failure mode
 * first, then runs the check to its end, and only then reads what the server recorded. Failures
 * share one opening sentence with the port in it, followed by the specific cause, so the tests
 * build the expected text from the same two parts.
 */
#include "fake_rfb_server.h"
#include "features/remote_desktop/vnc_handshake_check.h"
#include "test_loop.h"

#include <gtest/gtest.h>

namespace {

// The silent server makes the check wait this long, so the value is short enough for a test run
// yet leaves room for the handshakes that must succeed.
constexpr int kCheckTimeoutMs = 1500;

// Blocks until the check has finished, so the server's recorded fields can be read right after the
// call.
RemoteDesktopTestCheck check(FakeRfbServer &server, const QString &password, const QString &security,
                             const QString &username)
{
    return runTask(vnc_handshake_check::run(QStringLiteral("127.0.0.1"), server.port(), password, security, username,
                                            kCheckTimeoutMs));
}

// The sentence ends in a blank because the cause is appended directly to it.
QString failureSentence(int port)
{
    return QStringLiteral("Check the username, password, Screen Sharing access, and TCP port %1. ").arg(port);
}

TEST(VncHandshakeCheckTest, AppleDhSendsTheCredentialsBlockTheServerCanOpen)
{
    // Both ends of the accepted key length are tried; the failure table below refuses 127 and 1025
    // bytes.
    for (const int keyLength : {128, 1024}) {
        FakeRfbServer server;
        server.dhKeyLength = keyLength;
        // The two bytes offer types 2 and 30. Type 2 would work with a password alone, so choosing
        // 30 shows that the user name made the difference.
        server.types = QByteArray("\x02\x1e", 2);
        server.expectedUser = QStringLiteral("märta");
        server.expectedPassword = QStringLiteral("s3cret pass");
        // The blanks around the user name must be gone when the server opens the block, while the
        // one inside the password has to survive. The "ä" takes more than one byte in UTF-8, so
        // the name must not be cut by its character count.
        const RemoteDesktopTestCheck result = check(server, server.expectedPassword, "auto", "  märta ");
        EXPECT_TRUE(result.ok) << keyLength << ": " << result.message.toStdString();
        EXPECT_EQ(server.chosenType, 30) << "a user name prefers Apple's type";
        EXPECT_EQ(server.receivedUser, "märta");
        EXPECT_EQ(server.clientVersion, "RFB 003.008\n");
        EXPECT_EQ(result.message,
                  QStringLiteral("VNC 003.008 authenticated successfully on 127.0.0.1:%1.").arg(server.port()));
    }
    FakeRfbServer wrong;
    wrong.expectedUser = "u";
    wrong.expectedPassword = "right";
    const RemoteDesktopTestCheck refused = check(wrong, "wrong", "auto", "u");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, failureSentence(wrong.port()) + "The VNC server rejected these credentials.");
}

TEST(VncHandshakeCheckTest, FailuresOfTheOpeningEndTheCheckWithTheirSentence)
{
    struct Case {
        const char *name;
        std::function<void(FakeRfbServer &)> script;
        QString password;
        QString security;
        QString username;
        QString expected; // after the failure sentence; empty: the check passes
    };
    const QString invalid = "The VNC server sent an invalid reply.";
    const QString refused = "The VNC server refused the connection.";
    // Each script changes a fresh server before the check connects. The rows follow the handshake:
    // banner, offered types, choice of a type, limits on keys and names, and finally the server's
    // verdict.
    const QList<Case> cases{
        {"an SSH server", [](FakeRfbServer &s) { s.banner = "SSH-2.0-Open"; }, "p", "auto", "",
         "The endpoint did not return a VNC banner."},
        {"closed after 5 bytes", [](FakeRfbServer &s) { s.mode = FakeRfbServer::Mode::CloseAfterBytes; }, "p", "auto",
         "", "The service closed the connection early."},
        {"silent", [](FakeRfbServer &s) { s.mode = FakeRfbServer::Mode::Silent; }, "p", "auto", "",
         "The connection timed out."},
        {"no types with a reason",
         [](FakeRfbServer &s) {
             // With no types on offer the server sends a reason instead. Its length is set apart
             // from its text, so the two must agree: "Too many clients" is 16 bytes.
             s.types.clear();
             s.zeroTypesReason = "Too many clients";
             s.zeroTypesReasonLength = 16;
         },
         "p", "auto", "", refused + " (Too many clients)"},
        {"no types, empty reason", [](FakeRfbServer &s) { s.types.clear(); }, "p", "auto", "", refused},
        {"a 4096-byte reason is read",
         [](FakeRfbServer &s) {
             // This is the longest reason that is still read and quoted in full.
             s.types.clear();
             s.zeroTypesReason = QByteArray(4096, 'r');
             s.zeroTypesReasonLength = 4096;
         },
         "p", "auto", "", refused + " (" + QString(4096, 'r') + ")"},
        {"a 4097-byte reason is refused",
         [](FakeRfbServer &s) {
             // One byte over the limit makes the whole reply invalid, so none of the server's text
             // reaches the message.
             s.types.clear();
             s.zeroTypesReason = QByteArray(4097, 'r');
             s.zeroTypesReasonLength = 4097;
         },
         "p", "auto", "", invalid},
        {"none against VNC Authentication only", [](FakeRfbServer &s) { s.types = QByteArray(1, 2); }, "p", "none", "",
         "The server does not offer the selected VNC authentication method."},
        {"a password is needed", [](FakeRfbServer &s) { s.types = QByteArray(1, 2); }, "", "auto", "",
         "Enter the VNC password before testing authentication."},
        {"DH key of 127 bytes", [](FakeRfbServer &s) { s.dhKeyLength = 127; }, "p", "auto", "u", invalid},
        {"DH key of 1025 bytes", [](FakeRfbServer &s) { s.dhKeyLength = 1025; }, "p", "auto", "u", invalid},
        {"a user name of 64 bytes", [](FakeRfbServer &) {}, "p", "auto", QString(64, 'u'),
         "VNC usernames and passwords must be shorter than 64 bytes."},
        {"a VNC Authentication refusal with a reason",
         [](FakeRfbServer &s) {
             // This is one byte of value 2, a count followed by a fill value, so VNC
             // Authentication is the only type offered.
             s.types = QByteArray(1, 2);
             s.plainResult = 1;
         },
         // The server's words follow the sentence as they came.
         "p", "vnc-auth", "", "The VNC server rejected these credentials. (denied)"},
    };
    for (const Case &c : cases) {
        FakeRfbServer server;
        c.script(server);
        const RemoteDesktopTestCheck result = check(server, c.password, c.security, c.username);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.name, "VNC service");
        EXPECT_EQ(result.message, failureSentence(server.port()) + c.expected) << c.name;
    }
}

TEST(VncHandshakeCheckTest, TheTypeFollowsSecurityAndUserNameAndOldServersGetTheNewVersion)
{
    struct Case {
        QByteArray banner;
        QByteArray offered;
        QString security;
        QString username;
        QString password;
        int chosen;
    };
    // Without a user name, "auto" passes over type 30 and takes 2, even when 30 is offered first.
    // An explicit method beats the user name: " VNC-AUTH " still gives 2 and "none" gives 1. Type
    // 1 needs no password, so the rows that choose it leave it empty.
    const QList<Case> cases{
        {"RFB 003.003\n", QByteArray("\x01", 1), "auto", "", "", 1},
        {"RFB 003.007\n", QByteArray("\x01\x02", 2), "auto", "", "p", 2},
        {"RFB 003.008\n", QByteArray("\x1e\x02", 2), "auto", "", "p", 2},
        {"RFB 003.008\n", QByteArray("\x1e\x02", 2), " VNC-AUTH ", "u", "p", 2},
        {"RFB 003.008\n", QByteArray("\x01\x02", 2), "none", "u", "", 1},
    };
    for (const Case &c : cases) {
        FakeRfbServer server;
        server.banner = c.banner;
        server.types = c.offered;
        const RemoteDesktopTestCheck result = check(server, c.password, c.security, c.username);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        EXPECT_EQ(server.chosenType, c.chosen) << c.banner.constData() << c.security.toStdString();
        // The client answers with 003.008 even when the server announced 003.003 or 003.007.
        EXPECT_EQ(server.clientVersion, "RFB 003.008\n");
        // Seven characters from position 4 cut "003.003" out of "RFB 003.003\n", so the message
        // names the server's version and not the one the client sent.
        EXPECT_TRUE(result.message.startsWith("VNC " + QString::fromLatin1(c.banner.mid(4, 7)) + " authenticated"));
    }
}

TEST(VncHandshakeCheckTest, ARefusedConnectionNamesTheEndpointWithTheSocketsOwnWords)
{
    // Listening for a moment gets a free port from the system, and closing it leaves a port where
    // nothing answers. The number must be read before close(), since a server that is not
    // listening reports port 0.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const int port = closed.serverPort();
    closed.close();
    const RemoteDesktopTestCheck result =
        runTask(vnc_handshake_check::run("127.0.0.1", port, "p", "auto", "", kCheckTimeoutMs));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              failureSentence(port) + QStringLiteral("Could not connect to 127.0.0.1:%1. (Connection refused)").arg(port));
}

} // namespace
