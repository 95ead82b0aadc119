/*
 * Runs forwarding rules on this machine, each over an SSH connection of its own, and publishes the
 * set of running ids. start() loads the host, checks the rights, connects and opens a listener for
 * the rule's kind, and only then enters the rule in _running. Until then its id sits in _starting
 * with a task scope, through which stop() can break it off. Forwards end through stop(), or
 * through lost() when the connection drops, and both take the rule out of _running before closing
 * anything. The follow methods stop rules whose row, host or right has gone.
 */
#include "features/forwarding/port_forwarding_service.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "cloud/api_service.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/forwarding/socks_server.h"
#include "ssh/ssh_client.h"
#include "ssh/ssh_error.h"
#include "ssh/ssh_types.h"
#include "ssh/tcp_listener.h"
#include "core/failure_kind.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcForwarding, "tarvex.forwarding", QtInfoMsg)

namespace {

// Limits both the SSH connection of a start and the opening of a channel for one accepted local
// connection: 20 seconds.
constexpr int kConnectMs = 20000;
constexpr int kKeepAliveMs = 10000;

qint64 asInt(const QJsonValue &value, const QString &field)
{
    if (const std::optional<qint64> number = json::lenientInteger(value))
        return *number;
    // Has to leave by throwing, since no value is returned after it.
    json::failInvalid(field);
}

// Blank text counts as missing. With a fallback the field is optional; without one a missing value
// is an invalid reply from the cloud.
QString asString(const QJsonValue &value, const QString &field, const std::optional<QString> &fallback = std::nullopt)
{
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    if (!text.isEmpty())
        return text;
    if (fallback)
        return *fallback;
    throw StateError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid %1.").arg(field));
}

QString kindOf(const QJsonObject &row)
{
    const QJsonValue type = row.value(QStringLiteral("type"));
    return type.isString() && !type.toString().isEmpty() ? type.toString() : QStringLiteral("local");
}

const QString kLoopback = QStringLiteral("127.0.0.1");

// The connecting side of an accepted socket, for the channel's originator.
QPair<QString, int> peerOf(int fd)
{
    // sockaddr_storage is large enough for either address family, which is known only after the
    // call.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {kLoopback, 0};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        // The port is stored in network byte order; without ntohs, 8080 would read as 36895 on a
        // little-endian machine.
        return {QString::fromLatin1(text), ntohs(v6->sin6_port)};
    }
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return {QString::fromLatin1(text), ntohs(v4->sin_port)};
}

} // namespace

// One running rule. Declared so that the listeners go before the connection they use.
struct LocalPortForwardingService::Forward {
    // Members are destroyed in reverse order, so the client, declared first, goes last. New
    // members that use the connection belong below it.
    std::unique_ptr<SshClient> client;
    std::unique_ptr<TcpListener> listener;
    std::unique_ptr<SocksServer> socks;
    QString remoteAddress;
    int remotePort = 0;
    // Set once the server has agreed to listen; close() uses it to decide whether there is a
    // remote listener to cancel at remoteAddress and remotePort.
    bool remoteListening = false;
    // The host as it was at the start. Its id ties the rule to later host lists, and the audit
    // entries for start and stop both name this copy.
    Host host;
    QString type;
};

LocalPortForwardingService::LocalPortForwardingService(PortForwardingDependencies dependencies, QObject *parent)
    : StateNotifier<QSet<qint64>>({}, parent), _d(std::move(dependencies))
{
}

LocalPortForwardingService::~LocalPortForwardingService() = default;

QString LocalPortForwardingService::friendlyType(const QString &type)
{
    if (type == QLatin1String("remote"))
        return QStringLiteral("Remote Forward");
    if (type == QLatin1String("dynamic"))
        return QStringLiteral("Dynamic SOCKS");
    return QStringLiteral("Local Forward");
}

// The user's own hosts are not restricted. A shared host has one right for each known kind, and an
// unknown kind needs the general forwarding right.
bool LocalPortForwardingService::allows(const Host &host, const QString &type)
{
    if (!host.isTeamHost)
        return true;
    if (type == QLatin1String("local"))
        return host.allowPortForwardLocal;
    if (type == QLatin1String("remote"))
        return host.allowPortForwardRemote;
    if (type == QLatin1String("dynamic"))
        return host.allowPortForwardDynamic;
    return host.allowPortForwarding;
}

bool LocalPortForwardingService::isRunning(qint64 id) const
{
    return _running.contains(id);
}

// A rule that is still starting does not count as running, so a second toggle goes to start(),
// which returns at once; stop() is what breaks off a start.
QCoro::Task<> LocalPortForwardingService::toggle(QJsonObject row, HostKeyPrompter prompter, SshClient::LoginPrompter askLogin)
{
    const qint64 id = asInt(row.value(QStringLiteral("id")), QStringLiteral("id"));
    if (isRunning(id))
        co_await stop(id);
    else
        co_await start(row, prompter, askLogin);
}

// Returns when the rule runs, or at once if it already runs or is starting; otherwise it throws
// and leaves nothing open. Waits go through the guard, so that after a stop no step touches the
// runner.
QCoro::Task<> LocalPortForwardingService::start(QJsonObject row, HostKeyPrompter prompter, SshClient::LoginPrompter askLogin)
{
    const qint64 id = asInt(row.value(QStringLiteral("id")), QStringLiteral("id"));
    // Both sets are tested, because during the waits below the id is in _starting alone. Without
    // that test two quick clicks would make two connections for one rule.
    if (_running.contains(id) || _starting.contains(id))
        co_return;
    // A rule whose sealed target did not open has no trustworthy target.
    const QString decryptError = row.value(QStringLiteral("decrypt_error")).toString();
    if (decryptError == QLatin1String("vault_locked"))
        throw StateError(FailureKind::ForwardUnlockVaultToStart, QStringLiteral("Unlock your vault to start this port forwarding rule."));
    if (row.contains(QStringLiteral("decrypt_error")))
        throw StateError(FailureKind::ForwardKeyNotValid,
                         QStringLiteral("Port forwarding access key is not valid for your vault. Recreate this rule."));
    const qint64 hostId = asInt(row.value(QStringLiteral("host_id")), QStringLiteral("host_id"));

    // A start has a scope of its own, held by the runner alone: a stop of the rule (or the
    // runner going) ends what it awaits, and the start ends there without touching the runner.
    const TaskScope::Guard guard = _starting.insert(id, std::make_shared<TaskScope>()).value()->guard();
    // Takes the id out of _starting on every way out, including exceptions. When cancelled it must
    // not: the entry was already taken by whoever cancelled, a newer start may have entered the
    // same id, and the runner itself may be gone.
    struct Release {
        LocalPortForwardingService *service;
        TaskScope::Guard guard;
        qint64 id;
        ~Release()
        {
            if (!guard.cancelled())
                service->_starting.remove(id);
        }
    } release{this, guard, id};

    // The host is read anew from the cloud, so the rights tested below are the present ones and
    // not those of an older list.
    const QJsonObject hostJson = co_await guard(_d.api.get(QStringLiteral("/hosts/%1").arg(hostId)));
    const Host host = Host::fromJson(hostJson);
    const QString type = kindOf(row);
    const QString name = friendlyType(type);
    const QJsonObject metadata{{QStringLiteral("rule_id"), id}, {QStringLiteral("forward_type"), type}};

    // Tested before credentials are requested or a connection is made. The refusal is written to
    // the audit first, then thrown for the user.
    if (!allows(host, type)) {
        co_await guard(_d.audit.policyBlocked(host, QStringLiteral("port_forward_") + type, std::nullopt, metadata));
        throw StateError(FailureKind::ForwardNotAllowedSharedHost, name + QStringLiteral(" is not allowed for this shared host."), {name});
    }
    if (host.isPrivate())
        throw StateError(FailureKind::ForwardPrivateNetwork, QStringLiteral("Private network is managed by Tarvex Network on desktop."));

    HostCredentialsRequest request;
    request.host = hostJson;
    request.check = CredentialAddressCheck::Invalid;
    const SshCredentials credentials = co_await guard(_d.credentials(request));

    // Held by this frame alone until it is entered in _running, so a start that fails or is
    // stopped frees it by itself.
    auto forward = std::make_shared<Forward>();
    forward->host = host;
    forward->type = type;
    forward->client = std::make_unique<SshClient>();
    SshConnectOptions options = credentials.toConnectOptions();
    options.timeoutMs = kConnectMs;
    try {
        const SshClient::HostKeyCheck check = knownHostsCheck(_d.knownHosts, options.host, options.port, prompter);
        preferTrustedHostKey(_d.knownHosts, options);
        try {
            co_await guard(forward->client->connectToHost(options, check, askLogin));
        } catch (const SshError &error) {
            // Only a rejected host key gets its own message, with the endpoint as host:port; other
            // SSH errors pass through unchanged to the outer handler.
            if (error.kind() != SshError::HostKeyRejected)
                throw;
            const QString endpoint = options.host + QLatin1Char(':') + QString::number(options.port);
            throw StateError(FailureKind::ForwardHostKeyNotAccepted,
                             QStringLiteral("The host key of %1 was not accepted, so the forward did not start.").arg(endpoint),
                             {endpoint});
        }
        forward->client->setKeepAlive(kKeepAliveMs);
        // The listener opens before the rule is entered in _running, so a rule that fails here,
        // say on a port already in use, is never shown as running.
        co_await guard(open(*forward, row, id));
    } catch (const std::exception &error) {
        // After a cancel the runner may no longer exist, so its error reporter is left alone; the
        // clean-up below uses only the forward this frame holds.
        if (!guard.cancelled()) {
            _d.errors.report(error, kReportArea, QStringLiteral("portForwarding.start"),
                {{QStringLiteral("rule_id"), id}, {QStringLiteral("host_id"), hostId}, {QStringLiteral("forward_type"), type}});
        }
        // Users of the connection go before the connection, as in close().
        forward->socks.reset();
        forward->listener.reset();
        forward->client->close();
        throw;
    }

    // A weak pointer, because the forward owns the client and the client's connection owns the
    // lambda: a shared one would form a cycle and keep both alive.
    const std::weak_ptr<Forward> weak = forward;
    connect(forward->client.get(), &SshClient::disconnected, this, [this, id, weak](const SshError &reason) {
        const std::shared_ptr<Forward> running = weak.lock();
        // Compares the forward and not just the id. If a rule was stopped and started again, a
        // late signal from the old connection finds another forward under the id and is ignored. A
        // stop by the user takes the entry out first, so it does not count as a loss.
        if (running && _running.value(id) == running)
            lost(id, running, reason.message());
    });
    // No wait lies between the opened listener and this entry, so no stop() can slip in between
    // and miss the forward.
    _running.insert(id, forward);
    QSet<qint64> ids = state();
    ids.insert(id);
    setState(ids);
    record(*forward, id, QStringLiteral("port_forward_started"), QStringLiteral(" started"));
    qCInfo(lcForwarding).noquote() << QStringLiteral("[PortForwarding] started id=%1 type=%2").arg(id).arg(type);
}

// Must match friendlyType(), which also treats a kind other than "remote" and "dynamic" as local.
// Only the remote kind waits, as it needs an answer from the server; the other two listen on this
// machine.
QCoro::Task<> LocalPortForwardingService::open(Forward &forward, const QJsonObject &row, qint64 id)
{
    if (forward.type == QLatin1String("remote"))
        co_await openRemote(forward, row, id);
    else if (forward.type == QLatin1String("dynamic"))
        openDynamic(forward, row);
    else
        openLocal(forward, row, id);
}

void LocalPortForwardingService::openLocal(Forward &forward, const QJsonObject &row, qint64 id)
{
    const int localPort = static_cast<int>(asInt(row.value(QStringLiteral("local_port")), QStringLiteral("local_port")));
    const QString remoteHost = asString(row.value(QStringLiteral("remote_host")), QStringLiteral("remote_host"), kLoopback);
    const int remotePort = static_cast<int>(asInt(row.value(QStringLiteral("remote_port")), QStringLiteral("remote_port")));
    const QString bind = asString(row.value(QStringLiteral("bind_address")), QStringLiteral("bind_address"), kLoopback);
    forward.listener = std::make_unique<TcpListener>();
    forward.listener->open(bind, localPort);
    SshClient *client = forward.client.get();
    // With the client as context object, Qt drops this connection when the client is destroyed, so
    // the raw pointer in the lambda is not used after that.
    connect(forward.listener.get(), &TcpListener::accepted, client, [this, client, id, remoteHost, remotePort](int fd) {
        _tasks.start(relayAccepted(client, id, fd, remoteHost, remotePort), kReportArea,
                     QStringLiteral("portForwarding.localConnection"));
    });
}

// Serves one accepted connection. Its failure is reported and ends here, so the rule goes on
// listening for others. The client is held by QPointer because the rule can be stopped while the
// task waits.
QCoro::Task<> LocalPortForwardingService::relayAccepted(QPointer<SshClient> client, qint64 id, int fd, QString remoteHost,
                                                        int remotePort)
{
    const TaskScope::Guard guard = _tasks.guard();
    const auto [peerHost, peerPort] = peerOf(fd);
    try {
        // Without a client nobody takes over the descriptor, so it has to be closed here or it
        // would leak.
        if (!client) {
            ::close(fd);
            co_return;
        }
        co_await client->openDirectRelay(fd, {}, {}, remoteHost, remotePort, peerHost, peerPort, kConnectMs);
    } catch (const std::exception &error) {
        // Tested before _d is used: a cancelled scope can mean that the runner is being destroyed.
        if (guard.cancelled())
            co_return;
        _d.errors.report(error, kReportArea, QStringLiteral("portForwarding.localConnection"), {{QStringLiteral("rule_id"), id}});
        qCInfo(lcForwarding).noquote() << QStringLiteral("[PortForwarding] local connection failed: ") + errorMessage(error);
    }
}

QCoro::Task<> LocalPortForwardingService::openRemote(Forward &forward, const QJsonObject &row, qint64 id)
{
    const int localPort = static_cast<int>(asInt(row.value(QStringLiteral("local_port")), QStringLiteral("local_port")));
    const int remotePort = static_cast<int>(asInt(row.value(QStringLiteral("remote_port")), QStringLiteral("remote_port")));
    const QString bind = asString(row.value(QStringLiteral("bind_address")), QStringLiteral("bind_address"), kLoopback);
    // Connected before the server is asked to listen, so a connection that fails right after the
    // listener opens is reported too.
    connect(forward.client.get(), &SshClient::relayFailed, this, [this, id](int, const QString &message) {
        _d.errors.report(StateError(message), kReportArea, QStringLiteral("portForwarding.remoteConnection"), {{QStringLiteral("rule_id"), id}});
        qCInfo(lcForwarding).noquote() << QStringLiteral("[PortForwarding] remote connection failed: ") + message;
    });
    try {
        co_await forward.client->listenRemoteRelay(bind, remotePort, kLoopback, localPort);
    } catch (const SshError &error) {
        // A channel error at this point is taken as the server's refusal; others, such as a lost
        // connection, keep their own meaning.
        if (error.kind() != SshError::Channel)
            throw;
        throw StateError(FailureKind::ForwardRemoteRefused, QStringLiteral("Remote SSH server refused remote port forwarding."));
    }
    // Stored only after the server agreed, so close() asks to cancel exactly the address and port
    // that were requested.
    forward.remoteAddress = bind;
    forward.remotePort = remotePort;
    forward.remoteListening = true;
}

// Needs no target, as a SOCKS client names one for each connection. The server object works
// through a reference to the client, so it must be destroyed before it.
void LocalPortForwardingService::openDynamic(Forward &forward, const QJsonObject &row)
{
    const int localPort = static_cast<int>(asInt(row.value(QStringLiteral("local_port")), QStringLiteral("local_port")));
    const QString bind = asString(row.value(QStringLiteral("bind_address")), QStringLiteral("bind_address"), kLoopback);
    forward.socks = std::make_unique<SocksServer>(*forward.client);
    forward.socks->listen(bind, localPort);
}

// Takes the shared pointer by value: the entry in _running is already gone, and this copy keeps
// the forward alive across the wait.
QCoro::Task<> LocalPortForwardingService::close(std::shared_ptr<Forward> forward)
{
    // Local listeners go first, so no new connection is accepted while the remote side is being
    // cancelled.
    forward->listener.reset();
    forward->socks.reset();
    if (forward->remoteListening && forward->client->isConnected()) {
        // The server stops listening before the connection ends ("cancel-tcpip-forward").
        try {
            co_await forward->client->cancelRemoteListen(forward->remoteAddress, forward->remotePort);
        } catch (const std::exception &) {
            // The connection ends next anyway.
        }
    }
    forward->client->close();
}

// Ends a rule in either stage; for an id that is neither starting nor running it does nothing, so
// callers need not ask first.
QCoro::Task<> LocalPortForwardingService::stop(qint64 id)
{
    if (const std::shared_ptr<TaskScope> starting = _starting.take(id))
        starting->cancel();
    // Taken out before the wait: a second stop() finds nothing to close, and the disconnect caused
    // by closing is not mistaken for a loss.
    const std::shared_ptr<Forward> forward = _running.take(id);
    if (!forward)
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    co_await guard(close(forward));
    // Read after the wait and not before, so changes made meanwhile are kept: if rule 7 started
    // while rule 3 was closing, 7 stays in the set.
    QSet<qint64> ids = state();
    ids.remove(id);
    setState(ids);
    record(*forward, id, QStringLiteral("port_forward_stopped"), QStringLiteral(" stopped"));
    qCInfo(lcForwarding).noquote() << QStringLiteral("[PortForwarding] stopped id=%1").arg(id);
}

// Like stop(), but without waiting: the connection is already gone, so there is no server left to
// ask to cancel a listener. The caller's shared pointer keeps the forward alive while its client
// is still delivering the signal.
void LocalPortForwardingService::lost(qint64 id, const std::shared_ptr<Forward> &forward, const QString &message)
{
    // Comes first, so that another disconnect signal during the closing below finds no entry and
    // cannot run this twice.
    _running.remove(id);
    forward->listener.reset();
    forward->socks.reset();
    forward->client->close();
    QSet<qint64> ids = state();
    ids.remove(id);
    setState(ids);
    _d.errors.report(StateError(message), kReportArea, QStringLiteral("portForwarding.connectionLost"),
        {{QStringLiteral("rule_id"), id}, {QStringLiteral("forward_type"), forward->type}});
    record(*forward, id, QStringLiteral("port_forward_stopped"), QStringLiteral(" stopped"));
    qCInfo(lcForwarding).noquote() << QStringLiteral("[PortForwarding] connection lost id=%1: %2").arg(id).arg(message);
    // Sent last, when the published set no longer holds the id, so a receiver that asks
    // isRunning() gets false.
    emit connectionLost(id, message);
}

void LocalPortForwardingService::record(const Forward &forward, qint64 id, const QString &eventType, const QString &suffix)
{
    const QJsonObject metadata{{QStringLiteral("rule_id"), id}, {QStringLiteral("forward_type"), forward.type}};
    // Detached, so a slow or failing audit request neither delays nor undoes a start or stop.
    detach(_d.audit.record(forward.host, eventType, friendlyType(forward.type) + suffix, metadata), kReportArea,
        QStringLiteral("portForwarding.audit"));
}

// Stops one rule after another. It works on a list of its own because stop() changes _running,
// which must not happen while a caller is still iterating over it.
QCoro::Task<> LocalPortForwardingService::stopIds(QList<qint64> ids)
{
    for (const qint64 id : ids)
        co_await stop(id);
}

QCoro::Task<> LocalPortForwardingService::stopAll()
{
    QList<qint64> ids = _running.keys();
    // Emptied by the exchange before the scopes are cancelled, so the loop walks a separate
    // container that code resumed by a cancel cannot change.
    for (const std::shared_ptr<TaskScope> &starting : std::exchange(_starting, {}))
        starting->cancel();
    co_await stopIds(ids);
}

// Stops running rules whose row has disappeared: with 3 and 7 running and rows 3 and 5 given, 7 is
// stopped. An empty list therefore stops all running rules.
QCoro::Task<> LocalPortForwardingService::followRules(QList<QJsonObject> rows)
{
    QSet<qint64> present;
    for (const QJsonObject &row : rows) {
        const QJsonValue id = row.value(QStringLiteral("id"));
        // Rows without a numeric id are passed over instead of being read as id 0.
        if (id.isDouble())
            present.insert(static_cast<qint64>(id.toDouble()));
    }
    QList<qint64> gone;
    for (auto it = _running.cbegin(); it != _running.cend(); ++it) {
        if (!present.contains(it.key()))
            gone.append(it.key());
    }
    co_await stopIds(gone);
}

// Stops rules whose host left the list or whose right was withdrawn. The test uses the kind the
// forward was started with, not the kind its row may have by now.
QCoro::Task<> LocalPortForwardingService::followHosts(QList<Host> hosts)
{
    if (_running.isEmpty())
        co_return;
    // Pointers into the list this frame holds, read as const: no copy of every host on each change.
    QHash<qint64, const Host *> byId;
    // The map's pointers stay valid because the list lives in this coroutine's frame and is not
    // changed; a non-const loop could detach it and copy the hosts.
    for (const Host &host : std::as_const(hosts))
        byId.insert(host.id, &host);
    QList<qint64> revoked;
    for (auto it = _running.cbegin(); it != _running.cend(); ++it) {
        const auto host = byId.constFind(it.value()->host.id);
        // The missing host is tested first, as the end iterator must not be dereferenced.
        if (host == byId.cend() || !allows(**host, it.value()->type))
            revoked.append(it.key());
    }
    co_await stopIds(revoked);
}

// Matches the host recorded at the start, so a rule since edited to use another host is still
// found under the one it is connected to.
QCoro::Task<> LocalPortForwardingService::stopForHost(qint64 hostId)
{
    QList<qint64> ids;
    for (auto it = _running.cbegin(); it != _running.cend(); ++it) {
        if (it.value()->host.id == hostId)
            ids.append(it.key());
    }
    co_await stopIds(ids);
}
