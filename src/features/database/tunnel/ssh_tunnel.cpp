/*
 * Forwards a local port through an SSH session to a target host and port. Opening checks the
 * settings, loads one credential, connects to the bastion with its host key checked against the
 * known hosts, and only then listens on the loopback address. Each accepted connection becomes a
 * relay task in one shared scope, which closing cancels. Callers connect to the address from host
 * and port, and these throw while the tunnel is not open.
 */
#include "features/database/tunnel/ssh_tunnel.h"

#include "core/errors.h"
#include "core/failure_kind.h"
#include "host_keys/host_key_trust.h"
#include "host_keys/known_hosts_service.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_key_reader.h"
#include "ssh/tcp_listener.h"

#include <QFile>
#include <libssh/libssh.h>

namespace {

const QString kTunnelArea = QStringLiteral("database");

bool validPort(int port)
{
    return port >= 1 && port <= 65535;
}

QString verdictName(KnownHostVerdict verdict)
{
    // Called for verdicts other than Trusted, so whatever is not Changed reads as unknown.
    return verdict == KnownHostVerdict::Changed ? QStringLiteral("changed") : QStringLiteral("unknown");
}

} // namespace

// The known hosts service is held by reference and must outlive the tunnel.
SshTunnel::SshTunnel(SshTunnelConfig config, QString targetHost, int targetPort, KnownHostsService &knownHosts)
    : _config(std::move(config)), _targetHost(std::move(targetHost)), _targetPort(targetPort), _knownHosts(knownHosts)
{
}

SshTunnel::~SshTunnel() = default;

// The first failing check throws. Texts are judged trimmed, so a host of blanks counts as missing,
// and ports must lie in 1 to 65535.
void SshTunnel::checkConfig(const SshTunnelConfig &config, const QString &targetHost, int targetPort)
{
    if (config.host.trimmed().isEmpty())
        throw StateError(FailureKind::DatabaseTunnelHostRequired, QStringLiteral("ssh: bastion host is required"));
    if (config.user.trimmed().isEmpty())
        throw StateError(FailureKind::DatabaseTunnelUserRequired, QStringLiteral("ssh: user is required"));
    if (!validPort(config.port))
        throw StateError(FailureKind::DatabaseTunnelPortInvalid,
                         QStringLiteral("ssh: invalid bastion port ") + QString::number(config.port),
                         {QString::number(config.port)});
    if (targetHost.trimmed().isEmpty())
        throw StateError(FailureKind::DatabaseTunnelTargetInvalid,
                         QStringLiteral("ssh: forward target host is required"));
    if (!validPort(targetPort))
        throw StateError(FailureKind::DatabaseTunnelTargetInvalid,
                         QStringLiteral("ssh: invalid forward target port ") + QString::number(targetPort));
}

QCoro::Task<> SshTunnel::open()
{
    // Opening an open tunnel does nothing. After a close the local host is empty, so the same
    // object can connect again.
    if (_localHost && !_closed)
        co_return;
    // Runs before the key file is read or anything is connected, so a bad setting costs no network
    // call.
    checkConfig(_config, _targetHost, _targetPort);
    SshConnectOptions options;
    options.host = _config.host.trimmed();
    options.port = _config.port;
    options.username = _config.user.trimmed();
    // Only one credential ends up in the options: the key with its passphrase, or the password.
    if (resolveSshTunnelAuthMethod(_config) == SshTunnelAuthMethod::privateKey) {
        const QString path = _config.privateKeyPath.value_or(QString()).trimmed();
        if (path.isEmpty())
            throw StateError(FailureKind::DatabaseTunnelKeyRequired,
                             QStringLiteral("ssh: private key path is required"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(FailureKind::LocalCouldNotRead,
                             QStringLiteral("ssh: cannot read ") + path + QStringLiteral(": ") + file.errorString(), {path},
                             file.errorString());
        const QString text = QString::fromUtf8(file.readAll());
        // A trial parse, so that an unusable key or passphrase fails here and not in the middle of
        // connecting. The options carry the key's text, so the parsed key is freed at once.
        ssh_key key = readPrivateKey(text, _config.privateKeyPassphrase);
        if (!key)
            throw StateError(FailureKind::SshKeyUnsupported, QStringLiteral("ssh: no private key loaded from ") + path);
        ssh_key_free(key);
        options.privateKey = text;
        options.passphrase = _config.privateKeyPassphrase;
    } else {
        const QString password = _config.password.value_or(QString()).trimmed();
        if (password.isEmpty())
            throw StateError(FailureKind::DatabaseTunnelPasswordRequired, QStringLiteral("ssh: password is required"));
        options.password = password;
    }

    // Client and listener stay local until both are ready. If connecting or listening throws, they
    // are destroyed here and the members do not show a half-open tunnel.
    auto client = std::make_unique<SshClient>();
    auto server = std::make_unique<TcpListener>();
    const QString bastion = options.host;
    const int bastionPort = options.port;
    KnownHostsService &store = _knownHosts;
    // The body is a coroutine that reads its captures from the closure, so the closure must live
    // as long as the check runs. As a local of open it lasts across the co_await below.
    const SshClient::HostKeyCheck check = [&store, bastion, bastionPort](SshHostKey key) -> QCoro::Task<bool> {
        const KnownHostVerdict verdict = store.verify(bastion, bastionPort, key.algorithm, key.md5Fingerprint,
                                                      key.sha256Fingerprint);
        // An unknown key is refused just like a changed one. Throwing instead of answering false
        // lets the error say which of the two it was.
        if (verdict != KnownHostVerdict::Trusted)
            throw SshError(SshError::HostKeyRejected, FailureKind::SshHostKeyRejected,
                           QStringLiteral("ssh: host key of ") + bastion + QLatin1Char(':') + QString::number(bastionPort)
                               + QStringLiteral(" is ") + verdictName(verdict));
        co_return true;
    };
    // The trusted key's type first: a bastion that gained a key of another type is the same bastion.
    preferTrustedHostKey(store, options);
    co_await client->connectToHost(options, check);
    // Port 0 lets the system choose a free port, which is read back from the listener below. The
    // loopback address keeps the port out of reach of other machines.
    server->open(QStringLiteral("127.0.0.1"), 0);
    // Must exist before the signal is connected, because accept starts its task in this scope.
    _relays = std::make_unique<TaskScope>();
    // With the listener as the context object, the connection ends when the listener is destroyed.
    QObject::connect(server.get(), &TcpListener::accepted, server.get(), [this](int fd) { accept(fd); });
    _localPort = server->serverPort();
    _localHost = QStringLiteral("127.0.0.1");
    _client = std::move(client);
    _server = std::move(server);
    _closed = false;
}

void SshTunnel::accept(int fd)
{
    // The values go to the task as parameters, which a coroutine copies into its own frame.
    // Captures would live in the temporary lambda and be gone once the task resumes after its
    // first suspension.
    SshClient *client = _client.get();
    const QString host = _targetHost;
    const int port = _targetPort;
    // A channel the bastion refuses closes the local connection; the engine then reports it.
    _relays->start([](SshClient *client, int fd, QString host, int port) -> QCoro::Task<> {
        co_await client->openDirectRelay(fd, {}, {}, host, port, QStringLiteral("127.0.0.1"), 0, 20000);
    }(client, fd, host, port), kTunnelArea, QStringLiteral("database.tunnelConnection"));
}

QCoro::Task<> SshTunnel::close()
{
    if (_closed)
        co_return;
    // Set before the teardown, so a second call returns at once.
    _closed = true;
    // The relays are cancelled before the client is closed and released, since each of them holds
    // a plain pointer to it.
    if (_relays)
        _relays->cancel();
    if (_server)
        _server->close();
    if (_client)
        _client->close();
    _server.reset();
    _client.reset();
    _relays.reset();
    // From here on host and port throw again, and open no longer takes the tunnel for an open one.
    _localHost.reset();
    _localPort.reset();
}

QString SshTunnel::host() const
{
    // Empty before the first successful open and again after close.
    if (!_localHost)
        throw StateError(FailureKind::Unexpected, QStringLiteral("ssh tunnel is not open"));
    return *_localHost;
}

int SshTunnel::port() const
{
    // This is the port the system chose for the listener, not the target's port.
    if (!_localPort)
        throw StateError(FailureKind::Unexpected, QStringLiteral("ssh tunnel is not open"));
    return *_localPort;
}
