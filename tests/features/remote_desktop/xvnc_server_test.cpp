#include "features/remote_desktop/vnc_handshake_check.h"
#include "test_loop.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// TigerVNC's own server on 127.0.0.1 with a password file made by vncpasswd -f, or
// with no authentication.
struct Xvnc {
    QTemporaryDir folder;
    QProcess process;
    int port = 0;

    Xvnc(const QString &securityTypes, const QByteArray &password)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        int display = 40;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
               || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            ++display;
        QStringList arguments{QStringLiteral(":%1").arg(display), "-rfbport", QString::number(port), "-localhost",
                              "-nolisten", "tcp", "-SecurityTypes", securityTypes, "-geometry", "640x480"};
        if (!password.isEmpty()) {
            QProcess vncpasswd;
            vncpasswd.start("vncpasswd", {"-f"});
            vncpasswd.write(password + "\n");
            vncpasswd.closeWriteChannel();
            vncpasswd.waitForFinished();
            QFile file(folder.path() + "/passwd");
            file.open(QIODevice::WriteOnly);
            file.write(vncpasswd.readAllStandardOutput());
            file.close();
            arguments << "-rfbauth" << file.fileName();
        }
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("Xvnc", arguments);
        waitUntil([&] {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", quint16(port));
            return socket.waitForConnected(200);
        }, 20000);
    }
    ~Xvnc()
    {
        process.terminate();
        process.waitForFinished(5000);
    }

    RemoteDesktopTestCheck check(const QString &password, const QString &security)
    {
        return runTask(vnc_handshake_check::run("127.0.0.1", port, password, security, "", 5000));
    }
};

TEST(XvncServerTest, VncAuthenticationAgainstTigerVncsServer)
{
    if (!QFileInfo::exists("/usr/bin/Xvnc"))
        FAIL() << "Xvnc is not installed (tigervnc-standalone-server, scripts/install-deps.sh)";
    Xvnc server("VncAuth", "right123");
    const RemoteDesktopTestCheck right = server.check("right123", "vnc-auth");
    EXPECT_TRUE(right.ok) << right.message.toStdString();
    EXPECT_TRUE(server.check("right1239", "auto").ok) << "only the first 8 characters count";
    const RemoteDesktopTestCheck wrong = server.check("wrong123", "vnc-auth");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(wrong.message.startsWith(
        QStringLiteral("Check the username, password, Screen Sharing access, and TCP port %1. ").arg(server.port)));
    EXPECT_FALSE(server.check("right123", "none").ok) << "None is not offered";

    Xvnc open("None", {});
    const RemoteDesktopTestCheck none = open.check("", "auto");
    EXPECT_TRUE(none.ok) << none.message.toStdString();
    EXPECT_TRUE(none.message.startsWith("VNC 003.008 authenticated successfully on 127.0.0.1:"));
}

} // namespace
