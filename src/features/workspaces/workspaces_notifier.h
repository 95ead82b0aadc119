#pragma once

#include "core/notifier.h"
#include "features/workspaces/workspace.h"

#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;

struct WorkspacesState {
    QList<Workspace> workspaces;
    std::optional<qint64> selectedWorkspaceId;
    bool isLoading = false;
    std::optional<QString> error;

    // The selected workspace, else the first; none for an empty list.
    std::optional<Workspace> selectedWorkspace() const;

    bool operator==(const WorkspacesState &) const = default;
};

// The account's workspaces and the one the user selected. Cloud failures end in the
// state's error text; nothing is thrown to the caller.
class WorkspacesNotifier : public StateNotifier<WorkspacesState> {
    Q_OBJECT
public:
    explicit WorkspacesNotifier(ApiService &api, QObject *parent = nullptr);

    QCoro::Task<> refresh();
    // The list as the cloud answered it: waits for the refresh on its way, starts one when
    // none has answered for this account yet; false when the answer was a failure.
    QCoro::Task<bool> loaded();
    QCoro::Task<bool> create(QString name);
    QCoro::Task<bool> rename(Workspace workspace, QString name);
    // True once the cloud deleted it (the caller then closes its tabs).
    QCoro::Task<bool> remove(Workspace workspace);
    // Moves a workspace to a place of the list: the workspaces whose place changed get
    // their new sort order, one PUT each.
    QCoro::Task<bool> move(Workspace workspace, int toIndex);
    void select(const Workspace &workspace) { select(workspace.id); }
    // Also before the list loaded: a refresh keeps the choice when the list holds it.
    void select(qint64 workspaceId);
    // Back to the empty state when the account signs out.
    void clear();

private:
    void fail(const std::exception &failure);
    QCoro::Task<bool> saveName(std::optional<Workspace> existing, QString name);

    ApiService &_api;
    quint64 _generation = 0; // moved on by clear: a late answer of the previous account is dropped
    quint64 _writes = 0;     // writes the cloud confirmed: a list read across one is read again
    bool _answered = false;  // a refresh of this account's list ended, either way
};
