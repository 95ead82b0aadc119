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

// Binds the cloud's event socket to the account's lists while the home screen is shown:
// each event becomes a refresh (debounced 350 ms per refresh key), a list change, a
// signal for the tab state, or a toast. When the socket comes back after a loss, every
// list is refreshed once, so events missed while offline are caught up. Every refresh
// and every list load is its own task in the router's scope: a failure is reported
// with its operation id and stops nothing else.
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

    // Lists of other subsystems (workspaces, backend sessions), which the home screen loads
    // itself: refreshed under their key on "data-changed" and after a reconnection.
    void addRefresh(const QString &key, Refresh action);

    // The home screen is shown: mirror the socket's status, route its events and connect
    // it. Does nothing without a session token.
    void attach();
    // The home screen went: pending refreshes are dropped and events that need a shown
    // screen do nothing.
    void detach();
    bool attached() const { return _attached; }

    // Starts every account list's load at once, each caught and reported on its own.
    void loadAll();
    // Runs the key's refresh 350 ms after the last request for it, while attached.
    void debounceRefresh(const QString &key);

signals:
    // Access to a shared host was revoked: its tabs must close.
    void hostAccessRevoked(qint64 hostId);
    void remoteSessionCreated(const QString &sessionId, qint64 hostId, const QString &hostLabel,
                              std::optional<qint64> workspaceId);
    void remoteSessionDestroyed(const QString &sessionId);
    // A shared database's access was revoked or changed: the database workspace windows end.
    void databaseWorkspacesMustEnd();
    // A toast for the home screen; type "info" or "success".
    void toastRequested(const QString &type, const QString &text);

private:
    struct Entry {
        QString key;
        Refresh action;
    };
    // A shared profile's access as compared before and after a change: its role and its
    // permissions as a structure, so a change of key order alone changes nothing.
    struct SharedAccess {
        QString role;
        QJsonObject permissions;
        bool operator==(const SharedAccess &) const = default;
    };

    void connectSocket();
    void onStatusChanged();
    void onDataChanged(const QString &resource, const QJsonObject &message);
    void onHostAccess(qint64 hostId, const QString &label, bool granted);
    void onResourceAccess(const QString &resource, const QString &name, bool granted);
    void onPortForwardingRulesRemoved(qint64 hostId, const QString &label, qint64 count);
    void onVpnStatus(const QString &status, const QString &ip, const QString &hostname, const QString &reason,
                     const QString &machineId);
    void onAccountUpdated(const QJsonObject &message);
    void refreshEverything();
    QCoro::Task<> checkDatabases(QJsonObject message);
    QHash<qint64, SharedAccess> sharedDatabaseSignature() const;
    QList<Entry> loads() const;
    Refresh refreshFor(const QString &key);

    Dependencies _d;
    // Refreshes added by later subsystems.
    QList<Entry> _added;
    QHash<QString, QTimer *> _timers;
    QJsonObject _lastDatabasesMessage;
    bool _attached = false;
    bool _connectedBefore = false;
    TaskScope _scope;
};
