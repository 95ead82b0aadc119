/*
 * Keeps the workspace list and the selection in step with the cloud. Each change copies state(),
 * edits the copy and hands it to setState(). Two counters guard the coroutines across their waits:
 * clear() raises _generation, so that replies to earlier requests are dropped, and each successful
 * write raises _writes, so that a refresh() under way reads the list again. A failure of the
 * current generation goes through fail() into the state's error, while callers of the writes get
 * only a bool.
 */
#include "features/workspaces/workspaces_notifier.h"

#include "core/failure_kind.h"
#include "cloud/api_service.h"
#include "core/async.h"
#include "core/errors.h"
#include "l10n/failure_text.h"

#include <QJsonArray>
#include <algorithm>

namespace {

const QString kNameRequired = QStringLiteral("Workspace name is required.");

// The cloud stores the body it is sent: a rename carries the sort order so that the
// workspace keeps its place.
QJsonObject workspaceBody(const QString &name, std::optional<qint64> sortOrder)
{
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    if (sortOrder)
        body.insert(QStringLiteral("sort_order"), *sortOrder);
    return body;
}

QString workspacePath(qint64 id)
{
    return QStringLiteral("/workspaces/") + QString::number(id);
}

// A workspace the list holds already (a refresh that ran beside a create may have
// brought it) is replaced, never shown twice.
void putInto(QList<Workspace> &workspaces, const Workspace &saved)
{
    // Only the id is compared. A replaced entry keeps its position; a new one goes last until the
    // caller sorts.
    const auto at = std::find_if(workspaces.begin(), workspaces.end(),
                                 [&](const Workspace &existing) { return existing.id == saved.id; });
    if (at != workspaces.end())
        *at = saved;
    else
        workspaces.append(saved);
}

} // namespace

// Falls back to the first workspace when nothing is selected or the selected id is not listed:
// with ids 3 and 5 and a selection of 9 it answers 3. Only an empty list gives none.
std::optional<Workspace> WorkspacesState::selectedWorkspace() const
{
    if (workspaces.isEmpty())
        return std::nullopt;
    for (const Workspace &workspace : workspaces)
        if (selectedWorkspaceId && workspace.id == *selectedWorkspaceId)
            return workspace;
    return workspaces.first();
}

WorkspacesNotifier::WorkspacesNotifier(ApiService &api, QObject *parent)
    : StateNotifier<WorkspacesState>(WorkspacesState{}, parent), _api(api)
{
}

void WorkspacesNotifier::fail(const std::exception &failure)
{
    // A failure counts as an answer too, so loaded() reports false instead of starting another
    // request. The list already held stays.
    _answered = true;
    WorkspacesState next = state();
    next.isLoading = false;
    next.error = failureText(failure);
    setState(std::move(next));
}

QCoro::Task<> WorkspacesNotifier::refresh()
{
    const quint64 generation = _generation;
    WorkspacesState loading = state();
    loading.isLoading = true;
    setState(std::move(loading));
    try {
        // A write that ended while the list was on its way may be missing from it (the
        // cloud answered the list first): read it again rather than undo the write.
        QJsonArray rows;
        quint64 writes = 0;
        do {
            // If _writes is 4 here and a create ends during the request, it becomes 5 and the list
            // is read again; the next pass finds 5 both times and stops.
            writes = _writes;
            rows = co_await _api.getList(QStringLiteral("/workspaces"));
            // clear() has already reset the state, the loading flag included, so there is nothing
            // to undo.
            if (generation != _generation)
                co_return;
        } while (writes != _writes);
        QList<Workspace> workspaces;
        for (const QJsonValue &row : rows)
            if (row.isObject())
                workspaces.append(Workspace::fromJson(row.toObject()));
        Workspace::sort(workspaces);
        // The state is read anew after the wait, so a selection made meanwhile counts. It is kept
        // if still listed; otherwise the first workspace after sorting takes over, or none.
        WorkspacesState next = state();
        const bool kept = std::any_of(workspaces.begin(), workspaces.end(), [&](const Workspace &workspace) {
            return next.selectedWorkspaceId && workspace.id == *next.selectedWorkspaceId;
        });
        if (!kept)
            next.selectedWorkspaceId = workspaces.isEmpty() ? std::nullopt : std::optional(workspaces.first().id);
        next.workspaces = std::move(workspaces);
        next.isLoading = false;
        next.error.reset();
        // Set before setState(), because the change may wake loaded(), which reads it.
        _answered = true;
        setState(std::move(next));
    } catch (const std::exception &failure) {
        if (generation == _generation)
            fail(failure);
    }
}

// Starts a refresh only if none has answered and none is running; otherwise it waits for the one
// under way. A clear() during the wait ends the loop and gives false, as does any error in the
// state.
QCoro::Task<bool> WorkspacesNotifier::loaded()
{
    if (!_answered && !state().isLoading)
        co_await refresh();
    const quint64 generation = _generation;
    while (state().isLoading && generation == _generation) {
        FirstOutcome<bool>::Arm arm = [this](QObject *context, FirstOutcome<bool>::Settle settle) {
            // Any change ends a single wait, even a mere selection, so the loop checks isLoading
            // again.
            QObject::connect(this, &Notifier::changed, context, [settle] { settle(true); });
        };
        co_await FirstOutcome<bool>(arm, -1, false);
    }
    co_return _answered && !state().error;
}

QCoro::Task<bool> WorkspacesNotifier::create(QString name)
{
    co_return co_await saveName(std::nullopt, name);
}

QCoro::Task<bool> WorkspacesNotifier::rename(Workspace workspace, QString name)
{
    co_return co_await saveName(workspace, name);
}

// POST a new workspace (selected once made) or PUT the name of an existing one.
QCoro::Task<bool> WorkspacesNotifier::saveName(std::optional<Workspace> existing, QString name)
{
    name = name.trimmed();
    // A name of spaces only is refused here, before any request.
    if (name.isEmpty()) {
        fail(StateError(kNameRequired));
        co_return false;
    }
    const quint64 generation = _generation;
    try {
        QJsonObject reply;
        if (existing)
            reply = co_await _api.put(workspacePath(existing->id), workspaceBody(name, existing->sortOrder));
        else
            reply = co_await _api.post(QStringLiteral("/workspaces"), workspaceBody(name, std::nullopt));
        // False here does not mean the cloud refused: the write went through, but its reply
        // belongs to a state that has been cleared.
        if (generation != _generation)
            co_return false;
        const Workspace saved = Workspace::fromJson(reply);
        ++_writes;
        WorkspacesState next = state();
        putInto(next.workspaces, saved);
        // A new workspace is sorted into place and selected; a rename leaves order and selection
        // alone.
        if (!existing) {
            Workspace::sort(next.workspaces);
            next.selectedWorkspaceId = saved.id;
        }
        next.error.reset();
        setState(std::move(next));
        co_return true;
    } catch (const std::exception &failure) {
        if (generation == _generation)
            fail(failure);
    }
    co_return false;
}

// Moves a workspace by renumbering: each one's sort order becomes its index in the new order. A
// workspace that is not found, an index out of range or a move onto itself gives false without
// setting an error.
QCoro::Task<bool> WorkspacesNotifier::move(Workspace workspace, int toIndex)
{
    QList<Workspace> order = state().workspaces;
    const qsizetype from = order.indexOf(workspace);
    if (from < 0 || toIndex < 0 || toIndex >= order.size() || from == toIndex)
        co_return false;
    order.move(from, toIndex);
    const quint64 generation = _generation;
    try {
        for (qsizetype i = 0; i < order.size(); ++i) {
            // With A, B, C, D at 0 to 3, moving C to the front writes C as 0, A as 1 and B as 2; D
            // already matches and costs no request.
            if (order.at(i).sortOrder == i)
                continue;
            const QJsonObject reply =
                co_await _api.put(workspacePath(order.at(i).id), workspaceBody(order.at(i).name, i));
            if (generation != _generation)
                co_return false;
            ++_writes;
            WorkspacesState next = state();
            // Replies replace entries in place, so the visible order holds until the sort after
            // the loop. If a later request fails, the positions already written remain.
            putInto(next.workspaces, Workspace::fromJson(reply));
            next.error.reset();
            setState(std::move(next));
        }
    } catch (const std::exception &failure) {
        if (generation == _generation)
            fail(failure);
        co_return false;
    }
    WorkspacesState next = state();
    Workspace::sort(next.workspaces);
    setState(std::move(next));
    co_return true;
}

QCoro::Task<bool> WorkspacesNotifier::remove(Workspace workspace)
{
    // Checked against the local list, before any request.
    if (state().workspaces.size() <= 1) {
        fail(StateError(FailureKind::WorkspaceLastCannotBeDeleted, QStringLiteral("The last workspace cannot be deleted.")));
        co_return false;
    }
    const quint64 generation = _generation;
    try {
        co_await _api.del(workspacePath(workspace.id));
        if (generation != _generation)
            co_return false;
        ++_writes;
        WorkspacesState next = state();
        next.workspaces.removeIf([&](const Workspace &existing) { return existing.id == workspace.id; });
        // The selection moves only if it was on the removed workspace. The list may have shrunk
        // during the wait, hence the check for an empty one.
        if (next.selectedWorkspaceId == workspace.id)
            next.selectedWorkspaceId =
                next.workspaces.isEmpty() ? std::nullopt : std::optional(next.workspaces.first().id);
        next.error.reset();
        setState(std::move(next));
        co_return true;
    } catch (const std::exception &failure) {
        if (generation == _generation)
            fail(failure);
    }
    co_return false;
}

// The id is not checked against the list; selectedWorkspace() and the next refresh() cope with one
// that is not there.
void WorkspacesNotifier::select(qint64 workspaceId)
{
    WorkspacesState next = state();
    next.selectedWorkspaceId = workspaceId;
    setState(std::move(next));
}

void WorkspacesNotifier::clear()
{
    // Raised before setState(), so that whoever the change wakes already sees the new generation.
    // Resetting _answered lets the next loaded() fetch again.
    ++_generation;
    _answered = false;
    setState(WorkspacesState{});
}
