#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"
#include "inventory/host.h"
#include "inventory/host_credentials.h"
#include "host_keys/host_key_trust.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;
class KnownHostsService;
class SshClient;
class TeamRuntimeAuditService;

struct PortForwardingDependencies {
    ApiService &api;
    // The login of a saved host (resolveHostCredentials with the app's vault and keys).
    std::function<QCoro::Task<SshCredentials>(HostCredentialsRequest)> credentials;
    KnownHostsService &knownHosts;
    ErrorSink &errors;
    // Shared hosts' forwards are written to their project's audit: started, stopped, refused.
    TeamRuntimeAuditService &audit;
};

// Runs the user's forwarding rules on this machine: each running rule holds its own SSH
// connection and a local listener ("local"), a listener on the server ("remote") or a
// SOCKS service ("dynamic"); their traffic runs on the connection's thread. The state is
// the set of running rule ids. A forward whose connection ends by itself leaves the set
// (connectionLost); nothing of a forward is persisted.
class LocalPortForwardingService : public StateNotifier<QSet<qint64>> {
    Q_OBJECT
public:
    // Where forwarding's failures are reported, from the runner and its panel.
    static inline const QString kReportArea = QStringLiteral("port_forwarding");

    explicit LocalPortForwardingService(PortForwardingDependencies dependencies, QObject *parent = nullptr);
    ~LocalPortForwardingService() override;

    // Completes when the forward runs; a rule that runs or is starting returns at once.
    // Fails with the error that stopped it (rows that did not open never start). The
    // prompter is asked about a host key the store does not trust (none: refused), and
    // askLogin the server's questions, a one-time code say (none: the start fails naming
    // the question).
    QCoro::Task<> start(QJsonObject row, HostKeyPrompter prompter = {}, SshClient::LoginPrompter askLogin = {});
    // Completes when the forward is closed; a start still connecting is called off.
    QCoro::Task<> stop(qint64 id);
    QCoro::Task<> toggle(QJsonObject row, HostKeyPrompter prompter = {}, SshClient::LoginPrompter askLogin = {});
    bool isRunning(qint64 id) const;

    // Sign-out, revocation, account switch.
    QCoro::Task<> stopAll();
    // Stops forwards whose rule is no longer among these rows.
    QCoro::Task<> followRules(QList<QJsonObject> rows);
    // Stops forwards whose host is gone from the list or no longer allows their kind.
    QCoro::Task<> followHosts(QList<Host> hosts);
    // Stops every forward on the host (its rules were removed, or access to it).
    QCoro::Task<> stopForHost(qint64 hostId);

    // The display name of a kind: "Local Forward", "Remote Forward", "Dynamic SOCKS".
    static QString friendlyType(const QString &type);
    // Whether a host's rights allow forwards of the kind.
    static bool allows(const Host &host, const QString &type);

signals:
    void connectionLost(qint64 ruleId, QString message);

private:
    struct Forward;
    QCoro::Task<> open(Forward &forward, const QJsonObject &row, qint64 id);
    void openLocal(Forward &forward, const QJsonObject &row, qint64 id);
    // One accepted connection of a local forward: a channel to the target, joined to it.
    QCoro::Task<> relayAccepted(QPointer<SshClient> client, qint64 id, int fd, QString remoteHost, int remotePort);
    QCoro::Task<> openRemote(Forward &forward, const QJsonObject &row, qint64 id);
    void openDynamic(Forward &forward, const QJsonObject &row);
    QCoro::Task<> close(std::shared_ptr<Forward> forward);
    QCoro::Task<> stopIds(QList<qint64> ids);
    void lost(qint64 id, const std::shared_ptr<Forward> &forward, const QString &message);
    void record(const Forward &forward, qint64 id, const QString &eventType, const QString &suffix);

    PortForwardingDependencies _d;
    QHash<qint64, std::shared_ptr<Forward>> _running;
    // The scopes of starts still connecting, by rule id; a stop cancels them.
    QHash<qint64, std::shared_ptr<TaskScope>> _starting;
    TaskScope _tasks;
};
