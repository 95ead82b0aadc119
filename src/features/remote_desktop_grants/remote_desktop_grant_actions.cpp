/*
 * Runs the owner's actions on remote desktop grants: verify, change status, revoke, edit, show the
 * audit log and add. Apart from the audit view, they work on the host through
 * RemoteDesktopGrantBackend where needed, while the cloud record is written through ApiService or
 * by the backend. Changes to an existing grant are packed into a GrantChange, whose server step
 * fills in what its record step sends, and handed to grant_recording::applyChange(). Each action
 * may outlive the page's view while it waits, so a GrantWatch is asked after awaits before the
 * page is used again.
 */
#include "features/remote_desktop_grants/remote_desktop_grant_actions.h"

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/projects/access_progress.h"
#include "features/projects/grant_failures.h"
#include "features/projects/grant_recording.h"
#include "features/projects/project_records.h"
#include "features/remote_desktop_grants/add_remote_desktop_access_dialog.h"
#include "features/remote_desktop_grants/edit_remote_desktop_access_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_audit_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_grant_backend.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"

#include <QJsonArray>
#include <QPointer>

namespace remote_desktop_grant_actions {

namespace {

// Used both for the busy marks and for asking the page for its grants, so the two refer to the
// same kind.
const QString kRemoteKind = QStringLiteral("remote-desktop");

// With id 7, the tail "verify" gives "/projects/remote-desktop-access/7/verify". An empty tail
// gives the path without a closing slash, which revoke() and edit() use for the grant itself.
QString accessPath(qint64 id, const QString &tail = {})
{
    return QStringLiteral("/projects/remote-desktop-access/%1").arg(id) +
           (tail.isEmpty() ? QString() : QLatin1Char('/') + tail);
}

QJsonArray stepsJson(const QList<RemoteProvisionStep> &steps)
{
    QJsonArray list;
    for (const RemoteProvisionStep &step : steps)
        list.append(step.toJson());
    return list;
}

// The owner's own saved host of the grant, read again from the cloud.
QCoro::Task<RemoteDesktopHost> ownerHost(RemoteDesktopGrantBackend &backend, QJsonObject grant)
{
    // Fetched first so that hosts() is read after a refresh and not from whatever list was there
    // before.
    co_await backend.fetchHosts();
    const auto id = project_records::integer(grant, QStringLiteral("remote_desktop_host_id"));
    for (const RemoteDesktopHost &host : backend.hosts()) {
        // Shared hosts are skipped even when the id matches, because the lifecycle actions need
        // the owner's own entry. A grant without a readable host id matches nothing and ends in
        // the throw below.
        if (id && host.id == *id && !host.isShared)
            co_return host;
    }
    throw StateError(FailureKind::GrantOwnerRemoteHostUnavailable,
                     QStringLiteral("The owner RDP/VNC host is unavailable."));
}

// An empty privilege means "keep the one in the grant". Of the callers here, edit() is the one
// that passes a new value, by way of runOnHost().
RemoteDesktopLifecycleRequest lifecycleRequest(const RemoteDesktopHost &host, const QJsonObject &grant,
                                               const QString &password, const QString &privilege = {})
{
    return {host, remote_desktop_grant_texts::remoteUsername(grant),
            privilege.isEmpty() ? remote_desktop_grant_texts::privilege(grant) : privilege, password};
}

// Runs a lifecycle action on the managed account; the steps of a run that ended as `expected`, else its failure.
// The host's own words when it gave some, else the step's sentence.
[[noreturn]] void throwHostStepFailure(const RemoteDesktopProvisionResult &result, FailureKind kind,
                                       const QString &fallback)
{
    // Words from the host are wrapped as Unexpected, since the given kind belongs to the fallback
    // sentence and would not describe them.
    const StateError failure =
        result.error ? StateError(FailureKind::Unexpected, *result.error) : StateError(kind, fallback);
    throw failure;
}

// Reads the saved admin password, runs the action and compares the final status with the expected
// one: "revoke", for example, must end as "revoked". Any other status throws, so a caller that
// gets a result back can record its steps as a success. The arguments are taken by value because
// they are needed across the awaits.
QCoro::Task<RemoteDesktopProvisionResult> runOnHost(RemoteDesktopGrantBackend &backend, RemoteDesktopHost host,
                                                    QJsonObject grant, QString action, QString expected,
                                                    FailureKind kind, QString fallback, QString privilege = {})
{
    const QString password = co_await backend.savedAdminPassword(host);
    // A default-constructed callback: these runs report no live steps, and callers take them from
    // the result instead.
    const RemoteDesktopGrantBackend::OnStep none;
    RemoteDesktopProvisionResult result =
        co_await backend.manage(lifecycleRequest(host, grant, password, privilege), action, none);
    if (result.status != expected)
        throwHostStepFailure(result, kind, fallback);
    co_return result;
}

AccessStep progressStep(const RemoteProvisionStep &step)
{
    return {step.label, step.ok};
}

QString protocolOfHost(const RemoteDesktopHost &host)
{
    return host.isVnc() ? QStringLiteral("VNC") : QStringLiteral("RDP");
}

} // namespace

// Checks the access on the host and records the outcome in the cloud either way. The grant is
// copied into the coroutine, but page, api and backend are references and must stay valid for as
// long as they are used. A grant without an id returns at once, as there is no path to record
// under.
QCoro::Task<> verify(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    GrantBusyMark busy(page, kRemoteKind, *id, QStringLiteral("verify"));
    const QString kind = remote_desktop_grant_texts::kindWord(grant);
    QPointer<AccessProgressController> progress = AccessProgressDialog::show(
        page.dialogParent(), remote_desktop_grant_texts::verifySubtitle(grant), l10n().verifyProtocolAccess(kind));
    // The controller is held in a QPointer, which turns null when the object is destroyed, so
    // steps that arrive after that are dropped.
    const RemoteDesktopGrantBackend::OnStep onStep = [progress](const RemoteProvisionStep &step) {
        if (progress)
            progress->addStep(progressStep(step));
    };
    // The failure text is kept for use after the try block because C++ does not allow co_await
    // inside a catch handler, and recording the failure needs one.
    std::optional<QString> failure;
    QString verified = QStringLiteral("RDP");
    try {
        const RemoteDesktopHost host = co_await ownerHost(backend, grant);
        if (watch.gone())
            co_return;
        verified = protocolOfHost(host);
        RemoteDesktopProvisionResult result;
        // An unmanaged grant has no account that was created for it, so the existing access is
        // tested without the admin password. A managed one runs the "verify" lifecycle action.
        // Both must report "active" to count as verified.
        if (!remote_desktop_grant_texts::managed(grant)) {
            result = co_await backend.verifyExistingAccess(host, onStep);
        } else {
            const QString password = co_await backend.savedAdminPassword(host);
            result = co_await backend.manage(lifecycleRequest(host, grant, password), QStringLiteral("verify"), onStep);
        }
        if (watch.gone())
            co_return;
        if (result.status != QLatin1String("active"))
            throwHostStepFailure(result, FailureKind::GrantRemoteVerificationFailed,
                                 QStringLiteral("Verification failed."));
        // Recorded before the dialog says it finished, so it finishes once.
        const QJsonObject body{{QStringLiteral("success"), true},
                               {QStringLiteral("provisioning_steps"), stepsJson(result.steps)}};
        co_await api.post(accessPath(*id, QStringLiteral("verify")), body);
        if (watch.gone())
            co_return;
    } catch (const std::exception &error) {
        // The page is left alone once the watch says it is gone; this check has to come before
        // captureError().
        if (watch.gone())
            co_return;
        page.captureError(error, QStringLiteral("projects.verifyRemoteDesktopAccess"));
        failure = failureText(error);
    }
    if (failure) {
        const QJsonObject body{{QStringLiteral("success"), false}, {QStringLiteral("error"), *failure}};
        co_await grant_recording::endFailedVerification(page, api, accessPath(*id, QStringLiteral("verify")), body,
                                                        progress, *failure);
        co_return;
    }
    co_await grant_recording::endVerification(page, progress, l10n().protocolAccessVerified(verified),
                                              QStringLiteral("projects.verifyRemoteDesktopAccess"));
}

// Any action other than "disable" is treated as enabling: it gets the share label and expects the
// status "active". The same string names the busy mark, the last part of the path and the host
// action, so for grant 7 "disable" posts to ".../7/disable" and expects "disabled".
QCoro::Task<> changeStatus(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend,
                           QJsonObject grant, QString action)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const QString confirmLabel = action == QLatin1String("disable") ? l10n().unshare() : l10n().share();
    const bool confirmed = co_await askConfirm(
        page.dialogParent(), remote_desktop_grant_texts::statusQuestion(grant, action), confirmLabel, false);
    // The confirmation can stay open for a long time, so the page must still be shown before
    // anything is marked busy or changed.
    if (!confirmed || !watch.shown())
        co_return;
    GrantBusyMark busy(page, kRemoteKind, *id, action);
    ApiService *client = &api;
    const QString path = accessPath(*id, action);
    const QString kind = remote_desktop_grant_texts::kindWord(grant);
    // This is the complete change for an unmanaged grant: no server step and a post with an empty
    // body. A managed grant replaces both steps below.
    grant_recording::GrantChange change{
        .server = {},
        .failureText = [kind](const std::exception &error) { return grant_failures::shownText(error, kind); },
        .record = [client, path]() -> QCoro::Task<> { co_await client->post(path, QJsonObject()); },
        .serverState = action == QLatin1String("disable") ? l10n().managedAccountDisabledOnServer()
                                                          : l10n().managedAccountEnabledOnServer(),
        .success = {},
        .operationId = QStringLiteral("projects.changeRemoteDesktopAccessStatus")};
    if (remote_desktop_grant_texts::managed(grant)) {
        // Shared between the two closures: server stores the steps it got from the host, and
        // record sends them. Each closure has its own copy of the pointer but both see one array,
        // which stays empty until server has finished.
        auto steps = std::make_shared<QJsonArray>();
        RemoteDesktopGrantBackend *host = &backend;
        const QString expected =
            action == QLatin1String("disable") ? QStringLiteral("disabled") : QStringLiteral("active");
        // The captures live in the closure and not in the coroutine frame, so the closure must
        // exist until its task has ended. Values and pointers are captured, as references to this
        // function's parameters would tie it to this frame.
        change.server = [host, grant, action, expected, steps]() -> QCoro::Task<> {
            const RemoteDesktopHost owner = co_await ownerHost(*host, grant);
            const RemoteDesktopProvisionResult result = co_await runOnHost(
                *host, owner, grant, action, expected, FailureKind::GrantRemoteAccountUpdateFailed,
                QStringLiteral("Remote account update failed."));
            *steps = stepsJson(result.steps);
        };
        change.record = [client, path, steps]() -> QCoro::Task<> {
            QJsonObject body;
            body.insert(QStringLiteral("provisioning_steps"), *steps);
            co_await client->post(path, body);
        };
    }
    co_await grant_recording::applyChange(page, std::move(change));
}

// Deletes the grant's cloud record and, for a managed grant, the account on the host before it. An
// unmanaged grant has no server step, so its host is not contacted.
QCoro::Task<> revoke(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const bool confirmed = co_await askConfirm(page.dialogParent(), remote_desktop_grant_texts::revokeQuestion(grant),
                                               l10n().revoke(), true);
    if (!confirmed || !watch.shown())
        co_return;
    GrantBusyMark busy(page, kRemoteKind, *id, QStringLiteral("revoke"));
    ApiService *client = &api;
    const QString path = accessPath(*id);
    const bool managed = remote_desktop_grant_texts::managed(grant);
    // The protocol is known once the server step has looked up the owner's host. The shared string
    // carries it out of that closure to the toast at the end.
    auto protocol = std::make_shared<QString>(QStringLiteral("RDP"));
    grant_recording::GrantChange change{
        .server = {},
        .failureText = [](const std::exception &error) { return failureText(error); },
        .record = [client, path]() -> QCoro::Task<> { co_await client->del(path); },
        .serverState = l10n().managedAccountDeletedOnServer(remote_desktop_grant_texts::remoteUsername(grant)),
        .success = managed ? QString() : remote_desktop_grant_texts::existingRevoked(grant),
        .operationId = QStringLiteral("projects.revokeRemoteDesktopAccess")};
    if (managed) {
        RemoteDesktopGrantBackend *host = &backend;
        // The cloud grant goes only after the host said the account is gone.
        change.server = [host, grant, protocol]() -> QCoro::Task<> {
            const RemoteDesktopHost owner = co_await ownerHost(*host, grant);
            *protocol = protocolOfHost(owner);
            co_await runOnHost(*host, owner, grant, QStringLiteral("revoke"), QStringLiteral("revoked"),
                               FailureKind::GrantRemoteAccountCleanupFailed,
                               QStringLiteral("Remote account cleanup failed."));
        };
    }
    const bool done = co_await grant_recording::applyChange(page, std::move(change));
    // The success text was left empty for a managed grant because it names the protocol that the
    // server step finds, so the toast is shown here, after a successful change and while the page
    // is still shown.
    if (done && managed && watch.shown())
        page.toastSuccess(l10n().hostAccessRevoked(*protocol));
}

// Asks for the new values, applies the policy to the host account with the "update" action, then
// puts role, privilege, permissions and the host's steps into the cloud record. Cancelling the
// dialog ends it before the host is looked up.
QCoro::Task<> edit(MemberAccessPage &page, ApiService &api, RemoteDesktopGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const std::optional<QJsonObject> chosen = co_await EditRemoteDesktopAccessDialog::ask(page.dialogParent(), grant);
    if (!chosen || !watch.shown())
        co_return;
    // The owner host first: without it nothing is marked busy or changed.
    std::optional<QString> missing;
    RemoteDesktopHost owner;
    try {
        owner = co_await ownerHost(backend, grant);
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return;
        missing = failureText(error);
    }
    // Covers two cases: a missing host, which is reported if the page is still shown, and a page
    // that went out of view during the lookup, which ends the edit silently.
    if (missing || !watch.shown()) {
        if (missing && watch.shown())
            page.toastError(*missing);
        co_return;
    }
    GrantBusyMark busy(page, kRemoteKind, *id, QStringLiteral("edit"));
    // Taken out of the dialog's result now so that both closures can copy plain values. The host
    // update and the cloud record then use the same chosen privilege.
    const QString privilege = chosen->value(QStringLiteral("server_privilege")).toString();
    const QJsonObject permissions = chosen->value(QStringLiteral("permissions")).toObject();
    const QString role = chosen->value(QStringLiteral("role")).toString();
    auto steps = std::make_shared<QJsonArray>();
    RemoteDesktopGrantBackend *host = &backend;
    ApiService *client = &api;
    const QString path = accessPath(*id);
    // The owner host found above is captured by value, so the server step does not look it up a
    // second time.
    grant_recording::GrantChange change{
        .server = [host, owner, grant, privilege, steps]() -> QCoro::Task<> {
            const RemoteDesktopProvisionResult result =
                co_await runOnHost(*host, owner, grant, QStringLiteral("update"), QStringLiteral("active"),
                                   FailureKind::GrantRemotePolicyUpdateFailed, QStringLiteral("Policy update failed."),
                                   privilege);
            *steps = stepsJson(result.steps);
        },
        .failureText = [](const std::exception &error) { return failureText(error); },
        .record = [client, path, role, privilege, permissions, steps]() -> QCoro::Task<> {
            QJsonObject body{{QStringLiteral("role"), role},
                             {QStringLiteral("server_privilege"), privilege},
                             {QStringLiteral("permissions"), permissions}};
            body.insert(QStringLiteral("provisioning_steps"), *steps);
            co_await client->put(path, body);
        },
        .serverState = l10n().managedAccountUpdatedOnServer(),
        .success = l10n().protocolAccessUpdated(protocolOfHost(owner)),
        .operationId = QStringLiteral("projects.editRemoteDesktopAccess")};
    co_await grant_recording::applyChange(page, std::move(change));
}

// The dialog gets the page's dialog parent and may be destroyed while this coroutine waits. The
// QPointer shows whether it still exists, and deleteLater() is called just in that case.
QCoro::Task<> showAudit(MemberAccessPage &page, ApiService &api, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    QPointer<RemoteDesktopAuditDialog> dialog =
        new RemoteDesktopAuditDialog(*id, grant, {api, page}, page.dialogParent());
    co_await dialogOutcome(dialog);
    if (dialog)
        dialog->deleteLater();
}

// Picks one of the owner's hosts and either shares its existing access or sets up a managed
// account on it. The checks before the dialog end with a toast when no host can be offered. Both
// branches leave early on failure, so the reload at the end runs after a grant was made.
QCoro::Task<> add(MemberAccessPage &page, RemoteDesktopGrantBackend &backend, QString protocol)
{
    const GrantWatch watch(page);
    // Lower case is used for comparing and the label for display: "Rdp" gives the key "rdp" and
    // the label "RDP". Any other key is labelled VNC.
    const QString key = protocol.toLower();
    const QString label = key == QLatin1String("rdp") ? QStringLiteral("RDP") : QStringLiteral("VNC");
    std::optional<QString> failure;
    try {
        co_await backend.fetchHosts();
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return;
        page.captureError(error, QStringLiteral("projects.addRemoteDesktopAccess"));
        failure = failureText(error);
    }
    if (!watch.shown())
        co_return;
    if (failure) {
        page.toastError(*failure);
        co_return;
    }
    // Copied, so the list used here does not depend on later fetches by the backend.
    const QList<RemoteDesktopHost> hosts = backend.hosts();
    const QList<RemoteDesktopHost> available =
        AddRemoteDesktopAccessDialog::available(hosts, key, page.grants(kRemoteKind));
    if (available.isEmpty()) {
        // Separates two reasons for an empty choice. If the owner has a host of this protocol, all
        // of them count as assigned; if there is none, or just shared ones, the owner is told to
        // add a host first.
        const bool ownsOne = std::any_of(hosts.begin(), hosts.end(), [&key](const RemoteDesktopHost &host) {
            return !host.isShared && host.protocol.toLower() == key;
        });
        page.toastError(ownsOne ? remote_desktop_grant_texts::allHostsAssigned(label)
                                : remote_desktop_grant_texts::addHostFirst(label));
        co_return;
    }
    const QJsonObject member = page.member();
    MemberAccessPage *shown = &page;
    std::function<void(const QString &)> refuse = [shown](const QString &text) { shown->toastError(text); };
    const std::optional<AddRemoteDesktopAccessDialog::Result> chosen = co_await AddRemoteDesktopAccessDialog::ask(
        page.dialogParent(), key, available, project_records::defaultRemoteUsername(member), std::move(refuse));
    if (!chosen || !watch.shown())
        co_return;
    // The dialog returns an id, which is matched against the list it was offered, so the host here
    // is one that was available.
    RemoteDesktopHost host;
    for (const RemoteDesktopHost &candidate : available) {
        if (candidate.id == chosen->hostId)
            host = candidate;
    }
    const qint64 projectId = project_records::integer(page.project(), QStringLiteral("id")).value_or(0);
    const qint64 memberId = project_records::integer(member, QStringLiteral("id")).value_or(0);
    const QString memberKey = member.value(QStringLiteral("user_public_key")).toString();
    // Puts the reload error into a sentence saying that the access was created, so the text shown
    // at the end does not read as a failed grant.
    const std::function<QString(QString)> refreshFailed = [](QString error) {
        return l10n().accessCreatedListNotRefreshed(error);
    };

    // Sharing existing access needs neither the admin password nor a progress dialog, so this
    // branch makes one backend call and leaves the success toast to the end.
    if (!chosen->createManagedAccount) {
        try {
            ExistingRemoteDesktopShareRequest request{projectId, memberId, memberKey, host};
            co_await backend.shareExistingAccess(std::move(request));
        } catch (const std::exception &error) {
            if (watch.gone())
                co_return;
            page.captureError(error, QStringLiteral("projects.shareExistingRemoteDesktop"));
            failure = failureText(error);
        }
        if (!watch.shown())
            co_return;
        if (failure) {
            page.toastError(*failure);
            co_return;
        }
    } else {
        QString password;
        // The password is read before the progress dialog opens, so a failure here shows as a
        // toast and not as a setup that stopped midway.
        try {
            password = co_await backend.savedAdminPassword(host);
        } catch (const std::exception &error) {
            if (watch.gone())
                co_return;
            page.captureError(error, QStringLiteral("projects.provisionRemoteDesktopAccess"));
            failure = grant_failures::shownText(error, label);
        }
        if (!watch.shown())
            co_return;
        if (failure) {
            page.toastError(*failure);
            co_return;
        }
        QPointer<AccessProgressController> progress = AccessProgressDialog::show(
            page.dialogParent(), remote_desktop_grant_texts::setUpSubtitle(host, chosen->remoteUsername),
            l10n().setUpProtocolAccess(label));
        const RemoteDesktopGrantBackend::OnStep onStep = [progress](const RemoteProvisionStep &step) {
            if (progress)
                progress->addStep(progressStep(step));
        };
        RemoteDesktopProvisionRequest request{projectId,
                                              memberId,
                                              memberKey,
                                              host,
                                              chosen->remoteUsername,
                                              chosen->role,
                                              chosen->serverPrivilege,
                                              chosen->permissions,
                                              password};
        try {
            // Provisioning can fail in two ways: by throwing, or by returning a status other than
            // "active". Both end up in failure, with the host's own error preferred over the
            // general sentence in the second case.
            const RemoteDesktopProvisionResult result = co_await backend.provision(std::move(request), onStep);
            if (result.status != QLatin1String("active"))
                failure = result.error.value_or(remote_desktop_grant_texts::provisioningFailed(label));
        } catch (const std::exception &error) {
            if (watch.gone())
                co_return;
            page.captureError(error, QStringLiteral("projects.provisionRemoteDesktopAccess"));
            failure = failureText(error);
        }
        // Two checks with different reach: the progress dialog is finished unless the page is
        // gone, while the toast below also requires that the page is shown.
        if (watch.gone())
            co_return;
        if (progress)
            progress->finish(!failure, failure.value_or(remote_desktop_grant_texts::accessReady(label)));
        if (failure) {
            if (watch.shown())
                page.toastError(grant_failures::shownText(*failure, label));
            co_return;
        }
    }
    // The grant exists now: a failing reload must not read as a failed grant, or
    // the owner would try again into a second account.
    std::optional<QString> reloadFailure;
    // The page's grants and the backend's hosts are both refreshed, so a later add() starts from
    // lists that include this grant.
    try {
        co_await page.reload();
        co_await backend.fetchHosts();
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return;
        page.captureError(error, QStringLiteral("projects.addRemoteDesktopAccess"));
        reloadFailure = refreshFailed(failureText(error));
    }
    if (!watch.shown())
        co_return;
    // A managed account gets no success toast here, because its progress dialog has already been
    // finished with the ready text.
    if (reloadFailure)
        page.toastError(*reloadFailure);
    else if (!chosen->createManagedAccount)
        page.toastSuccess(remote_desktop_grant_texts::existingShared(label));
}

} // namespace remote_desktop_grant_actions
