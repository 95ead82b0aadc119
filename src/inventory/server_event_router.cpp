#include "inventory/server_event_router.h"

#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "core/error_sink.h"
#include "cloud/web_socket_service.h"

#include <QTimer>

namespace {

const QString kHomeArea = QStringLiteral("home");
const QString kInfo = QStringLiteral("info");
const QString kSuccess = QStringLiteral("success");

// Awaits both (already started) tasks; the first failure passes on after both ended.
QCoro::Task<> bothOf(QCoro::Task<> first, QCoro::Task<> second)
{
    std::exception_ptr failure;
    try {
        co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await std::move(second);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> nothing()
{
    co_return;
}

// Runs the action, kept alive in this frame until its task ends; a failure is reported
// with its operation and context and goes no further.
QCoro::Task<> runReported(ServerEventRouter::Refresh action, QString operation, QVariantMap context)
{
    try {
        co_await action();
    } catch (const std::exception &failure) {
        reportFailure(failure, kHomeArea, operation, context);
    }
}

} // namespace

ServerEventRouter::ServerEventRouter(Dependencies dependencies, QObject *parent)
    : QObject(parent), _d(dependencies)
{
    connect(&_d.socket, &WebSocketService::statusChanged, this, &ServerEventRouter::onStatusChanged);
    connect(&_d.socket, &WebSocketService::dataChanged, this, &ServerEventRouter::onDataChanged);
    connect(&_d.socket, &WebSocketService::sessionCreated, this,
            [this](const QString &sessionId, qint64 hostId, const QString &label, std::optional<qint64> workspaceId) {
                if (_attached)
                    emit remoteSessionCreated(sessionId, hostId, label, workspaceId);
            });
    connect(&_d.socket, &WebSocketService::sessionDestroyed, this, [this](const QString &sessionId) {
        if (_attached)
            emit remoteSessionDestroyed(sessionId);
    });
    connect(&_d.socket, &WebSocketService::monitorStatus, this, [this](const QJsonObject &message) {
        if (_attached)
            _d.lists.monitoring().applyMonitorStatus(message);
    });
    connect(&_d.socket, &WebSocketService::monitorDeleted, this, [this](qint64 monitorId, qint64) {
        if (_attached)
            _d.lists.monitoring().removeMonitor(monitorId);
    });
    connect(&_d.socket, &WebSocketService::hostAccessGranted, this,
            [this](qint64 hostId, const QString &label) { onHostAccess(hostId, label, true); });
    connect(&_d.socket, &WebSocketService::hostAccessRevoked, this,
            [this](qint64 hostId, const QString &label) { onHostAccess(hostId, label, false); });
    connect(&_d.socket, &WebSocketService::accessGranted, this,
            [this](const QString &resource, qint64, const QString &name) { onResourceAccess(resource, name, true); });
    connect(&_d.socket, &WebSocketService::accessRevoked, this,
            [this](const QString &resource, qint64, const QString &name) { onResourceAccess(resource, name, false); });
    connect(&_d.socket, &WebSocketService::portForwardingRulesRemoved, this,
            &ServerEventRouter::onPortForwardingRulesRemoved);
    connect(&_d.socket, &WebSocketService::vpnStatus, this,
            [this](const QString &status, const QString &ip, const QString &hostname, const QString &reason,
                   const QString &, const QString &machineId) { onVpnStatus(status, ip, hostname, reason, machineId); });
    connect(&_d.socket, &WebSocketService::accountUpdated, this,
            [this](const QString &, const QJsonObject &message) { onAccountUpdated(message); });
}

ServerEventRouter::~ServerEventRouter() = default;

void ServerEventRouter::addRefresh(const QString &key, Refresh action)
{
    _added.append({key, std::move(action)});
}

void ServerEventRouter::attach()
{
    if (!_d.auth.state().token)
        return;
    _attached = true;
    _connectedBefore = false;
    loadAll();
    connectSocket();
}

void ServerEventRouter::detach()
{
    _attached = false;
    for (QTimer *timer : std::as_const(_timers))
        delete timer;
    _timers.clear();
}

void ServerEventRouter::connectSocket()
{
    _d.wsStatus.set(_d.socket.status());
    _connectedBefore = _d.socket.status() == ws_status::kConnected;
    // Does nothing while a connection exists; the routing then acts on its messages.
    _d.socket.connect(*_d.auth.state().token);
}

void ServerEventRouter::onStatusChanged()
{
    if (!_attached)
        return;
    const QString status = _d.socket.status();
    _d.wsStatus.set(status);
    if (status != ws_status::kConnected)
        return;
    // Events sent while the socket was gone are lost: catch up once it is back.
    if (_connectedBefore)
        refreshEverything();
    _connectedBefore = true;
}

QList<ServerEventRouter::Entry> ServerEventRouter::loads() const
{
    AccountLists *lists = &_d.lists;
    QList<Entry> loads{
        {QStringLiteral("hosts"), [lists] { return lists->hosts().fetch(); }},
        {QStringLiteral("groups"), [lists] { return lists->groups().fetch(); }},
        {QStringLiteral("keys"), [lists] { return lists->keys().fetch(); }},
        {QStringLiteral("snippets"), [lists] { return lists->snippets().fetch(); }},
        {QStringLiteral("machines"), [lists] { return lists->machines().fetch(); }},
        {QStringLiteral("monitor"), [lists] { return lists->monitoring().fetch(); }},
        {QStringLiteral("remote-desktop-hosts"), [lists] { return lists->remoteDesktopHosts().fetch(); }},
        {QStringLiteral("remote-desktop-groups"), [lists] { return lists->remoteDesktopGroups().fetch(); }},
        {QStringLiteral("database-groups"), [lists] { return lists->databaseGroups().fetch(); }},
        {QStringLiteral("database-profiles"), [lists] { return lists->databaseProfiles().load(); }},
        // Settings changed while the app was closed.
        {QStringLiteral("settings"), [settings = &_d.settings] { return settings->fetch(); }},
    };
    return loads;
}

// The lists later subsystems added (workspaces, backend sessions) load with the rest,
// and go out first: the client sends a few requests at a time, and restored tabs then
// connect while the account's lists load.
void ServerEventRouter::loadAll()
{
    for (const Entry &load : _added + loads())
        _scope.start(runReported(load.action, QStringLiteral("home.fetchAllData"), {{QStringLiteral("list"), load.key}}),
                     kHomeArea, QStringLiteral("home.fetchAllData"));
}

ServerEventRouter::Refresh ServerEventRouter::refreshFor(const QString &key)
{
    AccountLists *lists = &_d.lists;
    if (key == QLatin1String("hosts-groups"))
        return [lists] { return bothOf(lists->hosts().fetch(), lists->groups().fetch()); };
    if (key == QLatin1String("hosts"))
        return [lists] { return lists->hosts().fetch(); };
    if (key == QLatin1String("keys"))
        return [lists] { return lists->keys().fetch(); };
    if (key == QLatin1String("snippets"))
        return [lists] { return lists->snippets().fetch(); };
    if (key == QLatin1String("machines"))
        return [lists] { return lists->machines().fetch(); };
    if (key == QLatin1String("monitor"))
        return [lists] { return lists->monitoring().fetch(); };
    if (key == QLatin1String("port-forwarding"))
        return [lists] { return lists->portForwarding().fetch(); };
    if (key == QLatin1String("remote-desktop"))
        return [lists] { return bothOf(lists->remoteDesktopHosts().fetch(), lists->remoteDesktopGroups().fetch()); };
    if (key == QLatin1String("databases"))
        return [this] { return checkDatabases(_lastDatabasesMessage); };
    if (key == QLatin1String("projects-refresh"))
        return [lists] {
            lists->projectsRefresh().set(lists->projectsRefresh().state() + 1);
            return nothing();
        };
    if (key == QLatin1String("known-hosts-refresh"))
        return [lists] {
            lists->knownHostsRefresh().set(lists->knownHostsRefresh().state() + 1);
            return nothing();
        };
    if (key == QLatin1String("settings"))
        return [this] { return _d.settings.fetch(); };
    if (key == QLatin1String("auth"))
        return [this] { return _d.auth.checkAuth(); };
    for (const Entry &added : std::as_const(_added)) {
        if (added.key == key)
            return added.action;
    }
    return [] { return nothing(); };
}

void ServerEventRouter::debounceRefresh(const QString &key)
{
    if (!_attached)
        return;
    QTimer *&timer = _timers[key];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kDebounceMs);
        connect(timer, &QTimer::timeout, this, [this, key] {
            if (_attached)
                _scope.start(runReported(refreshFor(key), QStringLiteral("home.debounceRefresh"),
                                         {{QStringLiteral("refresh_key"), key}}),
                             kHomeArea, QStringLiteral("home.debounceRefresh"));
        });
    }
    timer->start();
}

void ServerEventRouter::refreshEverything()
{
    QStringList keys{QStringLiteral("hosts-groups"),     QStringLiteral("keys"),           QStringLiteral("snippets"),
                     QStringLiteral("machines"),         QStringLiteral("monitor"),        QStringLiteral("port-forwarding"),
                     QStringLiteral("remote-desktop"),   QStringLiteral("databases"),      QStringLiteral("settings"),
                     QStringLiteral("known-hosts-refresh"), QStringLiteral("projects-refresh")};
    for (const Entry &added : std::as_const(_added))
        keys.append(added.key);
    for (const QString &key : std::as_const(keys))
        debounceRefresh(key);
}

void ServerEventRouter::onDataChanged(const QString &resource, const QJsonObject &message)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("hosts"), QStringLiteral("hosts-groups")},
        {QStringLiteral("keys"), QStringLiteral("keys")},
        {QStringLiteral("snippets"), QStringLiteral("snippets")},
        {QStringLiteral("machines"), QStringLiteral("machines")},
        {QStringLiteral("monitor"), QStringLiteral("monitor")},
        {QStringLiteral("workspaces"), QStringLiteral("workspaces")},
        {QStringLiteral("portForwarding"), QStringLiteral("port-forwarding")},
        {QStringLiteral("remoteDesktop"), QStringLiteral("remote-desktop")},
        {QStringLiteral("databases"), QStringLiteral("databases")},
        {QStringLiteral("projects"), QStringLiteral("projects-refresh")},
        {QStringLiteral("settings"), QStringLiteral("settings")},
        {QStringLiteral("knownHosts"), QStringLiteral("known-hosts-refresh")},
        {QStringLiteral("profile"), QStringLiteral("auth")},
    };
    const auto key = keys.constFind(resource);
    if (key == keys.cend())
        return;
    if (resource == QLatin1String("databases"))
        _lastDatabasesMessage = message;
    if (resource == QLatin1String("profile") && message.value(QStringLiteral("user")).isObject())
        _d.auth.applyUserUpdate(message.value(QStringLiteral("user")).toObject());
    debounceRefresh(*key);
}

void ServerEventRouter::onHostAccess(qint64 hostId, const QString &label, bool granted)
{
    if (!_attached)
        return;
    if (!granted)
        emit hostAccessRevoked(hostId);
    debounceRefresh(QStringLiteral("hosts"));
    const AppLocalizations &texts = l10n();
    if (granted)
        emit toastRequested(kSuccess, texts.accessToHostAdded(label.isEmpty() ? texts.aHost() : label));
    else
        emit toastRequested(kInfo, texts.accessToHostRemoved(label.isEmpty() ? texts.thisHost() : label));
}

void ServerEventRouter::onResourceAccess(const QString &resource, const QString &name, bool granted)
{
    if (!_attached)
        return;
    const AppLocalizations &texts = l10n();
    QString kind;
    if (resource == QLatin1String("keys")) {
        kind = texts.keyResource();
        _scope.start(_d.lists.keys().fetch(), QStringLiteral("websocket"), QStringLiteral("home.wsResourceAccess"));
    } else if (resource == QLatin1String("snippets")) {
        kind = texts.snippetResource();
        _scope.start(_d.lists.snippets().fetch(), QStringLiteral("websocket"),
                     QStringLiteral("home.wsResourceAccess"));
    } else {
        return;
    }
    const QString item = name.isEmpty() ? texts.item() : name;
    emit toastRequested(granted ? kSuccess : kInfo,
                        granted ? texts.accessToKindAdded(kind, item) : texts.accessToKindRemoved(kind, item));
}

void ServerEventRouter::onPortForwardingRulesRemoved(qint64, const QString &label, qint64 count)
{
    if (!_attached)
        return;
    debounceRefresh(QStringLiteral("port-forwarding"));
    // A fixed English text, not from the catalogue.
    emit toastRequested(kInfo, QStringLiteral("%1 port forwarding %2 removed for \"%3\".")
                                   .arg(count)
                                   .arg(count == 1 ? QStringLiteral("rule was") : QStringLiteral("rules were"),
                                        label.isEmpty() ? QStringLiteral("this host") : label));
}

void ServerEventRouter::onVpnStatus(const QString &status, const QString &ip, const QString &hostname,
                                    const QString &reason, const QString &machineId)
{
    if (!_attached)
        return;
    MachinesNotifier &machines = _d.lists.machines();
    if (status == QLatin1String("removed") || reason == QLatin1String("profile_removed")) {
        machines.removeVpnMachine(hostname, ip, machineId);
        return;
    }
    if (reason == QLatin1String("profile_switch")) {
        debounceRefresh(QStringLiteral("machines"));
        return;
    }
    machines.updateVpnStatus(hostname, status, ip);
    if (status == QLatin1String("connected"))
        debounceRefresh(QStringLiteral("machines"));
}

void ServerEventRouter::onAccountUpdated(const QJsonObject &message)
{
    if (message.value(QStringLiteral("status")).toString().toLower() == QLatin1String("passive")) {
        _scope.start(_d.auth.logout(), QStringLiteral("auth"), QStringLiteral("home.accountPassive"));
        return;
    }
    debounceRefresh(QStringLiteral("auth"));
    if (_attached)
        emit toastRequested(kInfo, l10n().accountUpdatedByAdmin());
}

QHash<qint64, ServerEventRouter::SharedAccess> ServerEventRouter::sharedDatabaseSignature() const
{
    QHash<qint64, SharedAccess> signature;
    for (const DatabaseProfile &profile : _d.lists.databaseProfiles().state().profiles) {
        if (profile.isShared && profile.accessId)
            signature.insert(*profile.accessId, {profile.accessRole.value_or(QString()), profile.accessPermissions});
    }
    return signature;
}

QCoro::Task<> ServerEventRouter::checkDatabases(QJsonObject message)
{
    const TaskScope::Guard guard = _scope.guard();
    const QJsonValue accessValue = message.value(QStringLiteral("access_id"));
    bool numeric = accessValue.isDouble();
    const qint64 accessId = numeric ? static_cast<qint64>(accessValue.toDouble())
                                    : accessValue.toString().toLongLong(&numeric);
    if (message.value(QStringLiteral("change")) == QJsonValue(QStringLiteral("revoked")) && numeric) {
        const bool removed = co_await _d.lists.databaseProfiles().removeSharedAccess(accessId);
        if (guard.cancelled())
            co_return;
        if (removed)
            emit databaseWorkspacesMustEnd();
    }
    const auto before = sharedDatabaseSignature();
    co_await bothOf(_d.lists.databaseGroups().fetch(), _d.lists.databaseProfiles().load());
    if (guard.cancelled())
        co_return;
    const auto after = sharedDatabaseSignature();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()) || after.value(it.key()) != it.value()) {
            emit databaseWorkspacesMustEnd();
            co_return;
        }
    }
}
