/*
 * Holds the open terminal tabs, the active tab, and the link from a tab to its saved record. A
 * change copies the state, edits the copy and publishes it with setState. Backend calls, the
 * device id lookup and the store writes that depend on it run in coroutines, which check a guard
 * after waiting before they go on. _persistedIds leads from a tab id to its record id; renaming
 * and closing use it to find the record, and restoring fills it again without saving a second one.
 */
#include "providers/tabs_provider.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "services/api_service.h"
#include "services/local_pty_service.h"
#include "services/network_device_id.h"
#include "core/error_sink.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

// Areas under which tasks are started and failures are reported.
const QString kTerminal = QStringLiteral("terminal");
const QString kWorkspaces = QStringLiteral("workspaces");
const QString kGridLayout = QStringLiteral("grid");

// The clock gives milliseconds, so the factor 1000 adds digits but no precision. The counter tells
// apart records made in the same millisecond, as in "workspace-1700000000000000-3".
QString persistedRecordId(int counter)
{
    return QStringLiteral("workspace-") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-')
        + QString::number(counter);
}

} // namespace

TabsNotifier::TabsNotifier(Dependencies dependencies, QObject *parent)
    : StateNotifier<TabsState>(TabsState{}, parent), _d(dependencies), _store(dependencies.storage)
{
}

// The time alone could repeat for two tabs opened within one millisecond; the raised tab counter
// keeps their ids apart.
QString TabsNotifier::nextTabId(const QString &prefix, int counter) const
{
    return prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(counter);
}

void TabsNotifier::setActiveTab(const QString &id)
{
    // Choosing the tab that is already active publishes nothing.
    if (id == state().activeTabId)
        return;
    TabsState next = state();
    next.activeTabId = id;
    setState(std::move(next));
}

void TabsNotifier::renameTab(const QString &tabId, const QString &title)
{
    // A blank title is ignored and the tab keeps its old one.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    TabsState next = state();
    for (TerminalTab &tab : next.tabs)
        if (tab.tabId == tabId)
            tab.title = trimmed;
    setState(std::move(next));
    // A tab without a saved record gives an empty id here, and the rename then stays in memory
    // only.
    const QString recordId = _persistedIds.value(tabId);
    if (recordId.isEmpty())
        return;
    // Read before the task waits, so a change of account in the meantime cannot send the title to
    // the other account's records.
    const std::optional<QString> accountId = _d.workspaceAccountId.state();
    // The lambda captures nothing and gets its data as parameters, which the coroutine keeps for
    // itself. Captures would be gone after the first wait, since the lambda object dies with this
    // statement.
    _tasks.start(
        [](TabsNotifier *self, TaskScope::Guard guard, std::optional<QString> account, QString record,
           QString name) -> QCoro::Task<> {
            const std::optional<QString> device = co_await self->deviceId();
            if (guard.cancelled() || !account || !device)
                co_return;
            self->_store.updateTitle(*account, *device, record, name);
        }(this, _tasks.guard(), accountId, recordId, trimmed),
        kWorkspaces, QStringLiteral("tabs.renameTab"));
}

// Picks what to show after the active tab closes. With the grid layout and a terminal left, it is
// the grid of that group; otherwise the last remaining tab, or the group's content view when none
// is left. In workspace 7 with one ssh tab left, the grid layout gives "grid-workspace-7".
QString TabsNotifier::activeTabAfterClose(const QString &group, QList<TerminalTab> candidates,
                                          std::optional<qint64> workspaceId, bool gridLayout)
{
    // A tab from a workspace yields only to tabs of the same workspace. The list is passed by
    // value, so this filter leaves the caller's list alone.
    if (workspaceId)
        candidates.removeIf([&](const TerminalTab &tab) { return tab.workspaceId != workspaceId; });
    const bool terminalLeft =
        std::any_of(candidates.begin(), candidates.end(), [](const TerminalTab &tab) { return tab.isTerminal(); });
    if (gridLayout && terminalLeft && group == tab_ids::kHostsGroup)
        return tab_ids::kGridHosts;
    if (gridLayout && terminalLeft && group == tab_ids::kWorkspacesGroup && workspaceId)
        return tab_ids::gridWorkspace(*workspaceId);
    if (candidates.isEmpty())
        return tab_ids::content(group);
    return candidates.last().tabId;
}

void TabsNotifier::removeTab(const QString &tabId)
{
    closeTab(tabId, false);
}

void TabsNotifier::removeTabRemote(const QString &sessionId)
{
    // The loop must end once closeTab has run, because that replaces the list being walked.
    for (const TerminalTab &tab : state().tabs)
        if (tab.sessionId == sessionId) {
            closeTab(tab.tabId, true);
            return;
        }
}

void TabsNotifier::closeTab(const QString &tabId, bool remote)
{
    const TerminalTab *found = state().tab(tabId);
    // Copied, because the pointer leads into the state that setState replaces below.
    const std::optional<TerminalTab> closed = found ? std::optional(*found) : std::nullopt;
    forgetPersisted(tabId);
    // A close that came from the remote side sends no delete call; a local one does, if the tab
    // has a session.
    if (closed && !remote && closed->type == QLatin1String("ssh") && closed->sessionId)
        _tasks.start(deleteBackendSession(*closed->sessionId), kTerminal, QStringLiteral("tabs.removeTab"));
    if (closed && closed->type == QLatin1String("shell"))
        _tasks.start(_d.localPty.stop(tabId), kTerminal, QStringLiteral("tabs.stopLocalTerminal"));

    TabsState next = state();
    next.tabs.removeIf([&](const TerminalTab &tab) { return tab.tabId == tabId; });
    const QString group = closed ? closed->group : tab_ids::kHostsGroup;
    QList<TerminalTab> candidates;
    // Gathered after the removal, so the closed tab cannot be chosen as its own successor.
    for (const TerminalTab &tab : next.tabs)
        if (tab.group == group)
            candidates.append(tab);
    // Closing a tab in the background leaves the active one as it is.
    if (next.activeTabId == tabId)
        next.activeTabId = activeTabAfterClose(group, candidates, closed ? closed->workspaceId : std::nullopt,
                                               _d.hostTerminalLayout.state() == kGridLayout);
    next.activeTabPerView.insert(group, next.activeTabId);
    // tabId may refer into the state replaced here, as it does when removeTabRemote calls, so it
    // must not be read after this line.
    setState(std::move(next));
}

void TabsNotifier::closeTabsForHost(qint64 hostId)
{
    // The ids are collected first, since each removeTab replaces the tab list.
    QStringList ids;
    for (const TerminalTab &tab : state().tabs)
        if (tab.hostId == hostId)
            ids.append(tab.tabId);
    for (const QString &id : ids)
        removeTab(id);
}

// The backend forgets a session in the background; a failure is of no interest.
QCoro::Task<> TabsNotifier::deleteBackendSession(QString sessionId)
{
    try {
        // The session id is a by-value parameter, so it outlives the closed tab while the call is
        // under way.
        co_await _d.api.del(QStringLiteral("/sessions/") + sessionId);
    } catch (const std::exception &) {
    }
}

// Turns an empty id into no value, which gives callers a single test for an unknown device.
QCoro::Task<std::optional<QString>> TabsNotifier::deviceId()
{
    const QString id = co_await _d.deviceId.getID();
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

// Removes the saved record in the background, following the same steps as renameTab. Without an
// account or a device id, the record stays in the store.
void TabsNotifier::forgetPersisted(const QString &tabId)
{
    const QString recordId = _persistedIds.value(tabId);
    if (recordId.isEmpty())
        return;
    const std::optional<QString> accountId = _d.workspaceAccountId.state();
    _tasks.start(
        [](TabsNotifier *self, TaskScope::Guard guard, std::optional<QString> account,
           QString record) -> QCoro::Task<> {
            const std::optional<QString> device = co_await self->deviceId();
            if (guard.cancelled() || !account || !device)
                co_return;
            self->_store.remove(*account, *device, record);
        }(this, _tasks.guard(), accountId, recordId),
        kWorkspaces, QStringLiteral("tabs.forgetPersisted"));
}

QCoro::Task<> TabsNotifier::persist(PersistedWorkspaceSession record)
{
    // The guard and the account are both taken before the first wait, so a cancellation during it
    // is noticed and the record goes to the account that was current when the tab opened.
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> account = _d.workspaceAccountId.state();
    const std::optional<QString> device = co_await deviceId();
    if (guard.cancelled() || !account || account->isEmpty() || !device)
        co_return;
    _store.append(record, *account, *device);
}

// Adds the tab at once and returns its id, leaving the saving to a task. With persist a new record
// is made; otherwise a given persistedId ties the tab to a record that already exists. If both are
// given, persist wins.
QString TabsNotifier::openLocalTerminal(qint64 workspaceId, bool focus, bool persist,
                                        const std::optional<QString> &persistedId, const std::optional<QString> &title)
{
    TabsState next = state();
    const int counter = next.tabCounter + 1;
    TerminalTab tab;
    tab.tabId = nextTabId(QStringLiteral("local-"), counter);
    tab.hostId = -1;
    tab.hostLabel = QStringLiteral("Local Terminal");
    tab.title = title.value_or(QStringLiteral("Local Terminal"));
    tab.type = QStringLiteral("shell");
    tab.group = tab_ids::kWorkspacesGroup;
    tab.workspaceId = workspaceId;
    next.tabs.append(tab);
    next.tabCounter = counter;
    // In the grid layout the workspace's grid becomes active, not the single tab.
    if (focus) {
        next.activeTabId =
            _d.hostTerminalLayout.state() == kGridLayout ? tab_ids::gridWorkspace(workspaceId) : tab.tabId;
        next.activeTabPerView.insert(tab_ids::kWorkspacesGroup, next.activeTabId);
    }
    setState(std::move(next));
    if (persist) {
        PersistedWorkspaceSession record;
        record.id = persistedRecordId(counter);
        record.kind = QStringLiteral("localTerminal");
        record.workspaceId = workspaceId;
        record.title = QStringLiteral("Local Terminal");
        record.createdAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        // Linked now and not after the write, so renameTab and closeTab know the record id from
        // the start.
        _persistedIds.insert(tab.tabId, record.id);
        // The bool parameter persist hides the method of that name, hence the explicit this.
        _tasks.start(this->persist(record), kWorkspaces, QStringLiteral("tabs.persistLocalTerminal"));
    } else if (persistedId) {
        _persistedIds.insert(tab.tabId, *persistedId);
    }
    return tab.tabId;
}

// Shows a backend session as a tab in three steps: a session already shown is ignored, a matching
// ssh tab still without a session takes it over, and only then is the host loaded for a new tab.
QCoro::Task<> TabsNotifier::addRemoteTab(QString sessionId, qint64 hostId, QString hostLabel,
                                         std::optional<qint64> workspaceId)
{
    const TaskScope::Guard guard = _tasks.guard();
    // Reads the current state on each call, so it can be asked again after the wait.
    const auto hasSession = [this, &sessionId] {
        return std::any_of(state().tabs.begin(), state().tabs.end(),
                           [&](const TerminalTab &tab) { return tab.sessionId == sessionId; });
    };
    if (hasSession())
        co_return;
    const QString group = workspaceId ? tab_ids::kWorkspacesGroup : tab_ids::kHostsGroup;
    {
        // This copy ends with the block, so no outdated state is carried across the wait below.
        TabsState next = state();
        for (TerminalTab &tab : next.tabs)
            if (tab.type == QLatin1String("ssh") && tab.hostId == hostId && tab.workspaceId == workspaceId
                && !tab.sessionId) {
                tab.sessionId = sessionId;
                setState(std::move(next));
                co_return;
            }
    }
    try {
        const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/") + QString::number(hostId));
        // Another call may have added the same session while the host was loading.
        if (guard.cancelled() || hasSession())
            co_return;
        // Copied only after the wait, so that tabs opened or closed meanwhile are not undone.
        TabsState next = state();
        const int counter = next.tabCounter + 1;
        TerminalTab tab;
        tab.tabId = nextTabId(QStringLiteral("tab-"), counter);
        tab.hostId = hostId;
        tab.hostLabel = json::stringOr(host, QStringLiteral("label"));
        tab.title = hostLabel.isEmpty() ? tab.hostLabel : hostLabel;
        tab.type = QStringLiteral("ssh");
        tab.group = group;
        tab.workspaceId = workspaceId;
        tab.sessionId = sessionId;
        next.tabs.append(tab);
        next.tabCounter = counter;
        setState(std::move(next));
    } catch (const std::exception &failure) {
        // Reported and not passed on, so rehydrateFromBackend can continue with its next session.
        reportFailure(failure, kTerminal, QStringLiteral("tabs.addRemoteTab"));
    }
}

QCoro::Task<> TabsNotifier::rehydrateFromBackend()
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QJsonArray sessions = co_await _d.api.getList(QStringLiteral("/sessions"));
        if (guard.cancelled())
            co_return;
        for (const QJsonValue &entry : sessions) {
            const QJsonObject session = entry.toObject();
            const QJsonValue sessionId = session.value(QStringLiteral("session_id"));
            const QJsonValue hostId = session.value(QStringLiteral("host_id"));
            // An entry without a text session id or a whole host id is skipped, and the rest still
            // load; a host_id of 12.5 or "12" does not count.
            if (!sessionId.isString() || !hostId.isDouble() || hostId.toDouble() != std::trunc(hostId.toDouble()))
                continue;
            const std::optional<qint64> workspaceId = json::optInt(session, QStringLiteral("workspace_id"));
            // Awaited one at a time, so each call sees the tabs added before it and a repeated
            // session id adds no second tab.
            co_await addRemoteTab(sessionId.toString(), qint64(hostId.toDouble()),
                                  json::stringOr(session, QStringLiteral("host_label")), workspaceId);
            if (guard.cancelled())
                co_return;
        }
    } catch (const std::exception &failure) {
        reportFailure(failure, kTerminal, QStringLiteral("tabs.rehydrateFromBackend"));
    }
}

QCoro::Task<> TabsNotifier::restoreWorkspaceSessionsFromLocalDevice(std::optional<QString> accountId)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const std::optional<QString> device = co_await deviceId();
        if (guard.cancelled() || !accountId || accountId->isEmpty() || !device)
            co_return;
        const QString key = *accountId + QLatin1Char(':') + *device;
        if (_restored.contains(key))
            co_return;
        // Marked before the list is fetched, so a second call during the wait does not open the
        // same tabs twice. The mark stays until clear().
        _restored.insert(key);
        const QJsonArray rows = co_await _d.api.getList(QStringLiteral("/workspaces"));
        if (guard.cancelled())
            co_return;
        QSet<qint64> existing;
        for (const QJsonValue &row : rows)
            if (const auto id = json::optInt(row.toObject(), QStringLiteral("id")))
                existing.insert(*id);
        // Runs before load, so records dropped for workspaces that are no longer listed are not
        // reopened.
        _store.prune(*accountId, *device, existing);
        for (const PersistedWorkspaceSession &record : _store.load(*accountId, *device)) {
            // Opened without focus and without a new record; the existing record id is handed
            // over, so a later rename or close reaches it.
            if (record.kind == QLatin1String("localTerminal"))
                openLocalTerminal(record.workspaceId, false, false, record.id,
                                  record.title.isEmpty() ? std::nullopt : std::optional(record.title));
            // SFTP and browser tabs come back once their views exist; their records stay.
        }
    } catch (const std::exception &failure) {
        reportFailure(failure, kWorkspaces, QStringLiteral("tabs.restoreWorkspaceSessionsFromLocalDevice"));
    }
}

// Stops the local shells and empties the state, but leaves the saved records and the backend
// sessions alone. Emptying _restored lets the same account be restored again.
void TabsNotifier::clear()
{
    for (const TerminalTab &tab : state().tabs)
        if (tab.type == QLatin1String("shell"))
            _tasks.start(_d.localPty.stop(tab.tabId), kTerminal, QStringLiteral("tabs.stopLocalTerminal"));
    _persistedIds.clear();
    _restored.clear();
    setState(TabsState{});
}
