/*
 * Turns a host's settings and sign-in into option lists for FreeRDP 3, FreeRDP 2 and vncviewer.
 * The two FreeRDP builders share the endpoint, display and session options and differ in how the
 * password, microphone and certificate are passed. Permissions are read through granted(). The
 * builders do not check their input, so checkSafe() has to run before them.
 */
#include "features/remote_desktop/viewer_arguments.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QRegularExpression>

namespace {

// Only a JSON true grants: a missing key, null, 1 or the string "true" all count as refused.
bool granted(const RemoteDesktopHost &host, const char *permission)
{
    return host.permissions.value(QLatin1String(permission)) == QJsonValue(true);
}

// The port is left out when it is RDP's default or not set: "pc1" with port 3390 gives
// "/v:pc1:3390", with 3389 or 0 just "/v:pc1".
QString rdpEndpoint(const RemoteDesktopHost &host)
{
    QString endpoint = QStringLiteral("/v:") + host.hostname;
    if (host.port != 3389 && host.port >= 1)
        endpoint += QLatin1Char(':') + QString::number(host.port);
    return endpoint;
}

bool breaksLine(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// The options both FreeRDP paths share after the display arguments.
QStringList sessionOptions(const RemoteDesktopHost &host)
{
    // Clipboard and sound get an option whether granted or not, so a refusal does not depend on
    // the viewer's defaults.
    return {QStringLiteral("/gfx"), QStringLiteral("/network:auto"), QStringLiteral("/log-level:ERROR"),
            granted(host, "allow_clipboard") ? QStringLiteral("+clipboard") : QStringLiteral("-clipboard"),
            granted(host, "allow_audio") ? QStringLiteral("/sound") : QStringLiteral("/audio-mode:2")};
}

} // namespace

void viewer_arguments::checkSafe(const RemoteDesktopHost &host, const ViewerCredentials &credentials)
{
    // With one option per line, the password "a\n/sound" would arrive as two options, "/p:a" and
    // "/sound".
    if (breaksLine(credentials.username) || breaksLine(credentials.password) || breaksLine(credentials.domain))
        throw StateError(FailureKind::RdCredentialsLineBreaks, QStringLiteral("Remote desktop credentials must not contain line breaks."));
    const QString hostname = host.hostname;
    // vncviewer gets the host name bare, without a switch in front, so a leading "-" would make it
    // read as an option.
    if (hostname.isEmpty() || breaksLine(hostname) || hostname.startsWith(QLatin1Char('-'))
        || hostname.contains(QRegularExpression(QStringLiteral("\\s"))))
        throw StateError(FailureKind::RdHostNameInvalid, QStringLiteral("The remote desktop host name is not valid."));
}

QStringList viewer_arguments::freeRdpDisplayArguments(const RemoteDesktopHost &host)
{
    QStringList arguments{QStringLiteral("/size:1920x1080"), QStringLiteral("+dynamic-resolution")};
    if (granted(host, "allow_multiple_monitors"))
        arguments.append(QStringLiteral("/multimon"));
    return arguments;
}

// The password is one of these entries, so the list belongs on standard input; as process
// arguments it could be read by other users of the machine.
QStringList viewer_arguments::freeRdpArguments(const RemoteDesktopHost &host, const ViewerCredentials &credentials)
{
    QStringList arguments{rdpEndpoint(host), QStringLiteral("/u:") + credentials.username,
                          QStringLiteral("/p:") + credentials.password};
    arguments += freeRdpDisplayArguments(host);
    arguments += sessionOptions(host);
    arguments.append(granted(host, "allow_microphone") ? QStringLiteral("/microphone") : QStringLiteral("-microphone"));
    if (granted(host, "allow_printer_redirection"))
        arguments.append(QStringLiteral("/printer"));
    if (!credentials.domain.isEmpty())
        arguments.append(QStringLiteral("/d:") + credentials.domain);
    if (host.ignoreCertificate)
        arguments.append(QStringLiteral("/cert:ignore"));
    return arguments;
}

// host.ignoreCertificate is not consulted here: the caller's certificate argument alone sets the
// trust, and it is appended as it comes, even if empty.
QStringList viewer_arguments::freeRdpVersion2Arguments(const RemoteDesktopHost &host,
                                                       const ViewerCredentials &credentials, const QString &certificate)
{
    QStringList arguments{rdpEndpoint(host), QStringLiteral("/u:") + credentials.username,
                          QStringLiteral("/from-stdin:force")};
    arguments += freeRdpDisplayArguments(host);
    arguments += sessionOptions(host);
    if (granted(host, "allow_microphone"))
        arguments.append(QStringLiteral("/microphone"));
    if (granted(host, "allow_printer_redirection"))
        arguments.append(QStringLiteral("/printer"));
    if (!credentials.domain.isEmpty())
        arguments.append(QStringLiteral("/d:") + credentials.domain);
    arguments.append(certificate);
    return arguments;
}

// Case and outer blanks do not matter, so " None " gives "-SecurityTypes=None". An absent or
// different value gives an empty list, which leaves the choice to the viewer.
QStringList viewer_arguments::vncSecurityArguments(const RemoteDesktopHost &host)
{
    const QString security = host.security.value_or(QString()).trimmed().toLower();
    if (security == QLatin1String("vnc-auth"))
        return {QStringLiteral("-SecurityTypes=VncAuth")};
    if (security == QLatin1String("none"))
        return {QStringLiteral("-SecurityTypes=None")};
    return {};
}

QStringList viewer_arguments::vncViewerArguments(const RemoteDesktopHost &host)
{
    QStringList arguments{granted(host, "shared_session") ? QStringLiteral("-Shared") : QStringLiteral("-Shared=0")};
    if (granted(host, "view_only"))
        arguments.append(QStringLiteral("-ViewOnly"));
    // The clipboard has a switch for each direction, and a refusal has to turn off both.
    if (!granted(host, "allow_clipboard"))
        arguments << QStringLiteral("-AcceptClipboard=0") << QStringLiteral("-SendClipboard=0");
    arguments << QStringLiteral("-RemoteResize=0") << QStringLiteral("-AutoSelect=1")
              << QStringLiteral("-PointerEventInterval=8") << QStringLiteral("-FullScreen=0")
              << QStringLiteral("-Maximize=0") << QStringLiteral("-DesktopSize=1280x800")
              << QStringLiteral("-geometry=1280x800");
    arguments += vncSecurityArguments(host);
    // Two colons mark a real port, as in "pc1::5901"; after a single colon vncviewer takes a small
    // number as a display. A port below 1 leaves the bare name, and with it the viewer's default.
    arguments.append(host.port < 1 ? host.hostname : host.hostname + QStringLiteral("::") + QString::number(host.port));
    return arguments;
}
