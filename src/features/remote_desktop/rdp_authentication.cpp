/*
 * Checks a user name and password against an RDP server by running FreeRDP in authentication-only
 * mode. authenticate validates the input, picks a program, feeds it through standard input and
 * turns its exit into an outcome or a StateError. A FreeRDP 3 program gets its whole argument list
 * that way, password included. When there is none, xfreerdp 2 gets an argv without the password,
 * after a probe of the server and a certificate decision against the pins. No state is kept here
 * between runs; only the pins can change.
 */
#include "features/remote_desktop/rdp_authentication.h"

#include "core/errors.h"
#include "features/remote_desktop/rdp_certificate_probe.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "core/failure_kind.h"
#include "l10n/localization_scope.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <qcoro/qcoroprocess.h>

namespace {

// The default port is left out: host "pc" gives "/v:pc" on 3389 and "/v:pc:3390" on 3390.
QString authEndpoint(const RdpAuthenticationRequest &request)
{
    QString endpoint = QStringLiteral("/v:") + request.host;
    if (request.port != 3389)
        endpoint += QLatin1Char(':') + QString::number(request.port);
    return endpoint;
}

// An empty list leaves the choice of security to FreeRDP's negotiation. authenticate also reads
// the emptiness as "nothing was chosen", so a new value that yields no argument would change its
// NLA decision too.
QStringList securityLine(const RdpAuthenticationRequest &request)
{
    const QString security = request.security.trimmed().toLower();
    if (security.isEmpty() || security == QLatin1String("negotiate"))
        return {};
    return {QStringLiteral("/sec:") + security};
}

// Standard input carries one argument per line for FreeRDP 3, so a break inside a password or name
// would start another argument. NUL counts as a break as well.
bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

} // namespace

// The order is one argument per line, later joined with line feeds. Domain, certificate and
// security lines appear only when they are set; a missing "/sec:" means negotiation.
QStringList rdp_authentication::argumentLines(const RdpAuthenticationRequest &request)
{
    QStringList lines{QStringLiteral("+auth-only"), authEndpoint(request), QStringLiteral("/u:") + request.username,
                      QStringLiteral("/p:") + request.password};
    if (!request.domain.isEmpty())
        lines.append(QStringLiteral("/d:") + request.domain);
    if (request.ignoreCertificate)
        lines.append(QStringLiteral("/cert:ignore"));
    lines += securityLine(request);
    lines.append(QStringLiteral("/log-level:ERROR"));
    return lines;
}

// The password stays out of this list because other processes on the machine can read an argv.
// "/from-stdin:force" makes the program take it from standard input, where authenticate writes it
// as a single line.
QStringList rdp_authentication::version2Arguments(const RdpAuthenticationRequest &request, const QString &certificate)
{
    QStringList arguments{QStringLiteral("+auth-only"), authEndpoint(request), QStringLiteral("/u:") + request.username,
                          QStringLiteral("/from-stdin:force")};
    if (!request.domain.isEmpty())
        arguments.append(QStringLiteral("/d:") + request.domain);
    arguments.append(certificate);
    arguments += securityLine(request);
    arguments.append(QStringLiteral("/log-level:ERROR"));
    return arguments;
}

bool rdp_authentication::resultPassed(int exitCode, const QString &standardOutput, const QString &standardError)
{
    if (exitCode == 0)
        return true;
    // Both phrases must occur, in either stream and in any letter case; one alone does not turn a
    // non-zero exit into a pass.
    const QString text = (standardOutput + QLatin1Char('\n') + standardError).toLower();
    return text.contains(QLatin1String("authentication only")) && text.contains(QLatin1String("errbase_success"));
}

QMap<QString, QString> rdp_authentication::environment(const QString &programPath)
{
    QString path = programPath;
    // Only the copy used for the test below has its separators changed; viewerEnvironment gets the
    // path as it was given.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.contains(QLatin1String("/bin/")))
        return {};
    QMap<QString, QString> variables = viewer_search::viewerEnvironment(programPath);
    // SDL 3 reads the names with the second underscore and SDL 2 the ones without it, so both
    // spellings are set.
    for (const char *name : {"SDL_VIDEO_DRIVER", "SDL_AUDIO_DRIVER", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"})
        variables.insert(QLatin1String(name), QStringLiteral("dummy"));
    return variables;
}

// Order is preference, since authenticate takes the first path that exists: the bundled programs
// for this architecture come before the system's, and only the bundled pair puts sdl-freerdp
// first.
QStringList rdp_authentication::candidates(const ViewerSearchPlaces &places)
{
    const QString folder =
        places.resources + QStringLiteral("/rdp/linux/") + viewer_search::bundleArch(places.abi) + QStringLiteral("/bin/");
    return {folder + QStringLiteral("sdl-freerdp"), folder + QStringLiteral("xfreerdp3"),
            places.root + QStringLiteral("/usr/bin/xfreerdp3"), places.root + QStringLiteral("/usr/bin/sdl-freerdp")};
}

QCoro::Task<RdpAuthenticationOutcome> rdp_authentication::authenticate(RdpAuthenticationRequest request, ViewerSearchPlaces places,
                                               RdpCertificatePins &pins, RdpCertificateAsk ask)
{
    if (hasLineBreak(request.username) || hasLineBreak(request.password) || hasLineBreak(request.domain)
        || hasLineBreak(request.host))
        throw StateError(FailureKind::RdCredentialsLineBreaks, QStringLiteral("Remote desktop credentials must not contain line breaks."));
    // An empty host, one with white space inside or around it, and one that starts with a dash are
    // refused before any program or probe sees the name.
    if (request.host.isEmpty() || request.host.startsWith(QLatin1Char('-'))
        || request.host.contains(QRegularExpression(QStringLiteral("\\s"))))
        throw StateError(FailureKind::RdHostNameInvalid, QStringLiteral("The remote desktop host name is not valid."));
    QString program = viewer_search::firstExisting(candidates(places));
    QStringList arguments;
    QByteArray input;
    // An empty search result selects the FreeRDP 2 path. The FreeRDP 3 path leaves the outcome at
    // its defaults: credentials checked, no certificate text.
    const bool version2 = program.isEmpty();
    RdpAuthenticationOutcome outcome;
    if (!version2) {
        arguments = {QStringLiteral("/args-from:stdin")};
        input = argumentLines(request).join(QLatin1Char('\n')).toUtf8() + '\n';
    } else {
        program = co_await viewer_search::findXfreerdp2(places);
        if (program.isEmpty())
            throw StateError(FailureKind::RdFreeRdpRequired, QStringLiteral("FreeRDP is required to test RDP authentication."));
        // One probe serves the shown fingerprint, the NLA test and the trust decision. Whatever is
        // needed from the result must be read before it is moved into rdpCertificateArgument.
        RdpServerSecurity server = co_await rdp_certificate_probe::probe(request.host, request.port, request.timeoutMs);
        if (!server.fingerprint.isEmpty())
            outcome.certificate = rdp_certificate_probe::grouped(server.fingerprint);
        const bool negotiate = securityLine(request).isEmpty();
        // Without NLA, a negotiated sign-in proves nothing about the password. A server with nla
        // false and security "negotiate" is therefore not checkable, while the same server with
        // security "tls" still goes to FreeRDP.
        const bool checkable = server.nla || !negotiate;
        // This comes before the early return, so a changed or declined certificate fails the test
        // even when the credentials cannot be checked. A server without a certificate fails here
        // too, unless certificates are ignored.
        const QString certificate = co_await rdpCertificateArgument(pins, request.host, request.port,
                                                                    request.ignoreCertificate, std::move(server),
                                                                    std::move(ask));
        // A chosen security is left to FreeRDP, which fails when the server does not offer it.
        if (!checkable) {
            outcome.credentialsChecked = false;
            co_return outcome;
        }
        // xfreerdp 2 opens the X display even to authenticate only.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            throw StateError(FailureKind::RdFreeRdp2NeedsDisplay, QStringLiteral("FreeRDP 2 needs an X display (X11 or XWayland) to test RDP authentication."));
        arguments = version2Arguments(request, certificate);
        input = request.password.toUtf8() + '\n';
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> added = rdp_authentication::environment(program);
    for (auto entry = added.constBegin(); entry != added.constEnd(); ++entry)
        environment.insert(entry.key(), entry.value());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    vnc_crypto::wipe(input);
    // Closing the channel gives the program end of file once the written input has been delivered,
    // so it does not wait for more lines.
    process.closeWriteChannel();
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(request.timeoutMs));
    if (!finished) {
        process.kill();
        // The wait has no limit because the process was just killed; it makes sure the process has
        // ended before the QProcess is destroyed.
        process.waitForFinished(-1);
        throw StateError(FailureKind::RdAuthTimedOut, QStringLiteral("RDP authentication timed out."));
    }
    // A crash that left exit code 0 would otherwise pass as a successful sign-in below.
    if (process.exitStatus() != QProcess::NormalExit && process.exitCode() == 0)
        throw StateError(FailureKind::ProgramDidNotFinish, process.errorString(), {program}, process.errorString());
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // xfreerdp 2 is judged by its exit code alone; the success phrases count only for the programs
    // that read their arguments from standard input.
    if (version2 ? process.exitCode() == 0 : resultPassed(process.exitCode(), out, err))
        co_return outcome;
    if (err.isEmpty())
        throw StateError(FailureKind::RdRdpRejectedCredentials, QStringLiteral("The RDP server rejected these credentials."));
    // The error text was trimmed as a whole, so its last line is not empty and can be shown as the
    // reason.
    const QString said = err.split(QLatin1Char('\n')).last().trimmed();
    throw StateError(FailureKind::RdAuthenticationFailed,
                     QStringLiteral("RDP authentication failed: ") + said, {}, said);
}
