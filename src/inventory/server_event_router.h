#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountLists;
class AuthNotifier;
class QTimer;
class SettingsNotifier;
class WebSocketService;

// Binds the cloud's event socket to the cloud lists while the home screen is shown. Whoever
// owns a list registers its reload under the "data-changed" resource the cloud names it by
// (the account's own lists here, a feature's through its refreshes); each such message
// runs every reload of that resource, debounced 350 ms per resource. A message type a
// feature registered goes to its handler. Every registered list loads when the screen
// attaches and once more when the socket comes back after a loss, so events missed while
// offline are caught up. Every load is its own task in the router's scope: a failure is
// reported with its operation id and stops nothing else.
class ServerEventRouter : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 350;
    using Refresh = std::function<QCoro::Task<>()>;

    struct Dependencies {
        WebSocketService &socket;
        ValueNotifier<QString> &wsStatus;
        AuthNotifier &auth;
        SettingsNotifier &settings;
        AccountLists &lists;
    };

    explicit ServerEventRouter(Dependencies dependencies, QObject *parent = nullptr);
    ~ServerEventRouter() override;

    struct ListRefresh {
        // The "data-changed" resource, as the cloud sends it ("hosts", "monitor").
        QString resource;
        Refresh reload;
        // Reads each "data-changed" message of the resource as it comes, before the
        // debounced reload; optional.
        std::function<void(const QJsonObject &message)> seen = {};
        // Whether the reload also runs on attach and after a reconnection.
        bool catchUp = true;
        // Loaded by loadEarly() (then not again on the attach that follows).
        bool early = false;
    };
    using EventHandler = std::function<void(const QJsonObject &message)>;

    // Lists registered before attach() load in registration order; those of later
    // subsystems (workspaces, backend sessions) go out first.
    void addRefresh(ListRefresh refresh);
    void addRefresh(const QString &resource, Refresh reload) { addRefresh({resource, std::move(reload)}); }
    // A socket message of this "type", handed over while attached.
    void addEvent(const QString &type, EventHandler handle);

    // The home screen is shown: mirror the socket's status, route its events and connect
    // it. Does nothing without a session token.
    void attach();
    // The home screen is being made: the early lists load now, before its first paint.
    // Does nothing without a session token.
    void loadEarly();
    // The home screen went: pending refreshes are dropped and events that need a shown
    // screen do nothing.
    void detach();
    bool attached() const { return _attached; }

    // Starts every account list's load at once, each caught and reported on its own.
    void loadAll();
    // Runs the resource's reloads 350 ms after the last request for it, while attached.
    void debounceRefresh(const QString &resource);
    // A toast a feature asks for on an event ("info" or "success"); none while detached.
    void requestToast(const QString &type, const QString &text);

signals:
    // Access to a shared host was revoked: its tabs must close.
    void hostAccessRevoked(qint64 hostId);
    void remoteSessionCreated(const QString &sessionId, qint64 hostId, const QString &hostLabel,
                              std::optional<qint64> workspaceId);
    void remoteSessionDestroyed(const QString &sessionId);
    // A toast for the home screen; type "info" or "success".
    void toastRequested(const QString &type, const QString &text);

private:

    void connectSocket();
    void onStatusChanged();
    void onDataChanged(const QString &resource, const QJsonObject &message);
    void onMessage(const QString &type, const QJsonObject &message);
    void registerAccountLists();
    void onHostAccess(qint64 hostId, const QString &label, bool granted);
    void onResourceAccess(const QString &resource, const QString &name, bool granted);
    void onAccountUpdated(const QJsonObject &message);
    void refreshEverything();
    void reload(const ListRefresh &refresh, const QString &operation);

    Dependencies _d;
    // The account's own lists first, then what later subsystems added.
    QList<ListRefresh> _refreshes;
    qsizetype _ownRefreshes = 0;
    QList<std::pair<QString, EventHandler>> _events;
    QHash<QString, QTimer *> _timers;
    bool _attached = false;
    bool _connectedBefore = false;
    bool _loadedEarly = false;
    TaskScope _scope;
};
