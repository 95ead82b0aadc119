/*
 * Turns a saved host into a running viewer process, and keeps hold of that process until it ends.
 * A launch opens the sealed sign-in, looks up the program, starts it through startManagedClient()
 * and then waits briefly in watchEarlyExit(), so a quick failure comes back as an exception.
 * _viewers lists the processes that have started and not yet finished; the finished handler
 * shortens it, while terminateAllClients() and the destructor work through it. The "stderrTail"
 * property on each process carries its recent error output from the read handler to the early-exit
 * check.
 */
#include "features/remote_desktop/remote_desktop_companion_service.h"

#include "cloud/sentry_reporter.h"
#include "core/errors.h"
#include "features/remote_desktop/rdp_certificate_trust.h"
#include "features/remote_desktop/vnc_crypto.h"
#include "features/remote_desktop/vnc_password_file.h"
#include "vault/sodium_crypto_provider.h"
#include "vault/sodium_crypto_service.h"
#include "vault/vault_notifier.h"
#include "core/failure_kind.h"
#include "l10n/localization_scope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <array>
#include <unistd.h>

namespace {

const QString kViewerArea = QStringLiteral("remote-desktop");
constexpr int kCertificateProbeMs = 8000;
constexpr qsizetype kStderrKept = 4096;

QString textOr(const QJsonObject &map, const QString &key, const QString &fallback)
{
    // A missing key, a JSON null or a number gives the fallback. An empty string is still a string
    // and is returned as it is, so a sealed empty value wins over the fallback.
    const QJsonValue value = map.value(key);
    return value.isString() ? value.toString() : fallback;
}

// The last lines of what a viewer wrote on standard error.
QString lastLines(const QByteArray &stderrBytes, int count)
{
    // Blank lines are dropped before counting. With count 3, "a\nb\n\nc\nd\n" splits into four
    // lines, mid(1) drops "a", and the result is "b\nc\nd".
    QStringList lines = QString::fromUtf8(stderrBytes).trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace

// The pins and the reporter are kept as references and must outlive the service. The pool job
// captures nothing of the service, so it may run even after the service is gone.
RemoteDesktopCompanionService::RemoteDesktopCompanionService(VaultAccess vault, RdpCertificatePins &pins,
                                                             SentryReporter &reporter, Settings settings, QObject *parent)
    : QObject(parent), _vault(vault), _pins(pins), _reporter(reporter), _settings(std::move(settings))
{
    // On the shared pool: reading the temporary folder need not hold up the first window or
    // the start-up after it.
    QThreadPool::globalInstance()->start([] { vnc_password_file::removeLeftovers(); });
}

RemoteDesktopCompanionService::~RemoteDesktopCompanionService()
{
    // Disconnecting comes first: waitForFinished() can emit finished, and that handler would
    // remove entries from _viewers while this loop walks it. Each viewer can hold up the shutdown
    // for at most about a second. The process objects are children of the service and are deleted
    // with it.
    for (QProcess *viewer : std::as_const(_viewers)) {
        viewer->disconnect(this);
        viewer->kill();
        viewer->waitForFinished(1000);
    }
}

QCoro::Task<std::optional<FreeRdpProgram>> RemoteDesktopCompanionService::findFreeRdp()
{
    // A program that takes its arguments from standard input is preferred; the version 2 search
    // runs only when there is none. An empty path means not found in both searches.
    const QString stdinProgram = viewer_search::firstExisting(viewer_search::freeRdpCandidates(_settings.places));
    if (!stdinProgram.isEmpty())
        co_return FreeRdpProgram{stdinProgram, FreeRdpProgram::Kind::ArgsFromStdin};
    const QString version2 = co_await viewer_search::findXfreerdp2(_settings.places);
    if (version2.isEmpty())
        co_return std::nullopt;
    co_return FreeRdpProgram{version2, FreeRdpProgram::Kind::Version2};
}

// Uses the same searches as the launches, so the answer agrees with what a launch would find at
// that moment. A missing viewer is a normal result with a message and a download page, not an
// exception.
QCoro::Task<RemoteDesktopClientAvailability> RemoteDesktopCompanionService::checkNativeClient(RemoteDesktopHost host)
{
    RemoteDesktopClientAvailability availability;
    const bool rdp = host.isRdp();
    availability.clientName = rdp ? QStringLiteral("FreeRDP") : QStringLiteral("TigerVNC Viewer");
    if (rdp) {
        const std::optional<FreeRdpProgram> found = co_await findFreeRdp();
        availability.available = found.has_value();
    } else {
        availability.available =
            !viewer_search::firstExisting(viewer_search::vncViewerCandidates(_settings.places)).isEmpty();
    }
    if (availability.available) {
        availability.message = l10n().rdClientReady(availability.clientName);
    } else {
        availability.installUri = rdp ? _settings.freeRdpReleases : _settings.tigerVncReleases;
        availability.message = rdp ? l10n().rdFreeRdpNotFoundOnDevice() : l10n().rdTigerVncNotFoundOnDevice();
    }
    co_return availability;
}

// Finishes only after the early-exit watch, so a caller waits up to earlyExitMs beyond the start
// and gets failures as StateError. askTrust plays no part for VNC.
QCoro::Task<> RemoteDesktopCompanionService::launchNativeRemoteDesktop(RemoteDesktopHost host, AskTrust askTrust)
{
    if (host.isVnc())
        co_await launchVnc(std::move(host));
    else
        co_await launchFreeRdp(std::move(host), std::move(askTrust));
}

// The host is taken by reference across a co_await, so it must stay alive until the task ends;
// both callers keep it in their own coroutine frame.
QCoro::Task<ViewerCredentials> RemoteDesktopCompanionService::openCredentials(const RemoteDesktopHost &host)
{
    // The shared pointer keeps the keys alive through the wait for the crypto service, even if the
    // vault state drops them meanwhile.
    const std::shared_ptr<const VaultKeyPair> keyPair = _vault.vault.state().keyPair;
    if (!keyPair)
        throw StateError(FailureKind::RdUnlockVault, QStringLiteral("Unlock your vault before connecting to remote desktop."));
    if (!host.encryptedBlob || !host.nonce || !host.encryptedHostKey)
        throw StateError(FailureKind::RdCredentialsUnavailable, QStringLiteral("Remote desktop credentials are not available."));
    SodiumCryptoService *crypto = co_await _vault.crypto.get();
    const QJsonObject opened =
        crypto->decryptHostCredentials(*host.encryptedBlob, *host.encryptedHostKey, *host.nonce, *keyPair);
    ViewerCredentials credentials;
    // The sealed user name wins over the one stored in plain on the host, which serves only when
    // the sealed data has no such text. Names are trimmed but the password is not, since spaces
    // can belong to it.
    credentials.username = textOr(opened, QStringLiteral("username"), host.username.value_or(QString())).trimmed();
    credentials.password = textOr(opened, QStringLiteral("password"), QString());
    if (host.isRdp())
        credentials.domain = textOr(opened, QStringLiteral("domain"), host.domain.value_or(QString())).trimmed();
    // Checked here, once for both protocols, before an argument or environment entry is built from
    // these values.
    viewer_arguments::checkSafe(host, credentials);
    co_return credentials;
}

QCoro::Task<> RemoteDesktopCompanionService::launchFreeRdp(RemoteDesktopHost host, AskTrust askTrust)
{
    if (!host.isRdp())
        throw StateError(FailureKind::Unexpected,
                         QStringLiteral("Native FreeRDP launch is only available for RDP hosts."));
    ViewerCredentials credentials = co_await openCredentials(host);
    // RDP needs both parts, while launchVnc() accepts either one blank. This is checked before the
    // program search, so incomplete credentials are reported even when no viewer is installed.
    if (credentials.username.isEmpty() || credentials.password.isEmpty())
        throw StateError(FailureKind::RdCredentialsIncomplete, QStringLiteral("Remote desktop credentials are missing username or password."));
    const std::optional<FreeRdpProgram> program = co_await findFreeRdp();
    if (!program)
        throw StateError(FailureKind::RdViewerNotFound, QStringLiteral("sdl-freerdp was not found in Tarvex app resources."),
                         {QStringLiteral("sdl-freerdp")});
    QByteArray input;
    QStringList arguments;
    // The two kinds of program differ in what goes through standard input. Here the command line
    // holds a single switch and the real arguments follow on standard input, one per line, with a
    // newline after the last.
    if (program->kind == FreeRdpProgram::Kind::ArgsFromStdin) {
        arguments = {QStringLiteral("/args-from:stdin")};
        input = viewer_arguments::freeRdpArguments(host, credentials).join(QLatin1Char('\n')).toUtf8() + '\n';
    } else {
        // An unset port must become the real one before the certificate lookup: a stored 0 gives
        // 3389, and 3390 stays 3390.
        const int port = host.port < 1 ? 3389 : host.port;
        const QString certificate = co_await rdpCertificateArgument(_pins, host.hostname, port, host.ignoreCertificate,
                                                                    std::move(askTrust), kCertificateProbeMs);
        // Version 2 gets its arguments on the command line, so only the password goes through
        // standard input, as one line.
        arguments = viewer_arguments::freeRdpVersion2Arguments(host, credentials, certificate);
        input = credentials.password.toUtf8() + '\n';
    }
    credentials.password.fill(QLatin1Char(' '));
    QProcess *viewer = startManagedClient(program->path, arguments, viewer_search::viewerEnvironment(program->path),
                                          QStringLiteral("sdl-freerdp"));
    viewer->write(input);
    vnc_crypto::wipe(input);
    // QProcess closes the channel once the queued bytes are written, and the viewer then sees the
    // end of its input instead of waiting for more.
    viewer->closeWriteChannel();
    co_await watchEarlyExit(viewer);
}

QCoro::Task<> RemoteDesktopCompanionService::launchVnc(RemoteDesktopHost host)
{
    if (!host.isVnc())
        throw StateError(FailureKind::Unexpected, QStringLiteral("Native VNC launch is only available for VNC hosts."));
    ViewerCredentials credentials = co_await openCredentials(host);
    const QString program = viewer_search::firstExisting(viewer_search::vncViewerCandidates(_settings.places));
    if (program.isEmpty())
        throw StateError(FailureKind::RdViewerNotFound, QStringLiteral("vncviewer was not found in Tarvex app resources."),
                         {QStringLiteral("vncviewer")});
    QStringList arguments = viewer_arguments::vncViewerArguments(host);
    QMap<QString, QString> environment = viewer_search::viewerEnvironment(program);
    std::optional<VncPasswordFile> passwordFile;
    // VNC Authentication has no user name: the one a host keeps for SSH provisioning must not
    // move its password into the viewer's environment.
    const bool vncAuthOnly = host.security.value_or(QString()).trimmed().toLower() == QLatin1String("vnc-auth");
    if (!credentials.username.isEmpty() && !vncAuthOnly) {
        // Only the Plain types take a user name; vncviewer reads both from these then.
        environment.insert(QStringLiteral("VNC_USERNAME"), credentials.username);
        if (!credentials.password.isEmpty())
            environment.insert(QStringLiteral("VNC_PASSWORD"), credentials.password);
    } else if (!credentials.password.isEmpty()) {
        passwordFile.emplace(credentials.password);
        // Goes in just before the last argument, which has to stay last: with two arguments the
        // index is 1, giving first, password file, last. The list must not be empty here.
        arguments.insert(arguments.size() - 1, QStringLiteral("-PasswordFile=") + passwordFile->path());
    }
    credentials.password.fill(QLatin1Char(' '));
    QProcess *viewer = startManagedClient(program, arguments, environment, QStringLiteral("TigerVNC"));
    if (passwordFile) {
        // The viewer reads the file some time after it starts, so the file object has to outlive
        // this coroutine. It is tied to the process object, which is deleted a while after the
        // viewer ends. If the start throws, passwordFile still owns it and unwinding destroys it.
        auto *held = new VncPasswordFile(std::move(*passwordFile));
        connect(viewer, &QObject::destroyed, [held] { delete held; });
    }
    co_await watchEarlyExit(viewer);
}

QString RemoteDesktopCompanionService::newToken() const
{
    // Twelve random bytes from the system generator make 16 characters of URL-safe Base64.
    QByteArray bytes(12, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Returns a started process owned by the service, or throws after deleting it. The calling thread
// is blocked for up to five seconds while the process starts.
QProcess *RemoteDesktopCompanionService::startManagedClient(const QString &program, const QStringList &arguments,
                                                            const QMap<QString, QString> &environment,
                                                            const QString &name)
{
    auto *process = new QProcess(this);
    QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    // Laid over the inherited environment: an entry with the same name replaces the inherited
    // value, and the others stay.
    for (auto entry = environment.constBegin(); entry != environment.constEnd(); ++entry)
        processEnvironment.insert(entry.key(), entry.value());
    process->setProcessEnvironment(processEnvironment);
    process->setProgram(_settings.launcher);
    // The launcher's own options come before the bare "--"; after it stand the viewer's path and
    // the viewer's arguments, so the two sets cannot be confused.
    process->setArguments(QStringList{QStringLiteral("--tarvex-client-launcher"),
                                      QStringLiteral("--parent-pid=") + QString::number(QCoreApplication::applicationPid()),
                                      QStringLiteral("--session-id=") + newToken(), QStringLiteral("--"), program}
                          + arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    // A session of its own: Ctrl+C or a hang-up in the app's terminal reaches only the app,
    // whose shutdown ends the viewer as it ends every viewer.
    process->setChildProcessModifier([] { ::setsid(); });
    // The process is its own context here, so the destructor's disconnect(this) leaves this
    // handler in place. Only the end of the output is kept: 4000 bytes held plus 500 new ones are
    // cut to the last 4096.
    connect(process, &QProcess::readyReadStandardError, process, [process] {
        QByteArray kept = process->property("stderrTail").toByteArray() + process->readAllStandardError();
        process->setProperty("stderrTail", kept.right(kStderrKept));
    });
    connect(process, &QProcess::finished, this, [this, process, name](int code) {
        _viewers.removeOne(process);
        if (code != 0)
            _reporter.addBreadcrumb(kViewerArea, name + QStringLiteral(" exited with code ") + QString::number(code));
        // Kept a while: a launch still watching for an early exit reads its code and errors.
        QTimer::singleShot(_settings.earlyExitMs + 1000, process, &QObject::deleteLater);
    });
    process->start();
    if (!process->waitForStarted(5000)) {
        // The text is copied before the delete, because it belongs to the process. The process is
        // not in _viewers yet, so nothing else has to be undone.
        const QString failure = process->errorString();
        delete process;
        throw StateError(FailureKind::ProgramCouldNotRun, failure, {name}, failure);
    }
    _viewers.append(process);
    return process;
}

// A viewer that fails at once (a refused sign-in, a missing display) ends the launch with
// its last error lines instead of a silent breadcrumb.
QCoro::Task<> RemoteDesktopCompanionService::watchEarlyExit(QProcess *process)
{
    // The process can be deleted during a sleep, so it is watched through a QPointer. The loop
    // tests the pointer first: the process is a child of the service, and once it is gone
    // _settings may be gone too.
    QPointer<QProcess> viewer = process;
    QElapsedTimer waited;
    waited.start();
    while (viewer && viewer->state() != QProcess::NotRunning && waited.elapsed() < _settings.earlyExitMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // Still running when the time is up counts as a successful launch, and so does a process that
    // has been deleted meanwhile.
    if (!viewer || viewer->state() != QProcess::NotRunning)
        co_return;
    const int code = viewer->exitCode();
    // A normal exit with code 0 inside the window is no failure either. A crash is one, whatever
    // its code says.
    if (code == 0 && viewer->exitStatus() == QProcess::NormalExit)
        co_return;
    // Adds what the read handler has not collected yet, so the final lines are not lost.
    const QByteArray errors = viewer->property("stderrTail").toByteArray() + viewer->readAllStandardError();
    const QString lines = lastLines(errors, 3);
    // The viewer's last words, when it said any, are the detail.
    throw StateError(FailureKind::RdViewerExited,
                     lines.isEmpty() ? QStringLiteral("The viewer exited with code ") + QString::number(code) + QLatin1Char('.') : lines,
                     {QString::number(code)}, lines);
}

QCoro::Task<> RemoteDesktopCompanionService::terminateAllClients()
{
    // The finished handler changes _viewers and later deletes the processes while this task
    // sleeps, so it works on a copy of guarded pointers. A viewer started after this point is not
    // in the copy.
    const QList<QPointer<QProcess>> snapshot = [this] {
        QList<QPointer<QProcess>> list;
        for (QProcess *viewer : std::as_const(_viewers))
            list.append(viewer);
        return list;
    }();
    if (snapshot.isEmpty())
        co_return;
    for (const QPointer<QProcess> &viewer : snapshot)
        if (viewer && viewer->state() != QProcess::NotRunning)
            viewer->terminate();
    const auto allEnded = [&snapshot] {
        for (const QPointer<QProcess> &viewer : snapshot)
            if (viewer && viewer->state() != QProcess::NotRunning)
                return false;
        return true;
    };
    // SIGTERM first; after 3 s SIGKILL, then 1 s more before giving up.
    const std::array<std::pair<int, bool>, 2> steps{{{3000, true}, {1000, false}}};
    // The first round polls for up to 3000 ms and then kills what is left; the second polls for up
    // to 1000 ms and kills nothing. Sleeping in 50 ms steps lets the event loop run, which both
    // the deadline timer and the process states depend on.
    for (const auto &[waitMs, kill] : steps) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(waitMs);
        while (!allEnded() && deadline.isActive())
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (allEnded())
            co_return;
        if (kill)
            for (const QPointer<QProcess> &viewer : snapshot)
                if (viewer && viewer->state() != QProcess::NotRunning)
                    viewer->kill();
    }
    // Reached only when a process still runs after both rounds. It is recorded and not thrown, so
    // the caller goes on.
    _reporter.addBreadcrumb(kViewerArea, QStringLiteral("Remote desktop launcher did not stop after logout"));
}
