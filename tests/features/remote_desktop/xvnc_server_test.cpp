/*
 * Checks the VNC handshake against real Xvnc servers reached over loopback, one demanding VNC
 * authentication and one offering none. Each server object hands its port to the check, and
 * runTask drives the coroutine to its end, so the expectations read a finished result.
 */
#include "features/remote_desktop/vnc_handshake_check.h"
#include "real_servers.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

RemoteDesktopTestCheck xvncCheck(const Xvnc &server, const QString &password, const QString &security)
{
    return runTask(vnc_handshake_check::run("127.0.0.1", server.port, password, security, "", 5000));
}

TEST(XvncServerTest, VncAuthenticationAgainstTigerVncsServer)
{
    if (!QFileInfo::exists("/usr/bin/Xvnc"))
        FAIL() << "Xvnc is not installed (tigervnc-standalone-server, scripts/install-deps.sh)";
    Xvnc server("VncAuth", "right123");
    const RemoteDesktopTestCheck right = xvncCheck(server, "right123", "vnc-auth");
    EXPECT_TRUE(right.ok) << right.message.toStdString();
    // The nine characters of right1239 are cut to right123, the server's password; auto leaves the
    // choice of security type to the check.
    EXPECT_TRUE(xvncCheck(server, "right1239", "auto").ok) << "only the first 8 characters count";
    const RemoteDesktopTestCheck wrong = xvncCheck(server, "wrong123", "vnc-auth");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.message.startsWith(
        QStringLiteral("Check the username, password, Screen Sharing access, and TCP port %1. ").arg(server.port)));
    EXPECT_FALSE(xvncCheck(server, "right123", "none").ok) << "None is not offered";

    Xvnc open("None", {});
    const RemoteDesktopTestCheck none = xvncCheck(open, "", "auto");
    EXPECT_TRUE(none.ok) << none.message.toStdString();
    EXPECT_TRUE(none.message.startsWith("VNC 003.008 authenticated successfully on 127.0.0.1:"));
}

} // namespace
