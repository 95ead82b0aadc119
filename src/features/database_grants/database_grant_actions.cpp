/*
 * Carries out the owner's actions on database grants: verifying, enabling or disabling, editing,
 * revoking, viewing the log and adding access. Actions that touch the managed account work on the
 * database server through the backend and record the outcome through the API service; for status,
 * edit and revoke the two halves are packed into a GrantChange that applyChange runs. The
 * coroutines take the grant by value because they suspend, and they consult a GrantWatch after
 * waiting, since the page may have gone or been left in the meantime.
 */
#include "features/database_grants/database_grant_actions.h"

#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/database_grants/add_database_access_dialog.h"
#include "features/database_grants/database_audit_dialog.h"
#include "features/database_grants/database_grant_backend.h"
#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_grant_texts.h"
#include "features/database_grants/edit_database_access_dialog.h"
#include "features/projects/access_progress.h"
#include "features/projects/grant_failures.h"
#include "features/projects/grant_recording.h"
#include "features/projects/project_records.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"

#include <QJsonArray>
#include <QPointer>

namespace database_grant_actions {

namespace {

// The same key names the grant list in add and the busy marks of the other actions, so it must
// stay in step with the page's own key.
const QString kDatabaseKind = QStringLiteral("databases");

// Id 7 with the tail "verify" gives /projects/database-access/7/verify. Without a tail the path
// ends at the id, as the edit and revoke requests need.
QString grantPath(qint64 id, const QString &tail = {})
{
    return QStringLiteral("/projects/database-access/%1").arg(id) +
           (tail.isEmpty() ? QString() : QLatin1Char('/') + tail);
}

// The owner's own profile the grant shares (never one shared with the owner).
DatabaseProfile ownerProfile(const DatabaseGrantBackend &backend, const QJsonObject &grant)
{
    const QJsonValue value = grant.value(QStringLiteral("database_profile_id"));
    const QString id = value.isString() ? value.toString() : value.toVariant().toString();
    for (const DatabaseProfile &profile : backend.profiles()) {
        // An empty id never matches, so a grant without a profile id ends in the exception below
        // instead of picking up a profile whose id is empty.
        if (!profile.isShared && !id.isEmpty() && profile.id == id)
            return profile;
    }
    // Callers look the profile up inside a try block or a server step, so this exception counts as
    // a failure of that step.
    throw StateError(FailureKind::GrantOwnerDatabaseUnavailable,
                     QStringLiteral("The owner database profile is unavailable."));
}

// A step without a label gets a general text, and one without "ok" counts as failed because toBool
// defaults to false.
AccessStep progressStep(const QJsonObject &step)
{
    const QString label = step.value(QStringLiteral("label")).toString();
    return {label.isEmpty() ? l10n().verifyDatabaseAccessStep() : label, step.value(QStringLiteral("ok")).toBool()};
}

QString savedCredentialOrOwnText(const std::exception &error)
{
    return grant_failures::shownText(error, l10n().database());
}

} // namespace

// Runs the check on the server, then posts the outcome. Success and failure go to the same path
// and differ in the body, so a failed check is recorded too.
QCoro::Task<> verify(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    // Being a local of the coroutine, the mark lasts across the suspensions and ends with
    // whichever return is taken.
    GrantBusyMark busy(page, kDatabaseKind, *id, QStringLiteral("verify"));
    // The controller can be destroyed while the check runs. QPointer then turns null, which is why
    // it is tested before use.
    QPointer<AccessProgressController> progress = AccessProgressDialog::show(
        page.dialogParent(), database_grant_texts::verifySubtitle(grant), l10n().verifyDatabaseAccess());
    // Shared because the callback may be copied and outlast a single call. The array also keeps
    // the steps collected before an exception, when there is no result to read them from.
    auto steps = std::make_shared<QJsonArray>();
    std::function<void(QJsonObject)> onStep = [steps, progress](QJsonObject step) {
        steps->append(step);
        if (progress)
            progress->addStep(progressStep(step));
    };
    // Tells a failed check from a failed save: it becomes true once the backend has answered, so a
    // later exception comes from preparing or posting the result.
    bool serviceReturned = false;
    std::optional<QString> failure;
    try {
        const DatabaseProfile owner = ownerProfile(backend, grant);
        const DatabaseAccessVerificationResult result =
            co_await backend.verifyAccess(grant, page.member().value(QStringLiteral("user_public_key")).toString(),
                                          onStep, owner, database_grant_texts::accountName(grant));
        if (watch.gone())
            co_return;
        serviceReturned = true;
        QJsonObject body{{QStringLiteral("success"), true}, {QStringLiteral("provisioning_steps"), result.steps}};
        if (result.credentialUpdate) {
            // The credential fields go to the top level of the body. insert replaces an existing
            // key, so an update holding "success" would overwrite the value set above.
            for (auto it = result.credentialUpdate->begin(); it != result.credentialUpdate->end(); ++it)
                body.insert(it.key(), it.value());
        }
        // Posted inside the try block so that a failed save also ends as a failed verification.
        co_await api.post(grantPath(*id, QStringLiteral("verify")), body);
        if (watch.gone())
            co_return;
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return;
        page.captureError(error, QStringLiteral("projects.verifyDatabaseAccess"));
        // Only the text is kept here because co_await is not allowed inside a catch handler; the
        // failure is posted after it.
        failure = failureText(error);
    }
    if (failure) {
        // The save step is shown as failed only if the server check had finished. Otherwise no
        // save was attempted.
        if (serviceReturned && progress)
            progress->addStep({QStringLiteral("save database verification result"), false});
        const QJsonObject body{{QStringLiteral("success"), false},
                               {QStringLiteral("error"), *failure},
                               {QStringLiteral("provisioning_steps"), *steps}};
        co_await grant_recording::endFailedVerification(page, api, grantPath(*id, QStringLiteral("verify")), body,
                                                        progress, *failure);
        co_return;
    }
    if (progress)
        progress->addStep({QStringLiteral("save database verification result"), true});
    co_await grant_recording::endVerification(page, progress, l10n().databaseAccessVerified(),
                                              QStringLiteral("projects.verifyDatabaseAccess"));
}

// The action serves three purposes: it chooses the question and its button, names the busy mark
// and forms the last part of the path, so "disable" on grant 7 posts to .../7/disable.
QCoro::Task<> changeStatus(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant,
                           QString action)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const QString confirmLabel = action == QLatin1String("disable") ? l10n().unshare() : l10n().share();
    const bool confirmed = co_await askConfirm(page.dialogParent(), database_grant_texts::statusQuestion(grant, action),
                                               confirmLabel, false);
    // The question can stay open for long, so the page is checked again before the grant is marked
    // busy or the server is touched.
    if (!confirmed || !watch.shown())
        co_return;
    GrantBusyMark busy(page, kDatabaseKind, *id, action);
    // The lambdas below capture pointers and copies instead of references to this function's
    // parameters. Captures of a coroutine lambda live in the closure, not in the task it returns,
    // so the closure must stay alive until that task has finished.
    DatabaseGrantBackend *server = &backend;
    ApiService *client = &api;
    const QString path = grantPath(*id, action);
    // Designated initialisers must follow the order in which GrantChange declares its fields. The
    // success text is left empty for a status change, unlike for edit and revoke.
    grant_recording::GrantChange change{
        .server = [server, grant, action]() -> QCoro::Task<> {
            // Looked up when the step runs, not before the question, so it uses the profiles known
            // at that moment.
            const DatabaseProfile owner = ownerProfile(*server, grant);
            co_await server->changeAccountStatus(action, owner, database_grants::grantPermissions(grant),
                                                 database_grant_texts::accountName(grant));
        },
        .failureText = savedCredentialOrOwnText,
        .record = [client, path]() -> QCoro::Task<> { co_await client->post(path, QJsonObject()); },
        .serverState = action == QLatin1String("disable") ? l10n().managedAccountDisabledOnServer()
                                                          : l10n().managedAccountEnabledOnServer(),
        .success = {},
        .operationId = QStringLiteral("projects.changeDatabaseAccessStatus")};
    co_await grant_recording::applyChange(page, std::move(change));
}

QCoro::Task<> edit(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const std::optional<EditDatabaseAccessDialog::Result> chosen =
        co_await EditDatabaseAccessDialog::ask(page.dialogParent(), grant);
    if (!chosen || !watch.shown())
        co_return;
    // One copy feeds both the server call and the request body, so the account and its record
    // receive the same permissions.
    const QJsonObject permissions = chosen->permissions;
    GrantBusyMark busy(page, kDatabaseKind, *id, QStringLiteral("edit"));
    DatabaseGrantBackend *server = &backend;
    ApiService *client = &api;
    const QString path = grantPath(*id);
    const QJsonObject body{{QStringLiteral("role"), chosen->role}, {QStringLiteral("permissions"), permissions}};
    grant_recording::GrantChange change{
        .server = [server, grant, permissions]() -> QCoro::Task<> {
            const DatabaseProfile owner = ownerProfile(*server, grant);
            co_await server->updateAccountPermissions(owner, permissions, database_grant_texts::accountName(grant));
        },
        .failureText = [](const std::exception &error) { return failureText(error); },
        .record = [client, path, body]() -> QCoro::Task<> { co_await client->put(path, body); },
        .serverState = l10n().managedAccountUpdatedOnServer(),
        .success = l10n().databaseAccessUpdated(),
        .operationId = QStringLiteral("projects.editDatabaseAccess")};
    co_await grant_recording::applyChange(page, std::move(change));
}

QCoro::Task<> revoke(MemberAccessPage &page, ApiService &api, DatabaseGrantBackend &backend, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    const GrantWatch watch(page);
    const bool confirmed =
        co_await askConfirm(page.dialogParent(), database_grant_texts::revokeQuestion(grant), l10n().revoke(), true);
    if (!confirmed || !watch.shown())
        co_return;
    GrantBusyMark busy(page, kDatabaseKind, *id, QStringLiteral("revoke"));
    // Taken once, so that the account dropped on the server is the one named in the state text.
    const QString account = database_grant_texts::accountName(grant);
    DatabaseGrantBackend *server = &backend;
    ApiService *client = &api;
    const QString path = grantPath(*id);
    // The grant is deleted only after the server dropped the account.
    grant_recording::GrantChange change{.server = [server, grant, account]() -> QCoro::Task<> {
                                            const DatabaseProfile owner = ownerProfile(*server, grant);
                                            co_await server->revokeAccount(owner, account);
                                        },
                                        .failureText = savedCredentialOrOwnText,
                                        .record = [client, path]() -> QCoro::Task<> { co_await client->del(path); },
                                        .serverState = l10n().managedAccountDeletedOnServer(account),
                                        .success = l10n().databaseAccessRevoked(),
                                        .operationId = QStringLiteral("projects.revokeDatabaseAccess")};
    co_await grant_recording::applyChange(page, std::move(change));
}

QCoro::Task<> showAudit(MemberAccessPage &page, ApiService &api, QJsonObject grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    if (!id)
        co_return;
    // The parent may destroy the dialog while its outcome is awaited. QPointer then becomes null
    // and the deletion below is skipped; otherwise deleteLater leaves the deletion to the event
    // loop.
    QPointer<DatabaseAuditDialog> dialog = new DatabaseAuditDialog(*id, grant, {api, page}, page.dialogParent());
    co_await dialogOutcome(dialog);
    if (dialog)
        dialog->deleteLater();
}

QString provisionErrorText(const std::exception &error)
{
    const QString message = QString::fromUtf8(error.what());
    // The failure is classified by its message. Missing rights and an unusable saved credential
    // have texts of their own, and the rest falls through to the general text around failureText.
    switch (database_grant_texts::provisionFailure(message)) {
    case database_grant_texts::ProvisionFailure::MissingRights:
        return database_grant_texts::missingRightsMessage();
    case database_grant_texts::ProvisionFailure::SavedCredential:
        return grant_failures::savedCredentialError(l10n().database());
    case database_grant_texts::ProvisionFailure::Other:
        break;
    }
    return l10n().databaseAccessProvisioningFailed(failureText(error));
}

QCoro::Task<> add(MemberAccessPage &page, DatabaseGrantBackend &backend)
{
    const GrantWatch watch(page);
    const QList<DatabaseProfile> before = backend.profiles();
    const bool ownsOne =
        std::any_of(before.begin(), before.end(), [](const DatabaseProfile &p) { return !p.isShared; });
    // The profiles are loaded only when none of the owner's own is present. An own SQLite profile
    // is enough to skip the load, though it is not eligible later.
    if (!ownsOne) {
        co_await backend.loadProfiles();
        if (!watch.shown())
            co_return;
    }
    const QList<DatabaseProfile> profiles = backend.profiles();
    const QList<DatabaseProfile> eligible = AddDatabaseAccessDialog::eligible(profiles, page.grants(kDatabaseKind));
    if (eligible.isEmpty()) {
        // Explains why nothing can be chosen: an owner whose only server database is already
        // granted reads that all are shared, while one with just SQLite is asked to add a server
        // database.
        const bool hasServerDatabase = std::any_of(profiles.begin(), profiles.end(), [](const DatabaseProfile &p) {
            return !p.isShared && p.engine != DatabaseEngine::sqlite;
        });
        page.toastError(hasServerDatabase ? database_grant_texts::allDatabasesShared()
                                          : database_grant_texts::addServerDatabaseFirst());
        co_return;
    }
    const std::optional<AddDatabaseAccessDialog::Result> chosen =
        co_await AddDatabaseAccessDialog::ask(page.dialogParent(), eligible);
    if (!chosen || !watch.shown())
        co_return;
    const QJsonObject member = page.member();
    std::optional<QString> failure;
    try {
        const auto projectId = project_records::integer(page.project(), QStringLiteral("id"));
        const auto memberId = project_records::integer(member, QStringLiteral("id"));
        const auto userId = project_records::integer(member, QStringLiteral("user_id"));
        // The three ids are checked before provisioning, so an incomplete record creates no
        // account. The exception takes the same path as a backend failure.
        if (!projectId || !memberId || !userId)
            throw StateError(FailureKind::GrantMemberIncomplete, QStringLiteral("The member record is incomplete."));
        co_await backend.provision(*memberId, member.value(QStringLiteral("user_public_key")).toString(), *userId,
                                   chosen->profile, database_grants::withEveryFlag(chosen->permissions), chosen->role,
                                   *projectId);
    } catch (const std::exception &error) {
        if (watch.gone())
            co_return;
        page.captureError(error, QStringLiteral("projects.provisionDatabaseAccess"));
        failure = provisionErrorText(error);
    }
    if (failure) {
        // The error has already been captured above even if the page is not showing; only the
        // toast depends on that.
        if (watch.shown())
            page.toastError(*failure);
        co_return;
    }
    if (!watch.shown())
        co_return;
    // The grant exists now: a failing reload must not read as a failed
    // provisioning, or the owner would try again into a second account.
    const std::function<QString(QString)> message = [](QString error) {
        return l10n().accessCreatedListNotRefreshed(error);
    };
    const bool reloaded =
        co_await grant_recording::reloadAfterChange(page, message, QStringLiteral("projects.provisionDatabaseAccess"));
    // A successful reload is required here because a failed one uses the message above, which says
    // that access was created but the list was not refreshed.
    if (reloaded && watch.shown())
        page.toastSuccess(l10n().databaseAccessReadyForMember());
}

} // namespace database_grant_actions
