#pragma once

#include "core/notifier.h"
#include "core/task_scope.h"
#include "features/terminal/terminal_tab.h"
#include "settings/navigation.h"
#include "features/terminal/workspace_session_store.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AgentService;
class ApiService;
class LocalPtyService;
class NetworkDeviceIdService;
class StorageService;

// The one holder of the open tabs. Every change replaces the whole TabsState. Work a
// change starts in the background (ending a backend session, forgetting a persisted
// tab) belongs to the holder's task scope and never touches the tab state.
class TabsNotifier : public StateNotifier<TabsState> {
    Q_OBJECT
public:
    struct Dependencies {
        ApiService &api;
        StorageService &storage;
        NetworkDeviceIdService &deviceId;
        LocalPtyService &localPty;
        HostTerminalLayoutNotifier &hostTerminalLayout;
        ValueNotifier<std::optional<QString>> &workspaceAccountId;
        // The login credentials of a host as GET "/hosts/<id>" returned it.
        std::function<QCoro::Task<SshCredentials>(QJsonObject host)> resolveCredentials;
        // Ends the multiplexer session a closed SSH tab kept on its host; may be null.
        AgentService *agent = nullptr;
    };

    explicit TabsNotifier(Dependencies dependencies, QObject *parent = nullptr);

    void setActiveTab(const QString &id);
    void renameTab(const QString &tabId, const QString &title);
    // Closes a tab: ends its backend session (and the multiplexer session kept for it on
    // the host) or local shell in the background and chooses what comes to the front
    // when it was in front.
    void removeTab(const QString &tabId);
    // Every tab of the host, one after the other.
    void closeTabsForHost(qint64 hostId);
    // A backend session ended elsewhere: the tab goes without a DELETE of its own.
    void removeTabRemote(const QString &sessionId);
    // Sign-out, revocation, vault reset: stops local shells, back to the initial state.
    void clear();

    // An SSH terminal for the host in a workspace: the tab comes to the front at once,
    // then gets its backend session and the host's credentials (or the override).
    // Failures stay on the tab (credentialsError), never reach the caller.
    QCoro::Task<> connectHost(Host host, qint64 workspaceId,
                              std::optional<SshCredentials> credentialsOverride = std::nullopt);
    // Reads the tab's host again and resolves its credentials (the retry of a failed
    // lookup); the host's rights on the tab follow what the cloud says now.
    void reloadCredentials(const QString &tabId);
    // A local shell in a workspace; answers the new tab's id. With persist it is
    // mirrored on this device so that it comes back after a restart.
    QString openLocalTerminal(qint64 workspaceId, bool focus = true, bool persist = true,
                              const std::optional<QString> &persistedId = std::nullopt,
                              const std::optional<QString> &title = std::nullopt);
    // An SFTP browser tab; its credentials follow in the background.
    QString openSftp(const Host &host, qint64 workspaceId, bool focus = true, bool persist = true,
                     const std::optional<QString> &persistedId = std::nullopt,
                     const std::optional<QString> &title = std::nullopt);
    QString openBrowser(qint64 workspaceId, bool focus = true, const std::optional<QString> &initialUrl = std::nullopt,
                        bool persist = true, const std::optional<QString> &persistedId = std::nullopt,
                        const std::optional<QString> &title = std::nullopt);
    void updateBrowserTabUrl(const QString &tabId, const QString &url);
    // Opening the panel the first time builds the tab's assistant context from its host.
    void setAiPanelOpen(const QString &tabId, bool open);
    void setAiConversationId(const QString &tabId, const QString &conversationId);
    void appendAiMessage(const QString &tabId, const AiAgentMessage &message);
    void setAiSelectedModel(const QString &tabId, const QString &model);
    void setAiAccessMode(const QString &tabId, AiAccessMode mode);
    // No conversation id and no messages; the panel, mode, model and context stay.
    void clearAiMessages(const QString &tabId);
    // The tab keeps its own model when none is given.
    void restoreAiConversation(const QString &conversationId, const QList<AiAgentMessage> &messages,
                               const std::optional<QString> &model, const QString &tabId);
    // The host terminal layout is the grid (it serves workspaces too).
    bool gridLayout() const { return _d.hostTerminalLayout.state() == QLatin1String("grid"); }

    // A session opened elsewhere (another device, or before a restart) gets its tab.
    // Failures are reported, never passed on.
    QCoro::Task<> addRemoteTab(QString sessionId, qint64 hostId, QString hostLabel, std::optional<qint64> workspaceId);
    QCoro::Task<> rehydrateFromBackend();
    // Once per account and device in a run: reopens the local tabs persisted for
    // workspaces that still exist and forgets those of vanished ones.
    QCoro::Task<> restoreWorkspaceSessionsFromLocalDevice(std::optional<QString> accountId,
                                                          std::optional<QSet<qint64>> liveWorkspaces = std::nullopt);

    // What comes to the front after a close, among the tabs left in the group.
    static QString activeTabAfterClose(const QString &group, QList<TerminalTab> candidates,
                                       std::optional<qint64> workspaceId, bool gridLayout);

    // The host built from a persisted SFTP record whose host the cloud did not list:
    // none without a hostname; otherwise a host that may browse but holds no rights.
    static std::optional<Host> hostForPersistedSftp(const PersistedWorkspaceSession &record, const QList<Host> &hosts);

signals:
    // Tabs came back after a start, none of them in front yet: the cloud's sessions (the
    // first named, or the one in front before the restart) or this device's tab that was
    // in front (wasInFront).
    void sessionsRestored(const QString &tabId, bool wasInFront);

private:
    // A backend session as the cloud lists it.
    struct RemoteSession {
        QString sessionId;
        qint64 hostId = 0;
        QString hostLabel;
        std::optional<qint64> workspaceId;
    };
    // Its host as GET "/hosts/<id>" returned it, and read.
    struct RemoteHost {
        QJsonObject record;
        Host host;
    };

    bool hasSession(const QString &sessionId) const;
    bool claimedByPendingTab(const RemoteSession &session);
    QCoro::Task<std::optional<RemoteHost>> remoteSessionHost(RemoteSession session);
    static TerminalTab remoteTab(const RemoteSession &session, const RemoteHost &host);
    QCoro::Task<TerminalTab> withRemoteCredentials(TerminalTab tab, RemoteSession session, QJsonObject hostJson);
    QCoro::Task<std::optional<TerminalTab>> restoredTab(RemoteSession session);
    QString nextTabId(const QString &prefix, int counter) const;
    // savedKey names a restored device tab's record (an SSH tab's comes from its session).
    QString addTab(TerminalTab tab, bool focus, bool gridRule, const QString &savedKey = {});
    // Places the tab in next under a new id (as addTab does), without a change.
    QString placeTab(TabsState &next, TerminalTab tab, bool focus, bool gridRule, const QString &savedKey = {}) const;
    QString savedKeyOf(const TerminalTab &tab) const;
    std::optional<qsizetype> savedSlot(const TabsState &next, const TerminalTab &tab, const QString &key) const;
    // Where a tab stands among the tabs of its view, as the saved order can keep it: its
    // key and the keys of the tabs before and after it, nearest first.
    struct SavedPlace {
        QString key;
        QStringList before;
        QStringList after;
    };
    SavedPlace savedPlaceOf(const TabsState &state, const QString &tabId) const;
    static void keepPlace(QStringList &keys, const SavedPlace &place);
    // The tab's place is saved once the device id is known.
    void keepPlaceOf(const QString &tabId, const QString &operation);
    // This device's saved order of its tabs, read once per account and device.
    void useTabOrder(const QString &account, const QString &device);
    // The tab in front is kept for the next start, by its key in the saved order.
    void keepFrontTab();
    void changeTabOrder(const QString &account, const QString &device, const std::function<void(QStringList &)> &change);
    QCoro::Task<> changeStoredTabOrder(std::function<void(QStringList &)> change);
    QString openDeviceTab(const TerminalTab &tab, bool focus, bool gridRule,
                          const std::optional<PersistedWorkspaceSession> &record,
                          const std::optional<QString> &persistedId);
    void persistRecord(const QString &tabId, PersistedWorkspaceSession record, int counter);
    void changeTab(const QString &tabId, const std::function<void(TerminalTab &)> &change);
    // Writes one change to this device's stored copy of the tab, once the device id is known.
    using StoredTabWrite = std::function<void(const QString &account, const QString &device, const QString &record)>;
    void storeTabChange(const QString &tabId, StoredTabWrite write, const QString &operation);
    QCoro::Task<> loadCredentials(QString tabId, qint64 hostId, QString area, QString operationId,
                                  std::optional<SshCredentials> credentialsOverride);
    QCoro::Task<QList<PersistedWorkspaceSession>> loadForRestore(QString accountId, QString deviceId);
    QCoro::Task<QList<Host>> loadHostsForRestore();
    void forgetPersisted(const QString &tabId);
    QCoro::Task<> deleteBackendSession(QString sessionId);
    QCoro::Task<> persist(PersistedWorkspaceSession record);
    QCoro::Task<std::optional<QString>> deviceId();
    void closeTab(const QString &tabId, bool remote);

    Dependencies _d;
    WorkspaceSessionStore _store;
    // Tab id to the id of its persisted copy on this device.
    QHash<QString, QString> _persistedIds;
    // The keys of this device's tabs (a workspace's, and the hosts view's SSH tabs) in their
    // order, for restoring each at its place whichever of the cloud's sessions and this
    // device's records comes back first, and whatever order the cloud lists sessions in.
    QStringList _tabOrder;
    QString _tabOrderAccount;
    QString _tabOrderDevice;
    // The key of the tab that was in front when the app last ran (read with the order),
    // and the last one kept since.
    QString _frontBefore;
    QString _frontKept;
    // "account:device" pairs already restored in this run.
    QSet<QString> _restored;
    // Last: its tasks see the holder gone before any other member goes.
    TaskScope _tasks;
};
