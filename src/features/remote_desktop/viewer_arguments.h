#pragma once

#include "features/remote_desktop/remote_desktop_host.h"

#include <QStringList>

// The opened sign-in of a remote desktop host, as the viewer gets it.
struct ViewerCredentials {
    QString username;
    QString password;
    QString domain;
};

namespace viewer_arguments {
// Refuses (StateError) a user name, password, domain or hostname with a line break or
// NUL (each stdin line is one option), and a hostname with blanks or a leading "-".
void checkSafe(const RemoteDesktopHost &host, const ViewerCredentials &credentials);
// "/size:1920x1080", "+dynamic-resolution", "/multimon" when granted.
QStringList freeRdpDisplayArguments(const RemoteDesktopHost &host);
// The lines a FreeRDP 3 viewer reads from standard input ("/args-from:stdin").
QStringList freeRdpArguments(const RemoteDesktopHost &host, const ViewerCredentials &credentials);
// xfreerdp 2's argv: the same options without the password (read by "/from-stdin:force")
// and the microphone, which version 2 has no switch to turn off; certificate is the
// trust argument decided by our own probe.
QStringList freeRdpVersion2Arguments(const RemoteDesktopHost &host, const ViewerCredentials &credentials,
                                     const QString &certificate);
// "-SecurityTypes=VncAuth" or "-SecurityTypes=None" from the host's security.
QStringList vncSecurityArguments(const RemoteDesktopHost &host);
// vncviewer's options and, last, the server address.
QStringList vncViewerArguments(const RemoteDesktopHost &host);
} // namespace viewer_arguments
