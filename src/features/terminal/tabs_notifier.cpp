/*
 * Holds the list of open tabs as one immutable-style state: a change copies the state, edits the
 * copy and publishes it with setState. Tabs opened here also get a stored record, tied to the tab
 * id through _persistedIds, while SSH tabs are known by the cloud's session id. After a restart
 * the cloud's sessions and this device's records load independently, and a shared saved order puts
 * both kinds back in place. Storage work first waits for the device id, so it runs as background
 * tasks that take the account as it was when they began.
 */
#include "features/terminal/tabs_notifier.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "core/json_read.h"
#include "features/terminal/agent_service.h"
#include "cloud/api_service.h"
#include "features/terminal/local_pty_service.h"
#include "features/terminal/terminal_trace.h"
#include "cloud/network_device_id_service.h"
#include "core/error_sink.h"
#include "storage/storage_service.h"
#include "features/terminal/web_address.h"
#include "l10n/failure_text.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// These two name the area under which failures are reported and background tasks are started: one
// for sessions and shells, the other for stored records and the tab order.
const QString kTerminal = QStringLiteral("terminal");
const QString kWorkspaces = QStringLiteral("workspaces");
// An SSH tab's key in the saved tab order (a local tab's is its record id).
const QLatin1String kSshOrderPrefix("ssh:");

// The prefix keeps session ids apart from record ids in one saved list: session "abc" becomes
// "ssh:abc", while a record id starts with "workspace-". Each restore relies on this to drop only
// stale keys of its own kind.
QString sshOrderKey(const QString &sessionId)
{
    return kSshOrderPrefix + sessionId;
}
// The value of the layout setting that makes the grid, not a single terminal, the thing that comes
// to the front.
const QString kGridLayout = QStringLiteral("grid");

// Builds the id from the clock in milliseconds times 1000 and the tab counter, so two records made
// in the same millisecond still differ: clock 5 with counter 3 gives "workspace-5000-3".
QString persistedRecordId(int counter)
{
    return QStringLiteral("workspace-") + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-')
        + QString::number(counter);
}

// Failure reports say only whether a session id was there, not the id itself. A missing workspace
// goes in as an empty QVariant, so the key is present either way.
QVariantMap remoteSessionContext(const QString &sessionId, qint64 hostId, std::optional<qint64> workspaceId)
{
    return {{QStringLiteral("session_id_present"), !sessionId.isEmpty()},
            {QStringLiteral("host_id"), hostId},
            {QStringLiteral("workspace_id"), workspaceId ? QVariant(*workspaceId) : QVariant()}};
}

} // namespace

TabsNotifier::TabsNotifier(Dependencies dependencies, QObject *parent)
    : StateNotifier<TabsState>(TabsState{}, parent), _d(dependencies), _store(dependencies.storage)
{
    // Every published state leads to keepFrontTab, so the code that moves a tab to the front need
    // not store that itself. It runs on changes of any kind and therefore has to return early when
    // the front tab is the same.
    connect(this, &Notifier::changed, this, &TabsNotifier::keepFrontTab);
}

// The clock alone could give two tabs opened within one millisecond the same id; the counter,
// which placeTab raises for each tab, tells them apart.
QString TabsNotifier::nextTabId(const QString &prefix, int counter) const
{
    return prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(counter);
}

// The id need not belong to a tab: placeTab and activeTabAfterClose put grid and content ids into
// the same field. Choosing what is already in front publishes nothing.
void TabsNotifier::setActiveTab(const QString &id)
{
    if (id == state().activeTabId)
        return;
    TabsState next = state();
    next.activeTabId = id;
    setState(std::move(next));
}

// Changes the title in the state at once and in the stored record later, through storeTabChange. A
// title of blanks only is ignored, so the tab keeps the one it has.
void TabsNotifier::renameTab(const QString &tabId, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    TabsState next = state();
    for (TerminalTab &tab : next.tabs)
        if (tab.tabId == tabId)
            tab.title = trimmed;
    setState(std::move(next));
    storeTabChange(
        tabId,
        [this, trimmed](const QString &account, const QString &device, const QString &record) {
            _store.updateTitle(account, device, record, trimmed);
        },
        QStringLiteral("tabs.renameTab"));
}

// Applies a write to the stored record behind a tab. A tab without a record, such as an SSH tab,
// has no entry in _persistedIds and ends here quietly. The caller's write runs only when both the
// account and the device id are known.
void TabsNotifier::storeTabChange(const QString &tabId, StoredTabWrite write, const QString &operation)
{
    const QString recordId = _persistedIds.value(tabId);
    if (recordId.isEmpty())
        return;
    // Read before the wait for the device id, so an account switch meanwhile cannot send the write
    // to the new account's records.
    const std::optional<QString> accountId = _d.workspaceAccountId.state();
    // The lambda captures nothing and gets what it needs as parameters. Captures live in the
    // closure, a temporary that is gone once the coroutine suspends, while parameters are kept in
    // the coroutine's own frame.
    _tasks.start(
        [](TabsNotifier *self, TaskScope::Guard guard, std::optional<QString> account, QString record,
           StoredTabWrite write) -> QCoro::Task<> {
            const std::optional<QString> device = co_await guard(self->deviceId());
            if (!account || !device)
                co_return;
            write(*account, *device, record);
        }(this, _tasks.guard(), accountId, recordId, std::move(write)),
        kWorkspaces, operation);
}

// Picks what comes to the front after the front tab closed, from the tabs left in its group. A
// closed workspace tab narrows the choice to its workspace. With the grid on and a terminal left
// the grid wins; otherwise the last tab in the list does, and with none left the group's content
// page.
QString TabsNotifier::activeTabAfterClose(const QString &group, QList<TerminalTab> candidates,
                                          std::optional<qint64> workspaceId, bool gridLayout)
{
    if (workspaceId)
        candidates.removeIf([&](const TerminalTab &tab) { return tab.workspaceId != workspaceId; });
    // Counts terminals only: if just a browser or SFTP tab remains, there is nothing for a grid to
    // show and that tab comes to the front itself.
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

// For a session that is already gone on the cloud's side: the tab closes without the destroy and
// delete requests that removeTab sends. An unknown session id changes nothing.
void TabsNotifier::removeTabRemote(const QString &sessionId)
{
    for (const TerminalTab &tab : state().tabs)
        if (tab.sessionId == sessionId) {
            closeTab(tab.tabId, true);
            // The loop must stop here, since closeTab has just replaced the list it walks.
            return;
        }
}

// Shared end of removeTab and removeTabRemote. It first starts the clean-up outside the state
// (record, saved order, session, local process) and then publishes the state without the tab. An
// id with no tab still passes through, but starts no session or shell work.
void TabsNotifier::closeTab(const QString &tabId, bool remote)
{
    const TerminalTab *found = state().tab(tabId);
    // A copy, because the pointer leads into the current state, and the tab's type, group and
    // workspace are needed while the next one is built.
    const std::optional<TerminalTab> closed = found ? std::optional(*found) : std::nullopt;
    forgetPersisted(tabId);
    // forgetPersisted removes record ids from the saved order, but an SSH tab has no record; its
    // key is made from the session id and has to be removed separately. A tab still waiting for
    // its session id has no key yet.
    if (closed && closed->type == QLatin1String("ssh") && closed->sessionId)
        _tasks.start(changeStoredTabOrder([key = sshOrderKey(*closed->sessionId)](QStringList &keys) {
                         keys.removeAll(key);
                     }),
                     kWorkspaces, QStringLiteral("tabs.removeTab.order"));
    if (closed && !remote && closed->type == QLatin1String("ssh") && closed->sessionId) {
        // Started before the tab goes: it marks the session as being destroyed at once,
        // so the view disposed below leaves the SSH client to it.
        if (_d.agent)
            _tasks.start(_d.agent->destroyIfLive(*closed->sessionId), kTerminal, QStringLiteral("agent.destroyIfLive"));
        _tasks.start(deleteBackendSession(*closed->sessionId), kTerminal, QStringLiteral("tabs.removeTab"));
    }
    // Local shells are registered with the pty service under their tab id, so that id is what
    // stops them.
    if (closed && closed->type == QLatin1String("shell"))
        _tasks.start(_d.localPty.stop(tabId), kTerminal, QStringLiteral("tabs.stopLocalTerminal"));

    TabsState next = state();
    next.tabs.removeIf([&](const TerminalTab &tab) { return tab.tabId == tabId; });
    const QString group = closed ? closed->group : tab_ids::kHostsGroup;
    QList<TerminalTab> candidates;
    for (const TerminalTab &tab : next.tabs)
        if (tab.group == group)
            candidates.append(tab);
    // Closing a tab in the background leaves the front one alone; a successor is chosen only when
    // the closed tab was in front.
    if (next.activeTabId == tabId)
        next.activeTabId = activeTabAfterClose(group, candidates, closed ? closed->workspaceId : std::nullopt,
                                               _d.hostTerminalLayout.state() == kGridLayout);
    next.activeTabPerView.insert(group, next.activeTabId);
    setState(std::move(next));
}

void TabsNotifier::closeTabsForHost(qint64 hostId)
{
    // The ids are collected first because each removeTab publishes a new state, which would pull
    // the list away from under a loop over it.
    QStringList ids;
    for (const TerminalTab &tab : state().tabs)
        if (tab.host.id == hostId)
            ids.append(tab.tabId);
    for (const QString &id : ids)
        removeTab(id);
}

// The backend forgets a session in the background; a failure is of no interest.
QCoro::Task<> TabsNotifier::deleteBackendSession(QString sessionId)
{
    // The failure is swallowed here rather than passed on, so it does not reach the task that
    // started the request, and the tab stays closed whatever the cloud answers.
    try {
        co_await _d.api.del(QStringLiteral("/sessions/") + sessionId);
    } catch (const std::exception &) {
    }
}

// Turns an empty id into none, so callers have one test for "this device cannot be named" and skip
// their storage work.
QCoro::Task<std::optional<QString>> TabsNotifier::deviceId()
{
    const QString id = co_await _d.deviceId.getID();
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

// Deletes the stored record of a closed tab and takes its id out of the saved order. Both happen
// after the same wait with no suspension between them, so no other task sees the record gone but
// its place still listed.
void TabsNotifier::forgetPersisted(const QString &tabId)
{
    const QString recordId = _persistedIds.value(tabId);
    if (recordId.isEmpty())
        return;
    const std::optional<QString> accountId = _d.workspaceAccountId.state();
    _tasks.start(
        [](TabsNotifier *self, TaskScope::Guard guard, std::optional<QString> account,
           QString record) -> QCoro::Task<> {
            const std::optional<QString> device = co_await guard(self->deviceId());
            if (!account || !device)
                co_return;
            self->_store.remove(*account, *device, record);
            self->changeTabOrder(*account, *device, [&](QStringList &keys) { keys.removeAll(record); });
        }(this, _tasks.guard(), accountId, recordId),
        kWorkspaces, QStringLiteral("tabs.forgetPersisted"));
}

// Stores a new record and puts its id at the end of the saved order, which matches placeTab
// putting a newly opened device tab last. Without an account or device id nothing is stored and
// the tab lives for this run only.
QCoro::Task<> TabsNotifier::persist(PersistedWorkspaceSession record)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> account = _d.workspaceAccountId.state();
    const std::optional<QString> device = co_await guard(deviceId());
    if (!account || account->isEmpty() || !device)
        co_return;
    _store.append(record, *account, *device);
    changeTabOrder(*account, *device, [&](QStringList &keys) { keys.append(record.id); });
}

// Makes the cached order and the former front tab those of the given account and device. They are
// loaded once and then kept in memory, so a repeated call with the same pair does not read storage
// again or lose the remembered front tab.
void TabsNotifier::useTabOrder(const QString &account, const QString &device)
{
    if (_tabOrderAccount == account && _tabOrderDevice == device)
        return;
    _tabOrder = _store.loadOrder(account, device);
    _frontBefore = _store.loadFront(account, device);
    _tabOrderAccount = account;
    _tabOrderDevice = device;
}

// The one way the saved order is edited: the change works on the cached list, and storage is
// written only if the list came out different. Even a change that does nothing has a use, as it
// loads the order that savedSlot reads.
void TabsNotifier::changeTabOrder(const QString &account, const QString &device,
                                  const std::function<void(QStringList &)> &change)
{
    useTabOrder(account, device);
    const QStringList before = _tabOrder;
    change(_tabOrder);
    if (_tabOrder != before)
        _store.saveOrder(account, device, _tabOrder);
}

// Remembers the front tab under its saved key, since tab ids are made anew on each run. Grid and
// content ids match no tab, and a tab without a key cannot be found again, so in both cases the
// last stored front tab stays.
void TabsNotifier::keepFrontTab()
{
    const TerminalTab *front = state().tab(state().activeTabId);
    const QString key = front ? savedKeyOf(*front) : QString();
    if (key.isEmpty() || key == _frontKept)
        return;
    // Set before the background write, so that further state changes during the wait do not start
    // the same write again.
    _frontKept = key;
    _tasks.start(
        [](TabsNotifier *self, TaskScope::Guard guard, std::optional<QString> account, QString front) -> QCoro::Task<> {
            const std::optional<QString> device = co_await guard(self->deviceId());
            if (!account || account->isEmpty() || !device)
                co_return;
            // What was in front last time is read before it is written over.
            self->useTabOrder(*account, *device);
            self->_store.saveFront(*account, *device, front);
        }(this, _tasks.guard(), _d.workspaceAccountId.state(), key),
        kWorkspaces, QStringLiteral("tabs.keepFrontTab"));
}

// Applies a change to the saved order once the device id is known. The change is a function and
// not a finished list, so it works on the order as it stands after the wait and keeps edits other
// tasks made meanwhile.
QCoro::Task<> TabsNotifier::changeStoredTabOrder(std::function<void(QStringList &)> change)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<QString> account = _d.workspaceAccountId.state();
    const std::optional<QString> device = co_await guard(deviceId());
    if (!account || account->isEmpty() || !device)
        co_return;
    changeTabOrder(*account, *device, change);
}

namespace {

// Gives tab ids a readable start by type; a type not named here gets the browser prefix.
QString prefixFor(const QString &type)
{
    if (type == QLatin1String("ssh"))
        return QStringLiteral("tab-");
    if (type == QLatin1String("sftp"))
        return QStringLiteral("sftp-");
    if (type == QLatin1String("shell"))
        return QStringLiteral("local-");
    return QStringLiteral("browser-");
}

// Creation times are stored as text of one fixed format, so loadForRestore can sort records by
// comparing the strings.
QString nowLocalIso()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// What a report of a tab's host says about it.
QVariantMap hostContext(const Host &host, const QString &tabId, std::optional<qint64> workspaceId)
{
    // Describes the host by its rights and kind. Of the login the report holds only a flag, true
    // when the host has neither an encrypted blob nor a key id.
    return {{QStringLiteral("host_id"), host.id},
            {QStringLiteral("host_label"), host.label},
            {QStringLiteral("host_port"), host.port},
            {QStringLiteral("host_remote_os"), host.remoteOs.value_or(QString())},
            {QStringLiteral("host_is_team"), host.isTeamHost},
            {QStringLiteral("host_is_private"), host.isPrivate()},
            {QStringLiteral("host_allows_terminal"), host.allowsTerminal()},
            {QStringLiteral("host_allows_sftp"), host.allowsSftp()},
            {QStringLiteral("host_needs_credentials"), !host.encryptedBlob && !host.keyId},
            {QStringLiteral("workspace_id"), workspaceId ? QVariant(*workspaceId) : QVariant()},
            {QStringLiteral("tab_id"), tabId}};
}

TerminalTab workspaceTab(const QString &type, const Host &host, const QString &title, qint64 workspaceId)
{
    TerminalTab tab;
    tab.host = host;
    tab.title = title;
    tab.type = type;
    tab.group = tab_ids::kWorkspacesGroup;
    tab.workspaceId = workspaceId;
    return tab;
}

PersistedWorkspaceSession recordOf(const QString &kind, const QString &title, qint64 workspaceId)
{
    PersistedWorkspaceSession record;
    record.kind = kind;
    record.title = title;
    record.workspaceId = workspaceId;
    return record;
}

} // namespace

// Appends the tab under a new id; with focus it comes to the front (terminals of a
// workspace in grid layout bring the grid instead).
QString TabsNotifier::addTab(TerminalTab tab, bool focus, bool gridRule, const QString &savedKey)
{
    // placeTab edits this copy only; the views see the new tab, its position and its focus
    // together when the copy is published.
    TabsState next = state();
    const QString tabId = placeTab(next, std::move(tab), focus, gridRule, savedKey);
    setState(std::move(next));
    return tabId;
}

// The name under which a tab is found again after a restart: the prefixed session id for SSH, the
// record id for others. It is empty while an SSH tab waits for its session and for a device tab
// not yet tied to a record; callers treat empty as unsaved.
QString TabsNotifier::savedKeyOf(const TerminalTab &tab) const
{
    if (tab.type == QLatin1String("ssh"))
        return tab.sessionId ? sshOrderKey(*tab.sessionId) : QString();
    return _persistedIds.value(tab.tabId);
}

namespace {

// The tabs of one view: a workspace's, or the hosts view's.
bool sameView(const TerminalTab &a, const TerminalTab &b)
{
    return a.group == b.group && a.workspaceId == b.workspaceId;
}

} // namespace

// A restored tab goes before the first tab of its view saved after it, else after the
// last one saved before it; none when neither it nor a saved neighbour is known. In the
// hosts view the tabs this device never showed go after those it did.
std::optional<qsizetype> TabsNotifier::savedSlot(const TabsState &next, const TerminalTab &tab, const QString &key) const
{
    // Example: the saved order is a, b, c and the view shows a, c. Restoring b gives rank 1; a has
    // rank 0, so the slot becomes 1; c has rank 2 and ends the search at index 1, which puts b
    // between them.
    const qsizetype rank = key.isEmpty() ? -1 : _tabOrder.indexOf(key);
    if (rank < 0)
        return std::nullopt;
    std::optional<qsizetype> after;
    std::optional<qsizetype> firstUnsaved;
    for (qsizetype i = 0; i < next.tabs.size(); ++i) {
        // Tabs of other views share the list but say nothing about this view's order; they are
        // skipped, though the index returned still counts them.
        if (!sameView(next.tabs[i], tab))
            continue;
        const QString openKey = savedKeyOf(next.tabs[i]);
        const qsizetype openRank = openKey.isEmpty() ? -1 : _tabOrder.indexOf(openKey);
        if (openRank > rank)
            return i;
        if (openRank >= 0)
            after = i + 1;
        else if (!firstUnsaved)
            firstUnsaved = i;
    }
    // Reached when no saved tab of the view stands before this one. The first unsaved tab marks
    // the slot, so the restored tab pushes the unsaved ones behind it; a workspace gets no slot
    // and uses placeTab's own rule.
    if (!after && tab.group == tab_ids::kHostsGroup)
        return firstUnsaved;
    return after;
}

// Notes a tab's key with the keys of its saved neighbours in the same view, nearest first on both
// sides, because keepPlace takes the first neighbour it finds. An unknown tab gives an empty
// place, which keepPlace ignores.
TabsNotifier::SavedPlace TabsNotifier::savedPlaceOf(const TabsState &state, const QString &tabId) const
{
    SavedPlace place;
    const auto found = std::find_if(state.tabs.begin(), state.tabs.end(),
                                    [&](const TerminalTab &tab) { return tab.tabId == tabId; });
    if (found == state.tabs.end())
        return place;
    place.key = savedKeyOf(*found);
    const qsizetype at = found - state.tabs.begin();
    for (qsizetype i = at - 1; i >= 0; --i)
        if (sameView(state.tabs[i], *found) && !savedKeyOf(state.tabs[i]).isEmpty())
            place.before.append(savedKeyOf(state.tabs[i]));
    for (qsizetype i = at + 1; i < state.tabs.size(); ++i)
        if (sameView(state.tabs[i], *found) && !savedKeyOf(state.tabs[i]).isEmpty())
            place.after.append(savedKeyOf(state.tabs[i]));
    return place;
}

// After the nearest saved tab before it, else before the nearest saved one after it,
// else last; a key saved already keeps its place.
void TabsNotifier::keepPlace(QStringList &keys, const SavedPlace &place)
{
    if (place.key.isEmpty() || keys.contains(place.key))
        return;
    // With keys a, c and a place b whose earlier neighbour is a, b goes in at index 1 and the list
    // reads a, b, c. Earlier neighbours are tried before later ones, so the tab stays right behind
    // the one it follows on screen.
    for (const QString &neighbour : place.before)
        if (const qsizetype at = keys.indexOf(neighbour); at >= 0) {
            keys.insert(at + 1, place.key);
            return;
        }
    for (const QString &neighbour : place.after)
        if (const qsizetype at = keys.indexOf(neighbour); at >= 0) {
            keys.insert(at, place.key);
            return;
        }
    keys.append(place.key);
}

// The neighbours are taken now, as the tabs stand at the call, while the order itself changes
// later when the device id is known. The tab must already have its key, or nothing is kept.
void TabsNotifier::keepPlaceOf(const QString &tabId, const QString &operation)
{
    _tasks.start(changeStoredTabOrder([place = savedPlaceOf(state(), tabId)](QStringList &keys) { keepPlace(keys, place); }),
                 kWorkspaces, operation);
}

// Puts a tab into a state that is not yet published and returns its new id. Working on the
// caller's copy lets rehydrateFromBackend place many tabs and publish once, and each placed tab is
// already a neighbour for the next.
QString TabsNotifier::placeTab(TabsState &next, TerminalTab tab, bool focus, bool gridRule, const QString &savedKey) const
{
    const int counter = next.tabCounter + 1;
    // A restored tab takes its saved place, whichever of the cloud's sessions and this
    // device's records loads first after a restart. Without one, a workspace lists the
    // cloud's sessions (in the cloud's order) before this device's tabs; a tab the user
    // opens goes last.
    const std::optional<qsizetype> slot = savedSlot(next, tab, savedKey.isEmpty() ? savedKeyOf(tab) : savedKey);
    tab.tabId = nextTabId(prefixFor(tab.type), counter);
    qsizetype at = slot.value_or(next.tabs.size());
    // With an SSH tab and an SFTP tab open in a workspace, another cloud session goes in at index
    // 1, before the SFTP tab. A tab from connectHost has no session id at this point, so it skips
    // this rule and goes last.
    if (!slot && tab.type == QLatin1String("ssh") && tab.sessionId && tab.workspaceId)
        for (qsizetype i = 0; i < next.tabs.size(); ++i)
            if (next.tabs[i].workspaceId == tab.workspaceId && next.tabs[i].type != QLatin1String("ssh")) {
                at = i;
                break;
            }
    next.tabs.insert(at, tab);
    next.tabCounter = counter;
    // With the grid rule on, a terminal of workspace 4 brings that workspace's grid to the front
    // instead of itself. The choice is also noted for the tab's group; without focus neither value
    // changes.
    if (focus) {
        next.activeTabId = gridRule && tab.workspaceId && _d.hostTerminalLayout.state() == kGridLayout
            ? tab_ids::gridWorkspace(*tab.workspaceId)
            : tab.tabId;
        next.activeTabPerView.insert(tab.group, next.activeTabId);
    }
    return tab.tabId;
}

// Edits one tab and publishes the result. If the tab was closed meanwhile nothing is published, so
// a late answer from the network can be handed in without checking first.
void TabsNotifier::changeTab(const QString &tabId, const std::function<void(TerminalTab &)> &change)
{
    if (!state().tab(tabId))
        return;
    TabsState next = state();
    for (TerminalTab &tab : next.tabs)
        if (tab.tabId == tabId)
            change(tab);
    setState(std::move(next));
}

// Ties the record to the tab at once, before it is stored, so savedKeyOf and storeTabChange know
// the record id while the storage task still waits for the device id.
void TabsNotifier::persistRecord(const QString &tabId, PersistedWorkspaceSession record, int counter)
{
    record.id = persistedRecordId(counter);
    record.createdAt = nowLocalIso();
    _persistedIds.insert(tabId, record.id);
    _tasks.start(persist(record), kWorkspaces, QStringLiteral("tabs.persist.") + record.kind);
}

// Opens an SSH tab in a workspace. The tab appears first, without a session; then the cloud
// creates the session, the tab gets its id, and the host and login are loaded. A host without
// terminal rights opens nothing, and a failed step leaves its reason on the tab.
QCoro::Task<> TabsNotifier::connectHost(Host host, qint64 workspaceId, std::optional<SshCredentials> credentialsOverride)
{
    if (!host.allowsTerminal())
        co_return;
    const TaskScope::Guard guard = _tasks.guard();
    const QString tabId = addTab(workspaceTab(QStringLiteral("ssh"), host, host.label, workspaceId), true, true);
    try {
        const QString device = co_await guard(_d.deviceId.getID());
        const QJsonObject body{{QStringLiteral("host_id"), host.id},
                               {QStringLiteral("deviceId"), device},
                               {QStringLiteral("workspace_id"), workspaceId}};
        const QJsonObject reply = co_await guard(_d.api.post(QStringLiteral("/sessions"), body));
        const QJsonValue sessionId = reply.value(QStringLiteral("session_id"));
        // A reply without a text id is thrown as a failure, so it takes the same path as a failed
        // request and the tab does not wait for a session that has no name.
        if (!sessionId.isString())
            throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid session_id."));
        changeTab(tabId, [&](TerminalTab &changed) { changed.sessionId = sessionId.toString(); });
        // Only possible after the session id is on the tab, as the saved key is built from it.
        keepPlaceOf(tabId, QStringLiteral("tabs.connectHost.order"));
    } catch (const std::exception &failure) {
        reportFailure(failure, kTerminal, QStringLiteral("tabs.connectHost.credentials"),
                      hostContext(host, tabId, workspaceId));
        const QString reason = failureText(failure);
        changeTab(tabId, [&](TerminalTab &changed) { changed.credentialsError = reason; });
        // Without a session there is nothing to log in to, so the credentials are not loaded.
        co_return;
    }
    co_await loadCredentials(tabId, host.id, kTerminal, QStringLiteral("tabs.connectHost.credentials"),
                             credentialsOverride);
}

// The retry after a failed lookup: removes the old reason and loads the host and login again,
// reported under the SFTP or the terminal area by the tab's type.
void TabsNotifier::reloadCredentials(const QString &tabId)
{
    const TerminalTab *tab = state().tab(tabId);
    if (!tab)
        return;
    // Host id and type are copied out before changeTab, which replaces the state that the tab
    // pointer leads into.
    const qint64 hostId = tab->host.id;
    const bool sftp = tab->type == QLatin1String("sftp");
    const QString area = sftp ? QStringLiteral("sftp") : kTerminal;
    const QString operationId =
        sftp ? QStringLiteral("tabs.openSftp.credentials") : QStringLiteral("tabs.connectHost.credentials");
    changeTab(tabId, [](TerminalTab &changed) { changed.credentialsError.reset(); });
    _tasks.start(loadCredentials(tabId, hostId, area, operationId, std::nullopt), area, operationId);
}

// Reads the host afresh: its credentials (or the override) and its current record,
// rights included, go onto the tab; a failure stays on the tab as its reason.
QCoro::Task<> TabsNotifier::loadCredentials(QString tabId, qint64 hostId, QString area, QString operationId,
                                            std::optional<SshCredentials> credentialsOverride)
{
    const TaskScope::Guard guard = _tasks.guard();
    try {
        const QJsonObject json = co_await guard(_d.api.get(QStringLiteral("/hosts/") + QString::number(hostId)));
        const Host fresh = Host::fromJson(json);
        SshCredentials credentials;
        // A given override replaces the lookup of the login only; the host itself is still read,
        // so its current rights reach the tab in both cases.
        if (credentialsOverride) {
            credentials = *credentialsOverride;
        } else {
            credentials = co_await guard(_d.resolveCredentials(json));
        }
        // Host, login and cleared reason go on in one change, so no view sees new credentials next
        // to an old error or old rights.
        changeTab(tabId, [&](TerminalTab &changed) {
            changed.host = fresh;
            changed.credentials = credentials;
            changed.credentialsError.reset();
        });
    } catch (const std::exception &failure) {
        // The tab is looked up again because it may have closed during the wait; the failure is
        // then reported without host details. The exception ends here, so a caller that awaits
        // this goes on normally.
        const TerminalTab *tab = state().tab(tabId);
        reportFailure(failure, area, operationId,
                      tab ? hostContext(tab->host, tabId, tab->workspaceId) : QVariantMap{});
        const QString reason = failureText(failure);
        changeTab(tabId, [&](TerminalTab &changed) { changed.credentialsError = reason; });
    }
}


// A tab that lives on this device: recorded there when asked (a record is given), or
// tied to the record it was restored from.
QString TabsNotifier::openDeviceTab(const TerminalTab &tab, bool focus, bool gridRule,
                                    const std::optional<PersistedWorkspaceSession> &record,
                                    const std::optional<QString> &persistedId)
{
    // The record id is passed along because the new tab is not in _persistedIds until after it is
    // placed; without it savedSlot could not find the restored tab's old position.
    const QString tabId = addTab(tab, focus, gridRule, persistedId.value_or(QString()));
    if (record)
        persistRecord(tabId, *record, state().tabCounter);
    else if (persistedId)
        _persistedIds.insert(tabId, *persistedId);
    // Its key is known from here on.
    keepFrontTab();
    return tabId;
}

// Opens a shell on this device, tied to workspaceId. A given title shows on the tab only; a new
// record gets the default name. Restoring passes persist as false with the record's id, so the
// existing record is reused rather than doubled.
QString TabsNotifier::openLocalTerminal(qint64 workspaceId, bool focus, bool persist,
                                        const std::optional<QString> &persistedId, const std::optional<QString> &title)
{
    const QString name = QStringLiteral("Local Terminal");
    return openDeviceTab(workspaceTab(QStringLiteral("shell"), TerminalTab::localHost(), title.value_or(name), workspaceId),
                         focus, true,
                         persist ? std::optional(recordOf(QStringLiteral("localTerminal"), name, workspaceId)) : std::nullopt,
                         persistedId);
}

// Opens a file tab for a host and returns its id, or an empty string when the host does not allow
// SFTP. Unlike connectHost it needs no cloud session, so loading the host and login starts right
// away.
QString TabsNotifier::openSftp(const Host &host, qint64 workspaceId, bool focus, bool persist,
                               const std::optional<QString> &persistedId, const std::optional<QString> &title)
{
    if (!host.allowsSftp())
        return {};
    const QString name = host.label + QStringLiteral(" (SFTP)");
    // The record carries the host's name, address, port and user besides its id, so
    // hostForPersistedSftp can rebuild a host the cloud's list does not return.
    std::optional<PersistedWorkspaceSession> record;
    if (persist) {
        record = recordOf(QStringLiteral("sftp"), name, workspaceId);
        record->hostId = host.id;
        record->label = host.label;
        record->username = host.username;
        record->hostname = host.hostname;
        record->port = host.port;
    }
    const QString tabId = openDeviceTab(workspaceTab(QStringLiteral("sftp"), host, title.value_or(name), workspaceId),
                                        focus, false, record, persistedId);
    _tasks.start(loadCredentials(tabId, host.id, QStringLiteral("sftp"), QStringLiteral("tabs.openSftp.credentials"),
                                 std::nullopt),
                 QStringLiteral("sftp"), QStringLiteral("tabs.openSftp.credentials"));
    return tabId;
}

// Opens a browser tab, with or without a first address. A new record is made without the address;
// updateBrowserTabUrl adds one when the tab goes somewhere.
QString TabsNotifier::openBrowser(qint64 workspaceId, bool focus, const std::optional<QString> &initialUrl, bool persist,
                                  const std::optional<QString> &persistedId, const std::optional<QString> &title)
{
    const QString name = QStringLiteral("New tab");
    TerminalTab tab = workspaceTab(QStringLiteral("browser"), TerminalTab::localHost(), title.value_or(name), workspaceId);
    // A stored address is shown only when the tab could open it.
    if (initialUrl)
        tab.browserUrl = webAddressFrom(*initialUrl);
    return openDeviceTab(tab, focus, false,
                         persist ? std::optional(recordOf(QStringLiteral("browser"), name, workspaceId)) : std::nullopt,
                         persistedId);
}

// Keeps the tab and its record at the page shown. An address that webAddressFrom does not accept
// changes neither, so the last accepted one is what a restart opens.
void TabsNotifier::updateBrowserTabUrl(const QString &tabId, const QString &url)
{
    const std::optional<QString> address = webAddressFrom(url);
    if (!address)
        return;
    changeTab(tabId, [&](TerminalTab &tab) { tab.browserUrl = address; });
    storeTabChange(
        tabId,
        [this, value = *address](const QString &account, const QString &device, const QString &record) {
            _store.updateUrl(account, device, record, value);
        },
        QStringLiteral("tabs.updateBrowserTabUrl"));
}

void TabsNotifier::setAiPanelOpen(const QString &tabId, bool open)
{
    changeTab(tabId, [open](TerminalTab &tab) {
        // The terminal context is made on the first opening and then kept, so closing and
        // reopening the panel goes on with the same one. Closing changes the flag alone and leaves
        // the conversation on the tab.
        tab.aiState.panelOpen = open;
        if (open && !tab.aiState.terminalContext)
            tab.aiState.terminalContext =
                TerminalAiContext::fromHost(tab.host, tab.tabId, tab.type, tab.sessionId, tab.workspaceId);
    });
}

void TabsNotifier::setAiConversationId(const QString &tabId, const QString &conversationId)
{
    changeTab(tabId, [&](TerminalTab &tab) { tab.aiState.conversationId = conversationId; });
}

void TabsNotifier::appendAiMessage(const QString &tabId, const AiAgentMessage &message)
{
    changeTab(tabId, [&](TerminalTab &tab) { tab.aiState.messages.append(message); });
}

void TabsNotifier::setAiSelectedModel(const QString &tabId, const QString &model)
{
    changeTab(tabId, [&](TerminalTab &tab) { tab.aiState.selectedModel = model; });
}

void TabsNotifier::setAiAccessMode(const QString &tabId, AiAccessMode mode)
{
    changeTab(tabId, [mode](TerminalTab &tab) { tab.aiState.accessMode = mode; });
}

// Drops the conversation id together with its messages, so later messages are not tied to the
// cleared conversation. The chosen model, the access mode and the panel stay as they are.
void TabsNotifier::clearAiMessages(const QString &tabId)
{
    changeTab(tabId, [](TerminalTab &tab) {
        tab.aiState.conversationId.reset();
        tab.aiState.messages.clear();
    });
}

void TabsNotifier::restoreAiConversation(const QString &conversationId, const QList<AiAgentMessage> &messages,
                                         const std::optional<QString> &model, const QString &tabId)
{
    changeTab(tabId, [&](TerminalTab &tab) {
        tab.aiState.conversationId = conversationId;
        tab.aiState.messages = messages;
        // A conversation saved without a model leaves the tab's current choice in place.
        if (model)
            tab.aiState.selectedModel = *model;
    });
}

// A tab still waiting for its session holds no id and so matches no session, not even one with an
// empty id.
bool TabsNotifier::hasSession(const QString &sessionId) const
{
    return std::any_of(state().tabs.begin(), state().tabs.end(),
                       [&](const TerminalTab &tab) { return tab.sessionId == sessionId; });
}

// The session is this device's: a tab opened here is still waiting for its session id.
bool TabsNotifier::claimedByPendingTab(const RemoteSession &session)
{
    // Example: connectHost waits for the reply for host 7 in workspace 2 while the session list
    // already names that session. Host and workspace match, so the waiting tab takes the id and no
    // second tab opens. Two absent workspaces also count as equal.
    for (const TerminalTab &tab : state().tabs)
        if (tab.type == QLatin1String("ssh") && tab.host.id == session.hostId && tab.workspaceId == session.workspaceId
            && !tab.sessionId) {
            changeTab(tab.tabId, [&](TerminalTab &pending) { pending.sessionId = session.sessionId; });
            // Returning at once matters twice: changeTab has replaced the list being walked, and
            // one session may fill only one waiting tab.
            return true;
        }
    return false;
}

// Reads the host a remote session runs on; a failure is reported and gives none.
QCoro::Task<std::optional<TabsNotifier::RemoteHost>> TabsNotifier::remoteSessionHost(RemoteSession session)
{
    try {
        const QJsonObject json = co_await _d.api.get(QStringLiteral("/hosts/") + QString::number(session.hostId));
        // The raw record goes along with the parsed host because resolveCredentials works from the
        // JSON.
        co_return RemoteHost{json, Host::fromJson(json)};
    } catch (const std::exception &failure) {
        reportFailure(failure, kTerminal, QStringLiteral("tabs.addRemoteTab"),
                      remoteSessionContext(session.sessionId, session.hostId, session.workspaceId));
    }
    co_return std::nullopt;
}

// The tab of a remote session whose host was read, not yet placed.
TerminalTab TabsNotifier::remoteTab(const RemoteSession &session, const RemoteHost &host)
{
    TerminalTab tab;
    tab.host = host.host;
    // The label the session came with wins; without one the tab takes the host's own name.
    tab.title = session.hostLabel.isEmpty() ? tab.host.label : session.hostLabel;
    tab.type = QStringLiteral("ssh");
    tab.group = session.workspaceId ? tab_ids::kWorkspacesGroup : tab_ids::kHostsGroup;
    tab.workspaceId = session.workspaceId;
    tab.sessionId = session.sessionId;
    return tab;
}

// The login of a remote session's tab; a lookup that fails leaves the tab with its
// reason and a retry, not an endless wait.
QCoro::Task<TerminalTab> TabsNotifier::withRemoteCredentials(TerminalTab tab, RemoteSession session, QJsonObject hostJson)
{
    try {
        tab.credentials = co_await _d.resolveCredentials(hostJson);
    } catch (const std::exception &failure) {
        reportFailure(failure, kTerminal, QStringLiteral("tabs.addRemoteTab"),
                      remoteSessionContext(session.sessionId, session.hostId, session.workspaceId));
        tab.credentialsError = failureText(failure);
    }
    co_return tab;
}

// A restored session's tab with its login, or none when its host could not be read.
QCoro::Task<std::optional<TerminalTab>> TabsNotifier::restoredTab(RemoteSession session)
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<RemoteHost> host = co_await guard(remoteSessionHost(session));
    if (!host)
        co_return std::nullopt;
    // The tab leaves here with either its login or the reason it has none. Only a host that could
    // not be read drops the session from the restore.
    TerminalTab tab = co_await withRemoteCredentials(remoteTab(session, *host), session, host->record);
    co_return tab;
}

// Adds a tab for a session started elsewhere, in the background. Nothing happens if a tab already
// has the session or a waiting tab can take it. The tab shows once its host is read, and the login
// follows in a second change.
QCoro::Task<> TabsNotifier::addRemoteTab(QString sessionId, qint64 hostId, QString hostLabel,
                                         std::optional<qint64> workspaceId)
{
    const TaskScope::Guard guard = _tasks.guard();
    const RemoteSession session{sessionId, hostId, hostLabel, workspaceId};
    if (hasSession(sessionId) || claimedByPendingTab(session))
        co_return;
    const std::optional<RemoteHost> host = co_await guard(remoteSessionHost(session));
    // Asked again because the host read takes time, in which another path may have opened a tab
    // for the same session.
    if (!host || hasSession(sessionId))
        co_return;
    const QString tabId = addTab(remoteTab(session, *host), false, false);
    keepPlaceOf(tabId, QStringLiteral("tabs.addRemoteTab.order"));
    const TerminalTab resolved = co_await guard(withRemoteCredentials(*state().tab(tabId), session, host->record));
    // Only the two login fields are copied over: the resolved tab is a copy from before the wait,
    // and writing it back whole would undo a rename or other change made since.
    changeTab(tabId, [&](TerminalTab &changed) {
        changed.credentials = resolved.credentials;
        changed.credentialsError = resolved.credentialsError;
    });
}

// Each session on its own: an element that cannot be read is reported and skipped,
// the ones after it still come back. The hosts of all sessions are read side by side,
// each login follows its own host, and the tabs come in one change, with their logins,
// in the cloud's order.
QCoro::Task<> TabsNotifier::rehydrateFromBackend()
{
    const TaskScope::Guard guard = _tasks.guard();
    QJsonArray sessions;
    try {
        sessions = co_await guard(_d.api.getList(QStringLiteral("/sessions")));
    } catch (const std::exception &failure) {
        reportFailure(failure, kTerminal, QStringLiteral("tabs.rehydrateFromBackend"));
        // With no list nothing is known about which sessions ended, so the saved order must stay
        // untouched.
        co_return;
    }
    qCDebug(lcTerminalTrace).noquote() << "sessions listed" << sessions.size();
    const std::optional<QString> account = _d.workspaceAccountId.state();
    const std::optional<QString> device = co_await guard(deviceId());
    // Without an account and a device id the tabs are still restored, but the saved order is
    // neither cleaned nor extended.
    const bool ordered = account && !account->isEmpty() && device;
    QSet<QString> listed;
    QList<RemoteSession> restored;
    for (qsizetype index = 0; index < sessions.size(); ++index) {
        const QJsonObject session = sessions.at(index).toObject();
        std::optional<QString> sessionId;
        std::optional<QString> label;
        try {
            if (!sessions.at(index).isObject())
                throw FormatError(FailureKind::CloudInvalidResponse, QStringLiteral("Invalid session."));
            sessionId = json::textOrNone(session, QStringLiteral("session_id"));
            label = json::textOrNone(session, QStringLiteral("host_label"));
        } catch (const std::exception &failure) {
            reportFailure(failure, kTerminal, QStringLiteral("tabs.rehydrateFromBackend"),
                          {{QStringLiteral("index"), index}});
            continue;
        }
        const QJsonValue hostId = session.value(QStringLiteral("host_id"));
        // The host id must be a whole JSON number: 12 passes, while 12.5 or the text "12" is
        // skipped. Such an entry, or one without a session id, is left out without a report.
        if (!sessionId || !hostId.isDouble() || hostId.toDouble() != std::trunc(hostId.toDouble()))
            continue;
        const RemoteSession remote{*sessionId, qint64(hostId.toDouble()), label.value_or(QString()),
                                   json::optInt(session, QStringLiteral("workspace_id"))};
        // Noted before the check for open tabs, so the list covers sessions already shown as well,
        // and their keys survive the clean-up below.
        listed.insert(sshOrderKey(remote.sessionId));
        if (!hasSession(remote.sessionId) && !claimedByPendingTab(remote))
            restored.append(remote);
    }
    // Sessions that ended while the app was closed have no place to keep.
    if (ordered)
        changeTabOrder(*account, *device, [&](QStringList &keys) {
            // A session key goes only if the cloud no longer lists it and no open tab holds it;
            // record ids are left to the device restore. Going through changeTabOrder also loads
            // the saved order and the former front tab, which the placing below needs.
            keys.removeIf([&](const QString &key) {
                return key.startsWith(kSshOrderPrefix) && !listed.contains(key) && !hasSession(key.mid(kSshOrderPrefix.size()));
            });
        });
    // Started at once: every host read is on its way before the first answer is awaited,
    // and each login is resolved as soon as its own host answered.
    std::vector<QCoro::Task<std::optional<TerminalTab>>> steps;
    for (const RemoteSession &session : std::as_const(restored))
        steps.push_back(restoredTab(session));
    QList<TerminalTab> ready;
    // Awaited in the order they were started, so the tabs line up as the cloud listed them,
    // whichever host answered first. Since all are already running, a slow one does not delay the
    // start of the others.
    for (QCoro::Task<std::optional<TerminalTab>> &step : steps) {
        std::optional<TerminalTab> tab = co_await guard(std::move(step));
        if (tab)
            ready.append(std::move(*tab));
    }
    // One change for the whole restore: the views follow once, not once a tab.
    TabsState next = state();
    // Compared with the newest state, as tabs may have opened during the waits. The check looks at
    // the copy being filled, so a session listed twice is placed once.
    QSet<QString> placed;
    for (TerminalTab &tab : ready)
        if (!std::any_of(next.tabs.begin(), next.tabs.end(),
                         [&](const TerminalTab &open) { return open.sessionId == tab.sessionId; }))
            placed.insert(placeTab(next, std::move(tab), false, false));
    qCDebug(lcTerminalTrace).noquote() << "restored tabs placed" << ready.size();
    // The one in front before the restart comes to the front, else the one standing first.
    const auto first = std::find_if(next.tabs.begin(), next.tabs.end(),
                                    [&](const TerminalTab &tab) { return placed.contains(tab.tabId); });
    if (first == next.tabs.end())
        co_return;
    // Looks among the tabs placed here only. If the former front tab belongs to this device's
    // records, it is not found, and the device restore reports it instead.
    const auto before = std::find_if(next.tabs.begin(), next.tabs.end(), [&](const TerminalTab &tab) {
        return placed.contains(tab.tabId) && !_frontBefore.isEmpty() && savedKeyOf(tab) == _frontBefore;
    });
    const bool wasInFront = before != next.tabs.end();
    // The id is copied out before the state is moved away, since both iterators point into it.
    const QString firstId = wasInFront ? before->tabId : first->tabId;
    setState(std::move(next));
    // The hosts view's tabs come from the cloud alone: where they stand now is kept. A
    // workspace's session opened elsewhere is not kept here, as this device's records may
    // still be on their way (it keeps the rule that puts it before them).
    if (ordered && _d.workspaceAccountId.state() == account)
        changeTabOrder(*account, *device, [&](QStringList &keys) {
            // Walks the tabs in screen order, so a key kept in one round can serve as the earlier
            // neighbour of the next tab. Keys saved already do not move.
            for (const TerminalTab &tab : state().tabs)
                if (placed.contains(tab.tabId) && tab.group == tab_ids::kHostsGroup)
                    keepPlace(keys, savedPlaceOf(state(), tab.tabId));
        });
    // Sent after the state is published, so a receiver finds the tab it names. The flag tells the
    // tab that was in front before from a mere first choice.
    emit sessionsRestored(firstId, wasInFront);
}

// Finds the host of a stored SFTP tab: the cloud's current one when the id is in the list, else
// one rebuilt from the record. A record without a host name gives none, and its tab is not opened.
std::optional<Host> TabsNotifier::hostForPersistedSftp(const PersistedWorkspaceSession &record, const QList<Host> &hosts)
{
    if (record.hostId)
        for (const Host &host : hosts)
            if (host.id == *record.hostId)
                return host;
    const QString hostname = record.hostname.value_or(QString()).trimmed();
    if (hostname.isEmpty())
        return std::nullopt;
    Host host;
    host.id = record.hostId.value_or(-1);
    const QString label = record.label.value_or(QString()).trimmed();
    host.label = label.isEmpty() ? hostname : label;
    host.hostname = hostname;
    // A record without a port gets 22, the standard SSH port, which SFTP shares.
    host.port = int(record.port.value_or(22));
    host.username = record.username.value_or(QString());
    // Nothing vouches for this host's rights: it may be browsed once its credentials
    // load, and the fresh record then brings what the cloud grants.
    host.allowTerminal = host.allowPortForwarding = host.allowPortForwardLocal = host.allowPortForwardRemote =
        host.allowPortForwardDynamic = host.allowSnippets = host.allowFileUpload = host.allowFileDownload =
            host.allowClipboardPaste = false;
    // openSftp turns away a host that does not allow SFTP, so browsing is enabled here while
    // transfers and the terminal stay off until loadCredentials puts the fresh host on the tab.
    HostConnections connections = host.connections();
    connections.ssh.enabled = false;
    connections.sftp.enabled = true;
    connections.sftp.allowUpload = false;
    connections.sftp.allowDownload = false;
    host.explicitConnections = connections;
    return host;
}

// Gives an empty list on failure rather than throwing, so the restore goes on and SFTP tabs fall
// back to the details in their records. Rows that are not objects are skipped.
QCoro::Task<QList<Host>> TabsNotifier::loadHostsForRestore()
{
    QList<Host> hosts;
    try {
        const QJsonArray rows = co_await _d.api.getList(QStringLiteral("/hosts"));
        for (const QJsonValue &row : rows)
            if (row.isObject())
                hosts.append(Host::fromJson(row.toObject()));
    } catch (const std::exception &failure) {
        reportFailure(failure, kWorkspaces, QStringLiteral("tabs.loadHostsForWorkspaceRestore"));
        hosts.clear();
    }
    co_return hosts;
}

// The records of this device, merged with those an older device id left; records
// only the old id had are copied over (the old list stays as it is).
QCoro::Task<QList<PersistedWorkspaceSession>> TabsNotifier::loadForRestore(QString accountId, QString deviceId)
{
    const QList<PersistedWorkspaceSession> primary = _store.load(accountId, deviceId);
    QList<PersistedWorkspaceSession> merged;
    // Maps a record id to its index in the merged list, which keeps one entry per id. With a, b
    // under the current id and b, c under the old one the result is a, b, c, and b is the current
    // version.
    QHash<QString, qsizetype> positions;
    const auto add = [&](const PersistedWorkspaceSession &record, bool replace) {
        const auto found = positions.constFind(record.id);
        if (found == positions.constEnd()) {
            positions.insert(record.id, merged.size());
            merged.append(record);
        } else if (replace) {
            merged[*found] = record;
        }
    };
    for (const PersistedWorkspaceSession &record : primary)
        add(record, true);
    const std::optional<QString> legacy = _d.storage.getDeviceId();
    if (legacy && !legacy->isEmpty() && *legacy != deviceId)
        for (const PersistedWorkspaceSession &record : _store.load(accountId, *legacy))
            add(record, false);
    if (primary.size() < merged.size())
        for (const PersistedWorkspaceSession &record : merged)
            _store.append(record, accountId, deviceId);
    // Restored tabs without a saved place open in this order, oldest first. The sort is stable, so
    // records with equal times stay as they were merged.
    std::stable_sort(merged.begin(), merged.end(), [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    co_return merged;
}

// Reopens this device's tabs for the workspaces that still exist, once per account and device.
// Without an account or a device id it returns before noting the run, so a later call can still do
// the work.
QCoro::Task<> TabsNotifier::restoreWorkspaceSessionsFromLocalDevice(std::optional<QString> accountId,
                                                                    std::optional<QSet<qint64>> liveWorkspaces)
{
    const TaskScope::Guard guard = _tasks.guard();
    if (!accountId || accountId->isEmpty())
        co_return;
    const std::optional<QString> device = co_await guard(deviceId());
    if (!device)
        co_return;
    const QString key = *accountId + QLatin1Char(':') + *device;
    if (_restored.contains(key))
        co_return;
    // Taken now so that a second call meanwhile does not reopen the same tabs; given
    // back when the run fails, so that the next call tries again.
    _restored.insert(key);
    try {
        // The caller's workspaces list when it has one; asked for otherwise.
        QSet<qint64> live = liveWorkspaces.value_or(QSet<qint64>());
        // No list means the workspaces must be asked for; an empty one is an answer in itself. A
        // failed request throws, so it is not mistaken for "no workspaces".
        if (!liveWorkspaces) {
            const QJsonArray rows = co_await guard(_d.api.getList(QStringLiteral("/workspaces")));
            for (const QJsonValue &row : rows)
                if (row.isObject())
                    if (const auto id = json::optInt(row.toObject(), QStringLiteral("id")))
                        live.insert(*id);
        }
        // Leaves before prune and the order clean-up, so an empty list removes none of the stored
        // records.
        if (live.isEmpty())
            co_return;
        const QList<PersistedWorkspaceSession> records = co_await loadForRestore(*accountId, *device);
        _store.prune(*accountId, *device, live);
        // A tab opened meanwhile keeps its place too.
        QSet<QString> kept(_persistedIds.cbegin(), _persistedIds.cend());
        for (const PersistedWorkspaceSession &record : records)
            if (live.contains(record.workspaceId))
                kept.insert(record.id);
        // Drops record ids whose workspace or record is gone, and leaves session keys to
        // rehydrateFromBackend, as either restore may run first. It also makes sure the saved
        // order and the former front tab are loaded before tabs are placed.
        changeTabOrder(*accountId, *device, [&](QStringList &keys) {
            keys.removeIf([&](const QString &key) { return !key.startsWith(kSshOrderPrefix) && !kept.contains(key); });
        });
        // Only an SFTP tab needs its host's record.
        QList<Host> hosts;
        if (std::any_of(records.begin(), records.end(),
                        [](const PersistedWorkspaceSession &record) { return record.kind == QLatin1String("sftp"); }))
            hosts = co_await guard(loadHostsForRestore());
        // A tab opened while this ran has its record stored already: it stays one tab.
        const QList<QString> open = _persistedIds.values();
        QString wasInFront;
        for (const PersistedWorkspaceSession &record : records) {
            if (!live.contains(record.workspaceId) || open.contains(record.id))
                continue;
            const std::optional<QString> title = record.title.isEmpty() ? std::nullopt : std::optional(record.title);
            // Stays empty when nothing opens, as for an unknown kind or an SFTP record without a
            // usable host; such a record is passed over here and not deleted.
            QString tabId;
            if (record.kind == QLatin1String("localTerminal")) {
                // Opened without focus and without a new record; the record's id ties the tab to
                // what is stored and finds its saved place.
                tabId = openLocalTerminal(record.workspaceId, false, false, record.id, title);
            } else if (record.kind == QLatin1String("sftp")) {
                if (const std::optional<Host> host = hostForPersistedSftp(record, hosts))
                    tabId = openSftp(*host, record.workspaceId, false, false, record.id, title);
            } else if (record.kind == QLatin1String("browser")) {
                tabId = openBrowser(record.workspaceId, false, record.url, false, record.id, title);
            }
            if (!tabId.isEmpty() && record.id == _frontBefore)
                wasInFront = tabId;
        }
        // Sent only if the former front tab was among these. There is no first choice as in
        // rehydrateFromBackend, so device tabs do not take the front otherwise.
        if (!wasInFront.isEmpty())
            emit sessionsRestored(wasInFront, true);
    } catch (const std::exception &failure) {
        _restored.remove(key);
        reportFailure(failure, kWorkspaces, QStringLiteral("tabs.restoreWorkspaceSessionsFromLocalDevice"),
                      {{QStringLiteral("device_id_present"), true}});
    }
}

// Empties everything tied to the account: running shells are stopped, then the record ties, the
// finished restores and the cached order go, so the next account loads its own. Stored records and
// cloud sessions are not touched.
void TabsNotifier::clear()
{
    for (const TerminalTab &tab : state().tabs)
        if (tab.type == QLatin1String("shell"))
            _tasks.start(_d.localPty.stop(tab.tabId), kTerminal, QStringLiteral("tabs.stopLocalTerminal"));
    _persistedIds.clear();
    _restored.clear();
    _tabOrder.clear();
    _tabOrderAccount.clear();
    _tabOrderDevice.clear();
    // Without this, the same tab coming to the front again would look already stored and would not
    // be written.
    _frontKept.clear();
    // Last, because publishing runs keepFrontTab: with no tabs left it finds no front tab and
    // returns, so the stored one is not overwritten.
    setState(TabsState{});
}
