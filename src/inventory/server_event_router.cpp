/*
 * Turns socket signals into list reloads, toasts and signals of its own. The reloads sit in one
 * table, _refreshes, which attaching, early loading, reconnecting and "data-changed" messages all
 * draw from. reload() starts an entry as a separate task in _scope, while debounceRefresh() first
 * gathers requests in one timer per resource. The socket is connected to the handlers for the
 * router's whole life, so _attached decides whether most of them act. Own lists are registered in
 * the constructor, which puts them ahead of the entries added from outside.
 */
#include "inventory/server_event_router.h"

#include "l10n/localization_scope.h"
#include "inventory/account_lists.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "core/async.h"
#include "core/error_sink.h"
#include "cloud/web_socket_service.h"

#include <QTimer>

namespace {

const QString kHomeArea = QStringLiteral("home");
const QString kInfo = QStringLiteral("info");
const QString kSuccess = QStringLiteral("success");

// A Refresh has to return a task; this one is for reloads that finish within the call itself.
QCoro::Task<> nothing()
{
    co_return;
}

// Runs the action, kept alive in this frame until its task ends; a failure is reported
// with its operation and context and goes no further.
QCoro::Task<> runReported(ServerEventRouter::Refresh action, QString operation, QVariantMap context)
{
    // The call is inside the try along with the await, so an action that throws before it returns
    // a task is reported too.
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
    connect(&_d.socket, &WebSocketService::messageReceived, this, &ServerEventRouter::onMessage);
    connect(&_d.socket, &WebSocketService::sessionCreated, this,
            [this](const QString &sessionId, qint64 hostId, const QString &label, std::optional<qint64> workspaceId) {
                if (_attached)
                    emit remoteSessionCreated(sessionId, hostId, label, workspaceId);
            });
    connect(&_d.socket, &WebSocketService::sessionDestroyed, this, [this](const QString &sessionId) {
        if (_attached)
            emit remoteSessionDestroyed(sessionId);
    });
    connect(&_d.socket, &WebSocketService::hostAccessGranted, this,
            [this](qint64 hostId, const QString &label) { onHostAccess(hostId, label, true); });
    connect(&_d.socket, &WebSocketService::hostAccessRevoked, this,
            [this](qint64 hostId, const QString &label) { onHostAccess(hostId, label, false); });
    connect(&_d.socket, &WebSocketService::accessGranted, this,
            [this](const QString &resource, qint64, const QString &name) { onResourceAccess(resource, name, true); });
    connect(&_d.socket, &WebSocketService::accessRevoked, this,
            [this](const QString &resource, qint64, const QString &name) { onResourceAccess(resource, name, false); });
    connect(&_d.socket, &WebSocketService::accountUpdated, this,
            [this](const QString &, const QJsonObject &message) { onAccountUpdated(message); });
    // Has to come before any outside addRefresh(), because loadAll() tells the two groups apart by
    // position alone.
    registerAccountLists();
}

ServerEventRouter::~ServerEventRouter() = default;

void ServerEventRouter::registerAccountLists()
{
    // The reloads outlive this call, so they capture pointers to the lists, not locals. Those
    // objects must stay alive as long as a reload can run.
    AccountLists *lists = &_d.lists;
    // For lists that are not fetched here: the reload only raises a counter, say from 4 to 5, and
    // is done.
    const auto bump = [](ValueNotifier<int> *counter) {
        return [counter] {
            counter->set(counter->state() + 1);
            return nothing();
        };
    };
    // One "hosts" change reloads the groups as well.
    addRefresh(QStringLiteral("hosts"), [lists] { return bothOf(lists->hosts().fetch(), lists->groups().fetch()); });
    addRefresh(QStringLiteral("keys"), [lists] { return lists->keys().fetch(); });
    addRefresh(QStringLiteral("snippets"), [lists] { return lists->snippets().fetch(); });
    addRefresh(QStringLiteral("projects"), bump(&lists->projectsRefresh()));
    addRefresh(QStringLiteral("knownHosts"), bump(&lists->knownHostsRefresh()));
    // Settings changed while the app was closed.
    addRefresh(QStringLiteral("settings"), [settings = &_d.settings] { return settings->fetch(); });
    // The account itself is checked at sign-in; here only when the cloud says it changed.
    addRefresh({QStringLiteral("profile"), [auth = &_d.auth] { return auth->checkAuth(); },
                [auth = &_d.auth](const QJsonObject &message) {
                    // Applied as soon as the message comes, ahead of the debounced checkAuth().
                    // Without a "user" object, only that later check runs.
                    if (message.value(QStringLiteral("user")).isObject())
                        auth->applyUserUpdate(message.value(QStringLiteral("user")).toObject());
                },
                false});
    // Marks the border in _refreshes: with the seven entries above, indexes 0 to 6 are the
    // account's own and 7 onward belong to features.
    _ownRefreshes = _refreshes.size();
}

void ServerEventRouter::addRefresh(ListRefresh refresh)
{
    _refreshes.append(std::move(refresh));
}

void ServerEventRouter::addEvent(const QString &type, EventHandler handle)
{
    // Several handlers may share a type; they run in the order they were added.
    _events.append({type, std::move(handle)});
}

void ServerEventRouter::attach()
{
    // connectSocket() dereferences the token without asking, so this check has to come first.
    if (!_d.auth.state().token)
        return;
    // Set before connecting, as the socket's handlers ignore what arrives while it is false.
    _attached = true;
    _connectedBefore = false;
    // loadAll() reads _loadedEarly to skip what is already loading, so the flag is dropped only
    // afterwards. A later attach without loadEarly() then loads everything due.
    loadAll();
    _loadedEarly = false;
    connectSocket();
}

void ServerEventRouter::loadEarly()
{
    if (!_d.auth.state().token)
        return;
    _loadedEarly = true;
    // catchUp is not asked here: an early entry with catchUp off loads now and is left out on
    // attach.
    for (const ListRefresh &refresh : std::as_const(_refreshes))
        if (refresh.early)
            reload(refresh, QStringLiteral("home.fetchAllData"));
}

void ServerEventRouter::detach()
{
    // The registered refreshes and events stay for the next attach, and loads already started in
    // _scope run on.
    _attached = false;
    for (QTimer *timer : std::as_const(_timers))
        delete timer;
    // The hash must not keep the deleted pointers: debounceRefresh() would start them again.
    // Emptied, it makes new timers.
    _timers.clear();
}

void ServerEventRouter::connectSocket()
{
    // Status changes are not mirrored while detached, so the value is brought up to date here.
    _d.wsStatus.set(_d.socket.status());
    // On a socket that is already up, the next connected status is a return and needs a catch-up.
    // On one still down, the first connected status is not, since attach() has just loaded the
    // lists.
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
    // Example from a closed socket: the first connected status only sets this flag; after a loss,
    // the second one finds it set and refreshes.
    _connectedBefore = true;
}

void ServerEventRouter::reload(const ListRefresh &refresh, const QString &operation)
{
    // runReported() takes its arguments by value, so the task does not depend on the entry in
    // _refreshes, which may move when the list grows.
    _scope.start(runReported(refresh.reload, operation, {{QStringLiteral("resource"), refresh.resource}}), kHomeArea,
                 operation);
}

// The lists later subsystems added (workspaces, backend sessions) go out first: the client
// sends a few requests at a time, and restored tabs then connect while the account's lists
// load.
void ServerEventRouter::loadAll()
{
    const QString operation = QStringLiteral("home.fetchAllData");
    // Early entries are skipped only when loadEarly() really ran; otherwise they load here with
    // the rest.
    const auto due = [this](const ListRefresh &refresh) { return refresh.catchUp && !(_loadedEarly && refresh.early); };
    for (qsizetype at = _ownRefreshes; at < _refreshes.size(); ++at)
        if (due(_refreshes.at(at)))
            reload(_refreshes.at(at), operation);
    for (qsizetype at = 0; at < _ownRefreshes; ++at)
        if (due(_refreshes.at(at)))
            reload(_refreshes.at(at), operation);
}

void ServerEventRouter::debounceRefresh(const QString &resource)
{
    if (!_attached)
        return;
    // A reference into the hash: a resource seen for the first time gets a null entry, which the
    // new timer fills.
    QTimer *&timer = _timers[resource];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kDebounceMs);
        connect(timer, &QTimer::timeout, this, [this, resource] {
            if (!_attached)
                return;
            // Looked up when the timer fires, so entries added since the request run too. The
            // match is by name only, whatever their catchUp says.
            for (const ListRefresh &refresh : std::as_const(_refreshes))
                if (refresh.resource == resource)
                    reload(refresh, QStringLiteral("home.debounceRefresh"));
        });
    }
    // Starting a running timer begins its wait anew: requests at 0, 200 and 400 ms give one reload
    // at 750 ms.
    timer->start();
}

void ServerEventRouter::refreshEverything()
{
    // Goes through the timers, so entries that share a resource, or a "data-changed" message
    // arriving at the same time, do not cause a second round.
    for (const ListRefresh &refresh : std::as_const(_refreshes))
        if (refresh.catchUp)
            debounceRefresh(refresh.resource);
}

void ServerEventRouter::onDataChanged(const QString &resource, const QJsonObject &message)
{
    bool known = false;
    for (const ListRefresh &refresh : std::as_const(_refreshes)) {
        if (refresh.resource != resource)
            continue;
        known = true;
        // Not tied to _attached: seen also gets messages while detached, when debounceRefresh()
        // drops the reload.
        if (refresh.seen)
            refresh.seen(message);
    }
    // A resource nobody registered gets no timer.
    if (known)
        debounceRefresh(resource);
}

void ServerEventRouter::onMessage(const QString &type, const QJsonObject &message)
{
    if (!_attached)
        return;
    for (const auto &[handled, handle] : std::as_const(_events)) {
        if (handled != type)
            continue;
        // The try is inside the loop, so one failing handler does not keep the others of that type
        // from the message.
        try {
            handle(message);
        } catch (const std::exception &failure) {
            reportFailure(failure, kHomeArea, QStringLiteral("home.socketEvent"), {{QStringLiteral("type"), type}});
        }
    }
}

void ServerEventRouter::onHostAccess(qint64 hostId, const QString &label, bool granted)
{
    if (!_attached)
        return;
    // Sent at once, without waiting for the debounced list, so that the host's tabs can close
    // first.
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
        // Fetched at once, not debounced, and started in _scope directly under its own operation
        // id.
        _scope.start(_d.lists.keys().fetch(), QStringLiteral("websocket"), QStringLiteral("home.wsResourceAccess"));
    } else if (resource == QLatin1String("snippets")) {
        kind = texts.snippetResource();
        _scope.start(_d.lists.snippets().fetch(), QStringLiteral("websocket"),
                     QStringLiteral("home.wsResourceAccess"));
    } else {
        // Other resources get neither a fetch nor a toast.
        return;
    }
    const QString item = name.isEmpty() ? texts.item() : name;
    emit toastRequested(granted ? kSuccess : kInfo,
                        granted ? texts.accessToKindAdded(kind, item) : texts.accessToKindRemoved(kind, item));
}

void ServerEventRouter::requestToast(const QString &type, const QString &text)
{
    if (_attached)
        emit toastRequested(type, text);
}

void ServerEventRouter::onAccountUpdated(const QJsonObject &message)
{
    // Checked in any letter case and also while detached. The sign-out replaces the profile
    // refresh and the toast.
    if (message.value(QStringLiteral("status")).toString().toLower() == QLatin1String("passive")) {
        _scope.start(_d.auth.logout(), QStringLiteral("auth"), QStringLiteral("home.accountPassive"));
        return;
    }
    debounceRefresh(QStringLiteral("profile"));
    if (_attached)
        emit toastRequested(kInfo, l10n().accountUpdatedByAdmin());
}
