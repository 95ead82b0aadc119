/*
 * Logs in to a host over SSH, asks it for its system and version with a few shell commands and,
 * when the request wants it, opens an SFTP session on the same connection. `test` drives the rest:
 * the answer to `uname -s` picks the branch, and a helper for that system then fetches the version
 * through `runMarked` or `runBestEffort`. Those two turn an ordinary command failure into empty
 * text, but let a lost connection end the test with an exception. A finished result carries a
 * digest of the settings it was made with, so a later comparison shows whether they have changed.
 */
#include "features/hosts/host_test_service.h"

#include "core/error_sink.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/sftp_channel.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "core/failure_kind.h"

#include <QCryptographicHash>
#include <memory>

namespace {

constexpr auto kHostTestArea = "hosts";
// Printed before a probe's own output.
constexpr auto kOutputMark = "tarvex-output-begins";

// Keeps "no version" an absent value instead of blank text: a lone line break gives none, " 12.4 "
// gives "12.4".
std::optional<QString> emptyToNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void addField(QCryptographicHash &hash, const std::optional<QString> &value)
{
    // Length-prefixed, so ("ab", "c") and ("a", "bc") differ, and none differs from "".
    const QByteArray bytes = value ? value->toUtf8() : QByteArray();
    // An absent value is written as "-1:" and an empty one as "0:", so a request without a
    // password and one with an empty password get different digests; "ab" becomes "2:ab".
    hash.addData(QByteArray::number(value ? bytes.size() : -1) + ':');
    hash.addData(bytes);
}

// A command that failed because the connection is gone fails the whole test: a server that
// ends the connection after the login would otherwise pass, its system "unknown".
[[noreturn]] void failClosedConnection(const QString &detail)
{
    throw SshError(SshError::Network, FailureKind::HostTestConnectionClosed,
        QStringLiteral("The server closed the connection after the login, before the test's command answered."), {}, detail);
}

// Meant for catch blocks: it returns for a failure that leaves the connection usable, so the
// caller goes on with its own handling, and throws when the connection is gone.
void failOnClosedConnection(const std::exception &error)
{
    const auto *ssh = dynamic_cast<const SshError *>(&error);
    if (!ssh)
        return;
    const FailureKind kind = ssh->failureKind();
    if (ssh->kind() == SshError::Closed || kind == FailureKind::SshConnectionLost || kind == FailureKind::SshNotConnected
        || kind == FailureKind::SshConnectionClosed)
        failClosedConnection(ssh->message());
}

} // namespace

bool HostTestResult::testedFor(const HostTestRequest &request) const
{
    // A result that no finished test has filled in has an empty digest and matches no request.
    return !settingsDigest.isEmpty() && settingsDigest == HostTestService::settingsDigest(request);
}

QJsonObject HostTestResult::testStateJson() const
{
    // The status can be fixed text because `test` throws on failure, so a result from it stands
    // for a passed test.
    return QJsonObject{
        {QStringLiteral("last_tested_at"), testedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("last_test_status"), QStringLiteral("success")},
        {QStringLiteral("last_test_message"), QJsonValue::Null},
    };
}

HostTestService::HostTestService(KnownHostsService &knownHosts, int timeoutMs)
    : _knownHosts(knownHosts), _timeoutMs(timeoutMs) {}

QByteArray HostTestService::settingsDigest(const HostTestRequest &request)
{
    // The order of the fields is part of the digest: host "ab" with port 22 feeds in "2:ab" and
    // then "2:22".
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addField(hash, request.hostname);
    addField(hash, QString::number(request.port));
    addField(hash, request.username);
    addField(hash, request.password);
    addField(hash, request.privateKey);
    addField(hash, request.passphrase);
    return hash.result();
}

QCoro::Task<HostTestResult> HostTestService::test(HostTestRequest request, HostKeyPrompter prompter, SshClient::LoginPrompter askLogin)
{
    // The client lives in the coroutine's frame, so it is destroyed on return and on a throw
    // alike. The helpers only borrow the pointer and are awaited before that.
    const auto client = std::make_unique<SshClient>();
    SshConnectOptions options;
    options.host = request.hostname;
    options.port = request.port;
    options.username = request.username;
    options.password = request.password.value_or(QString());
    // An empty key counts as no key, and a passphrase is passed on only together with a key.
    if (request.privateKey && !request.privateKey->isEmpty()) {
        options.privateKey = request.privateKey;
        options.passphrase = request.passphrase;
    }
    options.timeoutMs = _timeoutMs;
    // Works on the options, so it has to come before they are handed to `connectToHost`.
    preferTrustedHostKey(_knownHosts, options);
    co_await client->connectToHost(options, knownHostsCheck(_knownHosts, request.hostname, request.port, prompter), askLogin);

    HostTestResult result;
    result.hostKey = client->hostKey();
    const QString uname = co_await runMarked(client.get(), QStringLiteral("uname -s"));
    const QString system = uname.toLower();
    if (system.contains(QLatin1String("linux"))) {
        result.os = QStringLiteral("linux");
        result.version = co_await linuxVersion(client.get());
    } else if (system.contains(QLatin1String("darwin"))) {
        result.os = QStringLiteral("macos");
        result.version = co_await macVersion(client.get());
    } else {
        // Reached by Windows, where `uname` usually gives nothing, and by other systems too: for
        // "FreeBSD" the Windows probes find no match, and the result is "unknown" with "FreeBSD"
        // as its version.
        const QString windows = co_await windowsVersion(client.get());
        if (windows.toLower().contains(QLatin1String("windows"))) {
            result.os = QStringLiteral("windows");
            result.version = emptyToNull(windows);
        } else {
            result.os = QStringLiteral("unknown");
            result.version = emptyToNull(uname.isEmpty() ? windows : uname);
        }
    }
    if (request.sftp) {
        // SFTP counts as tested only once a session answered.
        try {
            SftpChannel *sftp = co_await client->openSftp();
            co_await sftp->realPath(QStringLiteral("."));
        } catch (const SshError &error) {
            // A lost connection leaves from here as its own failure, so the error below speaks of
            // SFTP alone and keeps the original kind and SFTP status.
            failOnClosedConnection(error);
            // The service runs without a screen: the server's words, else the message, are the detail.
            throw SshError(error.kind(), FailureKind::HostSftpDoesNotWork, QStringLiteral("SFTP does not work: ") + error.message(), {},
                           error.failureDetail().isEmpty() ? error.message() : error.failureDetail(), error.sftpStatus());
        }
    }
    result.banner = client->banner();
    result.testedAt = QDateTime::currentDateTimeUtc();
    result.settingsDigest = settingsDigest(request);
    co_return result;
}

// Takes both output streams, so an answer on the error stream counts too, and lets exceptions
// through to `runBestEffort`.
QCoro::Task<QString> HostTestService::run(SshClient *client, QString command)
{
    SshExecOptions options;
    options.timeoutMs = _timeoutMs;
    const SshExecResult result = co_await client->exec(command, options);
    co_return QString::fromUtf8(result.combinedOutput).trimmed();
}

QCoro::Task<QString> HostTestService::runMarked(SshClient *client, QString command)
{
    const QString mark = QString::fromLatin1(kOutputMark);
    QString output;
    int exitCode = 0;
    try {
        SshExecOptions options;
        options.timeoutMs = _timeoutMs;
        // Standard output only: a login script's error stream may arrive after the mark.
        const SshExecResult result = co_await client->exec(QStringLiteral("echo ") + mark + QStringLiteral("; ") + command, options);
        // A non-zero exit status is not an error here; only a negative one without the mark in the
        // output means that the connection was lost.
        output = QString::fromUtf8(result.standardOutput);
        exitCode = result.exitCode;
    } catch (const std::exception &error) {
        // Throws on when the connection is gone; any other failure is reported and then looks to
        // the caller like a command that printed nothing.
        failOnClosedConnection(error);
        reportFailure(error, QLatin1String(kHostTestArea), QStringLiteral("hostTest.runBestEffortCommand"),
            {{QStringLiteral("command"), command}});
        co_return QString();
    }
    // No exit status and not even the echo: the channel ended with the connection.
    if (exitCode < 0 && !output.contains(mark))
        failClosedConnection({});
    // The mark on a line of its own (a shell that is not POSIX prints the command line).
    const QString lines = QLatin1Char('\n') + output;
    // The line break put in front of the output lets a mark on its very first line match as well.
    const QString line = QLatin1Char('\n') + mark + QLatin1Char('\n');
    // "hi", the mark and "Linux" on three lines give "Linux". Without the mark nothing can be told
    // apart from a login script's text, so the answer is empty.
    const qsizetype at = lines.lastIndexOf(line);
    co_return at < 0 ? QString() : lines.mid(at + line.size()).trimmed();
}

QCoro::Task<QString> HostTestService::runBestEffort(SshClient *client, QString command)
{
    try {
        const QString output = co_await run(client, command);
        co_return output;
    } catch (const std::exception &error) {
        failOnClosedConnection(error);
        reportFailure(error, QLatin1String(kHostTestArea), QStringLiteral("hostTest.runBestEffortCommand"));
    }
    co_return QString();
}

QCoro::Task<std::optional<QString>> HostTestService::linuxVersion(SshClient *client)
{
    // `PRETTY_NAME="Some Linux 1"` comes back as Some Linux 1; `-f2-` keeps any further "=" in the
    // name.
    const QString pretty = co_await runMarked(client,
        QStringLiteral("grep '^PRETTY_NAME=' /etc/os-release | cut -d= -f2- | tr -d '\"'"));
    if (!pretty.isEmpty())
        co_return emptyToNull(pretty);
    const QString kernel = co_await runMarked(client, QStringLiteral("uname -r"));
    co_return emptyToNull(kernel);
}

QCoro::Task<std::optional<QString>> HostTestService::macVersion(SshClient *client)
{
    const QString name = co_await runMarked(client, QStringLiteral("sw_vers -productName"));
    const QString version = co_await runMarked(client, QStringLiteral("sw_vers -productVersion"));
    QStringList parts;
    // "macOS" and "14.5" become "macOS 14.5"; if one command gave nothing, the other's answer
    // stands alone.
    for (const QString &part : {name, version}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    if (!parts.isEmpty())
        co_return parts.join(QLatin1Char(' '));
    const QString kernel = co_await runMarked(client, QStringLiteral("uname -r"));
    co_return emptyToNull(kernel);
}

QCoro::Task<QString> HostTestService::windowsVersion(SshClient *client)
{
    static const QString query = QStringLiteral(" -NoProfile -NonInteractive -Command \"[System.Environment]::OSVersion.VersionString\"");
    // Tried one after the other, each with the full timeout, so a host on which all of them hang
    // takes four timeouts.
    const QStringList commands{QStringLiteral("powershell") + query, QStringLiteral("powershell.exe") + query,
        QStringLiteral("pwsh") + query, QStringLiteral("cmd /c ver")};
    QStringList outputs;
    for (const QString &command : commands) {
        const QString output = co_await runBestEffort(client, command);
        // `pwsh` also runs on other systems and names those, so only an answer that mentions
        // Windows ends the search early.
        if (output.toLower().contains(QLatin1String("windows")))
            co_return output;
        outputs.append(output);
    }
    // All four commands have run by now, so `outputs` has four entries. The first PowerShell
    // answer that is not empty wins, then the one from `ver`, even if empty; the 3 has to follow
    // the length of `commands`.
    for (int i = 0; i < 3; ++i) {
        if (!outputs[i].isEmpty())
            co_return outputs[i];
    }
    co_return outputs[3];
}
