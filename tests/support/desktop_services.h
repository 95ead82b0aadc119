#pragma once

#include "test_loop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <sys/stat.h>

// Stand-ins on the private test host for what a service manager does on a real one, for the
// remote desktop tests: "systemctl is-active xrdp" answered from the running xrdp, xrdp
// itself, and the per-user VNC service. Stop the processes with terminate(): Xvnc removes its
// lock file in /tmp, which is the machine's.
namespace desktop_services {

constexpr int kVncPort = 5901;
constexpr int kRdpPort = 3389;

inline void installSystemctl()
{
    QFile stub(QStringLiteral("/usr/local/bin/systemctl"));
    if (!stub.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    stub.write("#!/bin/sh\n# is-active xrdp, answered from the host's processes.\n"
               "case \"$*\" in\n  'is-active --quiet xrdp'|'is-active xrdp')\n"
               "    pgrep -x xrdp >/dev/null && exit 0\n"
               "    exit 3 ;;\nesac\necho \"systemctl: no service manager in the test host: $*\" >&2\nexit 1\n");
    stub.close();
    ::chmod("/usr/local/bin/systemctl", 0755);
}

// xrdp in the foreground; whether its port answered.
inline bool startXrdp(QProcess &xrdp)
{
    QDir().mkpath(QStringLiteral("/run/xrdp"));
    xrdp.start(QStringLiteral("/usr/sbin/xrdp"), {QStringLiteral("--nodaemon")});
    return waitUntil([] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), kRdpPort);
        return probe.waitForConnected(200);
    });
}

// Xvnc as the account on its password file once that file appears; it picks a free display
// (/tmp and its X lock files are the machine's).
inline void serveVncFor(QProcess &xvnc, const QString &name)
{
    const QString file = "/home/" + name + "/.vnc/passwd";
    xvnc.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), "while [ ! -s " + file + " ]; do sleep 0.05; done; exec runuser -u " + name
                                          + " -- Xvnc -displayfd 1 -rfbport " + QString::number(kVncPort)
                                          + " -localhost -SecurityTypes VncAuth -rfbauth " + file + " -nolisten tcp"});
}

} // namespace desktop_services
