/*
 * Runs the actions of host grants as coroutines on the page's task scope. An action asks for
 * confirmation where it needs one, checks or changes the account on the host through
 * HostAccountCalls, and reloads the page. Where the cloud record is written here, the host goes
 * first, so flags such as hostChanged, cleaned and posted remember how far the action got and
 * choose the sentence a failure shows. The page can close while an action waits, so each action
 * carries the test from openCheck(). The free functions translate between the grant's JSON, the
 * host requests and the edited values.
 */
#include "features/host_access/host_grant_actions.h"

#include "cloud/api_service.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/failure_kind.h"
#include "core/task_scope.h"
#include "features/access_grants/access_option_dialogs.h"
#include "features/access_grants/access_texts.h"
#include "features/host_access/add_host_access_dialog.h"
#include "features/host_access/edit_host_access_dialog.h"
#include "features/host_access/host_access_card.h"
#include "features/projects/access_progress.h"
#include "features/projects/grant_failures.h"
#include "features/projects/project_audit_dialog.h"
#include "features/projects/project_records.h"
#include "inventory/hosts_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "remote_exec/remote_username.h"
#include "ui/confirm_dialog.h"

#include <QJsonArray>
#include <QPointer>

namespace {

const QString kHostGrantArea = QStringLiteral("projects");

// A missing label and an empty one both become the general word for a host, so questions and
// titles have no gap.
QString hostLabel(const QJsonObject &grant)
{
    const QString label = grant.value(QStringLiteral("host_label")).toString();
    return label.isEmpty() ? l10n().host() : label;
}

QString remoteUser(const QJsonObject &grant)
{
    return grant.value(QStringLiteral("remote_username")).toString();
}

// Name and port for the revoke questions; a record without a port shows 22, the standard SSH port,
// as the card does.
QString hostAddress(const QJsonObject &grant)
{
    return grant.value(QStringLiteral("hostname")).toString() + QLatin1Char(':')
           + QString::number(project_records::integer(grant, QStringLiteral("port")).value_or(22));
}

// Keeps "not given" apart from "empty": a missing, null or non-text value gives nothing, so the
// caller's default applies, while an empty string is returned as it stands.
std::optional<QString> textOrNone(const QJsonObject &grant, const char *key)
{
    const QJsonValue value = grant.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString sudoLevelOf(const QJsonObject &grant)
{
    return textOrNone(grant, "sudo_level").value_or(sudo_level::kNone);
}

// Clears the page's busy marker of host grants when the action ends, on every path.
class BusyMark {
public:
    // The open test is taken while the page certainly exists. The reference alone could not tell
    // the destructor later whether the page is still there.
    BusyMark(MemberAccessPage &page, qint64 id, const QString &action) : _page(page), _open(page.openCheck())
    {
        _page.setBusy(kHostGrantList, MemberAccessPage::Busy{id, action});
    }
    // Runs however the coroutine ends, by co_return or by exception, so no exit has to reset the
    // marker itself. A closed page is left untouched.
    ~BusyMark()
    {
        if (_open())
            _page.setBusy(kHostGrantList, std::nullopt);
    }
    // Not copyable: the first of two copies to end would clear the marker while the action was
    // still running.
    BusyMark(const BusyMark &) = delete;
    BusyMark &operator=(const BusyMark &) = delete;

private:
    MemberAccessPage &_page;
    std::function<bool()> _open;
};

// What a failure shows: the saved-credential sentence for the owner's credentials,
// otherwise the failure's own text.
void showFailure(MemberAccessPage &page, const std::exception &error)
{
    page.toastError(grant_failures::isCredentialFailure(error) ? l10n().savedCredentialFailed(l10n().host(), l10n().host()) : failureText(error));
}

AccessStep stepOf(const RemoteProvisionStep &step)
{
    return {step.label, step.ok};
}

// The progress controller can be gone before the host work ends. QPointer turns null when the
// object is deleted, so later steps are dropped and the work itself goes on.
HostAccountCalls::OnStep progressSteps(AccessProgressController *progress)
{
    const QPointer<AccessProgressController> controller(progress);
    return [controller](const RemoteProvisionStep &step) {
        if (controller)
            controller->addStep(stepOf(step));
    };
}

// Accepts null, which edit() passes when the host needed no update, and leaves a finished
// controller alone, so the first outcome stands. The handlers rely on this when something throws
// after the progress was already finished.
void finishProgress(AccessProgressController *progress, bool ok, const QString &text)
{
    if (progress && !progress->finished())
        progress->finish(ok, text);
}

// A result's failure in the catalogue's words, else its error, else the fallback.
QString resultText(const RemoteHostLifecycleResult &result, const QString &fallback)
{
    // A failure without an error text takes the fallback as its message, so the AppError built
    // here has one in either case.
    if (result.failure)
        return failureText(AppError(result.failure->kind, result.error.value_or(fallback), result.failure->args,
                                    result.failure->detail));
    return result.error.value_or(fallback);
}

struct Ids {
    qint64 id = 0;
    qint64 hostId = 0;
};

// Both numbers are required: the grant id addresses the cloud record, the host id fetches the
// host. Without either, the actions that call this end at once, before any question or request.
std::optional<Ids> idsOf(const QJsonObject &grant)
{
    const auto id = project_records::integer(grant, QStringLiteral("id"));
    const auto hostId = project_records::integer(grant, QStringLiteral("host_id"));
    if (!id || !hostId)
        return std::nullopt;
    return Ids{*id, *hostId};
}

QVariantMap grantContext(const Ids &ids)
{
    return {{QStringLiteral("access_id"), ids.id}, {QStringLiteral("host_id"), ids.hostId}};
}

// Builds the marker that the lifecycle requests carry for a managed account. All four ids are
// integers, so the compiler would accept them in a wrong order. A missing member, user or project
// id throws instead of becoming 0, since a marker made from a wrong id would not belong to this
// grant; the callers make this call inside their try blocks, so it ends as an ordinary failure
// message.
QString markerOf(MemberAccessPage &page, const QJsonObject &grant, qint64 hostId)
{
    const auto memberId = project_records::integer(page.member(), QStringLiteral("id"));
    const auto userId = project_records::integer(page.member(), QStringLiteral("user_id"));
    const auto projectId = project_records::integer(page.project(), QStringLiteral("id"));
    if (!memberId || !userId || !projectId)
        throw StateError(FailureKind::GrantMemberIncomplete, QStringLiteral("The member or project of this grant is incomplete."));
    Q_UNUSED(grant);
    return managedHostAccessMarker(hostId, *memberId, *userId, *projectId);
}

// Describes the account as the record has it now. edit() and revoke() overwrite the rights
// afterwards; the public key, the sudo password and the delete flag are not set here and are added
// by the actions that need them.
RemoteHostLifecycleRequest lifecycleRequest(const QJsonObject &grant, const QJsonObject &host, const QString &marker)
{
    RemoteHostLifecycleRequest request;
    request.hostJson = host;
    request.remoteUsername = remoteUser(grant);
    request.marker = marker;
    request.sudoLevel = sudoLevelOf(grant);
    // Only a literal true counts, so a missing or malformed value never asks for passwordless
    // sudo.
    request.passwordlessSudo = grant.value(QStringLiteral("passwordless_sudo")) == QJsonValue(true);
    request.limitedSudoCommands = access_texts::stringList(grant, QStringLiteral("sudo_commands"));
    request.allowedIps = access_texts::stringList(grant, QStringLiteral("allowed_ips"));
    request.resourceLimits = access_texts::limits(grant);
    request.capabilities = RemoteHostAccessCapabilities::fromJson(grant);
    request.createdRemoteUser = grant.value(QStringLiteral("created_remote_user")) == QJsonValue(true);
    return request;
}

// Serves setup() and rotate(), which work on a grant that already exists. addAccess() fills the
// same type of request from the dialog's choice instead.
RemoteHostProvisionRequest provisionRequest(MemberAccessPage &page, const QJsonObject &grant, const QJsonObject &host)
{
    RemoteHostProvisionRequest request;
    const QJsonObject member = page.member();
    request.teamId = project_records::integer(page.project(), QStringLiteral("id")).value_or(0);
    request.memberId = project_records::integer(member, QStringLiteral("id")).value_or(0);
    request.memberUserId = project_records::integer(member, QStringLiteral("user_id")).value_or(0);
    request.memberPublicKey = member.value(QStringLiteral("user_public_key")).toString();
    // The parsed host and the raw JSON come from the same reply, so the two forms in the request
    // agree.
    request.host = Host::fromJson(host);
    request.hostJson = host;
    request.remoteUsername = remoteUser(grant).trimmed();
    // The same default role as in editOf(), so a grant without one is set up and edited under the
    // same role.
    request.role = textOrNone(grant, "role").value_or(QStringLiteral("developer"));
    request.sudoLevel = sudoLevelOf(grant);
    request.passwordlessSudo = grant.value(QStringLiteral("passwordless_sudo")) == QJsonValue(true);
    request.limitedSudoCommands = access_texts::stringList(grant, QStringLiteral("sudo_commands"));
    request.allowedIps = access_texts::stringList(grant, QStringLiteral("allowed_ips"));
    request.resourceLimits = access_texts::limits(grant);
    request.capabilities = RemoteHostAccessCapabilities::fromJson(grant);
    return request;
}

// A cloud write after the host already changed: tried a second time before it counts as
// failed.
QCoro::Task<QJsonObject> postTwice(ApiService &api, QString path, QJsonObject body)
{
    // The second attempt stands after the handler because C++ does not allow co_await inside a
    // catch block. The first error is dropped; if the second attempt fails too, its exception
    // reaches the caller.
    try {
        // Path and body are passed without std::move, because the second attempt needs them again.
        co_return co_await api.post(path, body);
    } catch (const std::exception &) {
    }
    co_return co_await api.post(path, body);
}

// Used by revoke() once the host has confirmed the removal. The caller learns only the outcome of
// the last attempt: if the first one throws and the second succeeds, the delete counts as done.
QCoro::Task<QJsonObject> deleteTwice(ApiService &api, QString path)
{
    try {
        co_return co_await api.del(path);
    } catch (const std::exception &) {
    }
    co_return co_await api.del(path);
}

} // namespace

// Puts the service behind plain function objects, so the actions depend on calls and not on the
// service's type. Only the pointer is captured, so the service must outlive every copy of the
// result. The lambdas are not coroutines themselves: each returns the service's own task, which
// does not depend on the lambda's captures.
HostAccountCalls HostAccountCalls::of(RemoteHostUserService &service)
{
    RemoteHostUserService *s = &service;
    HostAccountCalls calls;
    calls.createAccess = [s](RemoteHostProvisionRequest r, OnStep step) { return s->createAccess(std::move(r), std::move(step)); };
    calls.rotateManagedKey = [s](RemoteHostProvisionRequest r, OnStep step) {
        return s->rotateManagedKey(std::move(r), std::move(step));
    };
    calls.enableAccess = [s](RemoteHostLifecycleRequest r, OnStep step) { return s->enableAccess(std::move(r), std::move(step)); };
    calls.disableAccess = [s](RemoteHostLifecycleRequest r) { return s->disableAccess(std::move(r)); };
    calls.verifyAccess = [s](RemoteHostLifecycleRequest r, OnStep step) { return s->verifyAccess(std::move(r), std::move(step)); };
    calls.revokeAccess = [s](RemoteHostLifecycleRequest r) { return s->revokeAccess(std::move(r)); };
    calls.verifyExistingAccess = [s](QJsonObject host) { return s->verifyExistingAccess(std::move(host)); };
    calls.shareExistingAccess = [s](ExistingHostAccessShareRequest r) { return s->shareExistingAccess(std::move(r)); };
    calls.savedPasswordForHost = [s](QJsonObject host) { return s->savedPasswordForHost(std::move(host)); };
    return calls;
}

// Reads a grant into the values that editBody() writes back. The two must cover the same fields:
// one forgotten here would be saved with its default and so overwrite what the cloud holds.
HostGrantEdit editOf(const QJsonObject &grant)
{
    HostGrantEdit edit;
    edit.role = textOrNone(grant, "role").value_or(QStringLiteral("developer"));
    edit.sudoLevel = sudoLevelOf(grant);
    edit.passwordlessSudo = grant.value(QStringLiteral("passwordless_sudo")) == QJsonValue(true);
    edit.limitedSudoCommands = access_texts::stringList(grant, QStringLiteral("sudo_commands"));
    edit.allowedIps = access_texts::stringList(grant, QStringLiteral("allowed_ips"));
    edit.resourceLimits = access_texts::limits(grant);
    edit.capabilities = RemoteHostAccessCapabilities::fromJson(grant);
    // Grants written before the three kinds show their single flag as local forwarding.
    const QJsonValue local = grant.value(QStringLiteral("allow_port_forward_local"));
    // Only an undefined or null local flag falls back to the single one. A record with just
    // allow_port_forwarding true gives local on; with allow_port_forward_local false beside it,
    // local stays off.
    if (local.isUndefined() || local.isNull())
        edit.capabilities.allowPortForwardLocal = grant.value(QStringLiteral("allow_port_forwarding")) == QJsonValue(true);
    // Cleared because editBody() works it out again from the three kinds; a kept true would have
    // no meaning once the kinds are edited.
    edit.capabilities.allowPortForwarding = false;
    edit.commandRestrictionsEnabled = grant.value(QStringLiteral("command_policy_enabled")) == QJsonValue(true);
    edit.blockedCommandKeys = access_texts::stringList(grant, QStringLiteral("blocked_command_keys"));
    edit.customBlockedCommands = access_texts::stringList(grant, QStringLiteral("custom_blocked_commands"));
    return edit;
}

// Decides whether edit() has to touch the remote account at all. Role and command restrictions are
// not compared, because edit() writes them to the cloud only: changing just the role from
// "developer" to something else skips the host.
bool needsHostUpdate(const QJsonObject &grant, const HostGrantEdit &edit)
{
    const RemoteHostAccessCapabilities stored = RemoteHostAccessCapabilities::fromJson(grant);
    const RemoteHostAccessCapabilities &next = edit.capabilities;
    // Rights outside this comparison, such as snippets, file upload and download or clipboard
    // paste, do not cause a host update by themselves. A new right that must be applied on the
    // host has to be added here, or an edit of it alone would reach only the cloud.
    const bool rights = stored.allowTerminal != next.allowTerminal || stored.allowSftp != next.allowSftp
                        || stored.allowPortForwardLocal != next.allowPortForwardLocal
                        || stored.allowPortForwardRemote != next.allowPortForwardRemote
                        || stored.allowPortForwardDynamic != next.allowPortForwardDynamic
                        || stored.allowPasswordChange != next.allowPasswordChange
                        || stored.allowSshKeyChange != next.allowSshKeyChange
                        || stored.allowShellChange != next.allowShellChange
                        || stored.allowAuthorizedKeysModification != next.allowAuthorizedKeysModification;
    const QJsonObject storedLimits = access_texts::limits(grant);
    // The lists are compared in order, so the same two addresses the other way round count as a
    // change and lead to a host update.
    return rights || sudoLevelOf(grant) != edit.sudoLevel
           || (grant.value(QStringLiteral("passwordless_sudo")) == QJsonValue(true)) != edit.passwordlessSudo
           || access_texts::stringList(grant, QStringLiteral("sudo_commands")) != edit.limitedSudoCommands
           || access_texts::stringList(grant, QStringLiteral("allowed_ips")) != edit.allowedIps
           || storedLimits != edit.resourceLimits;
}

QJsonObject editBody(const HostGrantEdit &edit)
{
    RemoteHostAccessCapabilities capabilities = edit.capabilities;
    // The single flag follows the three kinds: remote alone makes it true, and switching off all
    // three makes it false.
    capabilities.allowPortForwarding = capabilities.allowPortForwardLocal || capabilities.allowPortForwardRemote
                                       || capabilities.allowPortForwardDynamic;
    QJsonObject body{{QStringLiteral("role"), edit.role},
                     {QStringLiteral("sudo_level"), edit.sudoLevel},
                     {QStringLiteral("passwordless_sudo"), edit.passwordlessSudo},
                     {QStringLiteral("sudo_commands"), QJsonArray::fromStringList(edit.limitedSudoCommands)},
                     {QStringLiteral("allowed_ips"), QJsonArray::fromStringList(edit.allowedIps)},
                     {QStringLiteral("resource_limits"), edit.resourceLimits},
                     {QStringLiteral("command_policy_enabled"), edit.commandRestrictionsEnabled},
                     {QStringLiteral("blocked_command_keys"), QJsonArray::fromStringList(edit.blockedCommandKeys)},
                     {QStringLiteral("custom_blocked_commands"), QJsonArray::fromStringList(edit.customBlockedCommands)}};
    const QJsonObject rights = capabilities.toJson();
    // The rights are merged last, each under its own key; insert() replaces an entry with the same
    // key, so a right would win over a field set above.
    for (auto it = rights.constBegin(); it != rights.constEnd(); ++it)
        body.insert(it.key(), it.value());
    return body;
}

HostGrantActions::HostGrantActions(HostAccessDependencies dependencies) : _d(std::move(dependencies)) {}

// Maps a button's action word to its coroutine; the words must match those in host_access_card's
// buttons(). The grant is passed to the coroutines by value, so each works on its own copy even if
// the page replaces its records meanwhile. An unknown word does nothing.
void HostGrantActions::act(MemberAccessPage &page, const QJsonObject &grant, const QString &action)
{
    // The word becomes part of the operation's name: "setup" runs as "projects.hostGrant.setup".
    const QString operation = QStringLiteral("projects.hostGrant.") + action;
    if (action == QLatin1String("setup"))
        page.tasks().start(setup(page, grant), kHostGrantArea, operation);
    else if (action == QLatin1String("verify"))
        page.tasks().start(verify(page, grant), kHostGrantArea, operation);
    else if (action == QLatin1String("enable") || action == QLatin1String("disable"))
        page.tasks().start(changeStatus(page, grant, action), kHostGrantArea, operation);
    else if (action == QLatin1String("rotate"))
        page.tasks().start(rotate(page, grant), kHostGrantArea, operation);
    else if (action == QLatin1String("revoke"))
        page.tasks().start(revoke(page, grant), kHostGrantArea, operation);
    else if (action == QLatin1String("edit"))
        page.tasks().start(edit(page, grant), kHostGrantArea, operation);
    else if (action == QLatin1String("audit")) {
        // The audit needs only the grant's id, not the host's, and runs neither a task nor a busy
        // marker, since it just opens a window.
        const auto id = project_records::integer(grant, QStringLiteral("id"));
        if (!id)
            return;
        auto *dialog = new ProjectAuditDialog(ProjectAuditDialog::Source::hostGrant(*id, hostLabel(grant), remoteUser(grant)),
                                              {_d.api, _d.settings, _d.errors}, page.dialogParent());
        // open() returns at once, so the dialog outlives this call and has to delete itself when
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
}

void HostGrantActions::add(MemberAccessPage &page)
{
    page.tasks().start(addAccess(page), kHostGrantArea, QStringLiteral("projects.createHostAccess"));
}

// Provisions the account of a grant that is already recorded, using the stored role and rights.
// The cloud is not written here; the outcome is read from the record that createAccess returns,
// and the reload then brings the list up to date.
QCoro::Task<> HostGrantActions::setup(MemberAccessPage &page, QJsonObject grant)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    // Taken before the first wait, while the page certainly exists, so that a page closed behind a
    // question is noticed afterwards.
    const std::function<bool()> open = page.openCheck();
    // Asked before the busy marker and before any request, so a refusal leaves host, cloud and
    // card as they were.
    if (grant.value(QStringLiteral("passwordless_sudo")) == QJsonValue(true)) {
        const bool confirmed = co_await showPasswordlessSudoConfirmation(page.dialogParent(), hostLabel(grant),
                                                                        remoteUser(grant), false);
        if (!confirmed || !open())
            co_return;
    }
    BusyMark busy(page, ids->id, QStringLiteral("setup"));
    AccessProgressController *progress = AccessProgressDialog::show(
        page.dialogParent(), l10n().setUpHostAccessSubtitle(hostLabel(grant), remoteUser(grant)), l10n().setUpHostAccess());
    bool provisioned = false;
    try {
        const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
        RemoteHostProvisionRequest request = provisionRequest(page, grant, host);
        request.sudoPassword = co_await _d.calls.savedPasswordForHost(host);
        const QJsonObject created = co_await _d.calls.createAccess(request, progressSteps(progress));
        // createAccess can return normally although the setup failed. The status in the returned
        // record decides, and its provisioning_error gives the reason.
        const bool ok = created.value(QStringLiteral("status")).toString() == host_access_status::kActive;
        // Set for a failed status too: the call has returned, so an exception from here on is not
        // about the provisioning.
        provisioned = true;
        if (ok && open()) {
            // A mark left by an earlier failed verification would override the record's status on
            // the card, so it has to go once the setup succeeded.
            page.locallyFailed(kHostGrantList).remove(ids->id);
            page.refreshCards();
        }
        const QString error = created.value(QStringLiteral("provisioning_error")).toString();
        finishProgress(progress, ok, ok ? l10n().setupCompleted() : (error.isEmpty() ? l10n().setupFailed() : error));
        if (!open())
            co_return;
        co_await page.reload();
        co_await _d.hosts.fetch();
    } catch (const std::exception &error) {
        // Tested before anything else in the handler, because capturing the error and showing it
        // both go through the page.
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.setupManagedAccess"), grantContext(*ids));
        // The account exists once createAccess returned: only the list failed to come back.
        if (provisioned) {
            page.toastError(l10n().accessCreatedListNotRefreshed(failureText(error)));
            co_return;
        }
        finishProgress(progress, false, failureText(error));
        showFailure(page, error);
    }
}

// Checks the account on the host and posts the outcome to the cloud. Managed and existing accounts
// use different calls but share the path, the flags and the handler. An exception leads to one of
// three endings: only the reload failed, the host passed but the cloud did not record it, or the
// check itself failed.
QCoro::Task<> HostGrantActions::verify(MemberAccessPage &page, QJsonObject grant)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    const std::function<bool()> open = page.openCheck();
    BusyMark busy(page, ids->id, QStringLiteral("verify"));
    AccessProgressController *progress = AccessProgressDialog::show(
        page.dialogParent(), l10n().hostAsUser(hostLabel(grant), remoteUser(grant)), l10n().verifyHostAccess());
    const QString path = QStringLiteral("/projects/host-access/%1/verify").arg(ids->id);
    // Once the outcome is posted, a later failure (the reload) is only shown: the cloud
    // already holds the verification's own result. A host that passed is never reported
    // as failed because the cloud refused to record it.
    bool posted = false;
    bool hostPassed = false;
    // Set only when the check failed by exception. It carries the text out of the handler, where
    // co_await is not allowed, to the last post.
    std::optional<QString> failure;
    try {
        const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
        if (!host_access_card::managed(grant)) {
            co_await _d.calls.verifyExistingAccess(host);
            if (open()) {
                page.locallyFailed(kHostGrantList).remove(ids->id);
                page.refreshCards();
            }
            finishProgress(progress, true, l10n().existingHostAccountVerified());
            // This check hands no steps on, so a single one is composed for the cloud. Its exit
            // code 0 and ok true are justified because this line is reached only if the check did
            // not throw.
            const QJsonObject step{{QStringLiteral("label"), QStringLiteral("verify existing host account")},
                                   {QStringLiteral("command"), QStringLiteral("SSH authentication")},
                                   {QStringLiteral("exit_code"), 0},
                                   {QStringLiteral("stdout"), QStringLiteral("Existing host authentication succeeded.")},
                                   {QStringLiteral("stderr"), QString()},
                                   {QStringLiteral("ok"), true}};
            const QJsonObject body{{QStringLiteral("success"), true}, {QStringLiteral("provisioning_steps"), QJsonArray{step}}};
            // Set before the post: if both attempts fail, the handler must see that the host
            // passed and leave the grant unmarked.
            hostPassed = true;
            co_await postTwice(_d.api, path, body);
            posted = true;
        } else {
            // The marker is computed from the page's member and project, not from the grant; if
            // one of their ids is missing, this throws and the verification ends as failed.
            const RemoteHostLifecycleRequest request = lifecycleRequest(grant, host, markerOf(page, grant, ids->hostId));
            const RemoteHostLifecycleResult result = co_await _d.calls.verifyAccess(request, progressSteps(progress));
            const bool ok = result.status == host_access_status::kActive;
            // A result that is active can still carry a text in error; it is then shown in place
            // of the standard sentence.
            finishProgress(progress, ok, ok ? result.error.value_or(l10n().verificationCompleted())
                                            : resultText(result, l10n().verificationCompleted()));
            const QJsonObject body{{QStringLiteral("success"), ok},
                                   {QStringLiteral("error"), json::orNull(result.error)},
                                   {QStringLiteral("provisioning_steps"), result.stepsJson()}};
            hostPassed = ok;
            // A success gets a second attempt because the host has already passed. A failed
            // outcome is posted once; if that throws, the handler marks the grant and the post at
            // the end reports the failure again.
            if (ok)
                co_await postTwice(_d.api, path, body);
            else
                co_await _d.api.post(path, body);
            posted = true;
            // Only now is the earlier local mark dropped, after the cloud has accepted the
            // success.
            if (ok && open()) {
                page.locallyFailed(kHostGrantList).remove(ids->id);
                page.refreshCards();
            }
        }
        if (!open())
            co_return;
        co_await page.reload();
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.verifyManagedAccess"), grantContext(*ids));
        // Must come before the hostPassed test: after a recorded success both flags are true, and
        // in the other order a failed reload would be shown as a cloud refusal.
        if (posted) {
            page.toastError(l10n().verifiedListNotRefreshed(failureText(error)));
            co_return;
        }
        if (hostPassed) {
            page.toastError(l10n().verifiedOnHostCloudNot(failureText(error)));
            co_return;
        }
        // The id in this set makes the card show the failure even if a reload brings the record
        // back as "active". It stays until a later setup or verification succeeds.
        page.locallyFailed(kHostGrantList).insert(ids->id);
        // Works on a copy of the grant that gets the failed status and the reason, so the page can
        // show both without waiting for the cloud.
        QJsonObject marked = grant;
        marked.insert(QStringLiteral("status"), QStringLiteral("verification_failed"));
        marked.insert(QStringLiteral("provisioning_status"), QStringLiteral("verification_failed"));
        marked.insert(QStringLiteral("provisioning_error"), failureText(error));
        page.replaceGrant(kHostGrantList, marked);
        finishProgress(progress, false, failureText(error));
        showFailure(page, error);
        failure = failureText(error);
    }
    // The cloud hears of the failure too; a failure of that post changes nothing more.
    if (!failure)
        co_return;
    try {
        const QJsonObject body{{QStringLiteral("success"), false}, {QStringLiteral("error"), *failure}};
        co_await _d.api.post(path, body);
    } catch (const std::exception &) {
    }
}

// Shares or unshares a grant. For a managed account the host is changed first and the cloud told
// afterwards; for an existing account nothing changes on the host, and a single post with an empty
// body does it.
QCoro::Task<> HostGrantActions::changeStatus(MemberAccessPage &page, QJsonObject grant, QString action)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    // Anything but "enable" is handled as unsharing; act() passes only the two words.
    const bool enable = action == QLatin1String("enable");
    const bool managed = host_access_card::managed(grant);
    const AppLocalizations &t = l10n();
    const QString question = enable ? (managed ? t.shareAgainManagedQuestion(hostLabel(grant))
                                               : t.shareAgainExistingQuestion(hostLabel(grant)))
                                    : (managed ? t.unshareManagedQuestion(hostLabel(grant))
                                               : t.unshareExistingQuestion(hostLabel(grant)));
    const std::function<bool()> open = page.openCheck();
    const QString confirmLabel = enable ? t.share() : t.unshare();
    const bool confirmed = co_await askConfirm(page.dialogParent(), question, confirmLabel, false);
    if (!confirmed || !open())
        co_return;
    BusyMark busy(page, ids->id, action);
    // The action word is also the last part of the path, so its spelling is fixed by the cloud's
    // routes as well as by the buttons.
    const QString path = QStringLiteral("/projects/host-access/%1/%2").arg(ids->id).arg(action);
    // True only between the host's change and the cloud's record of it. An exception in that
    // window means the two sides differ, and the handler then says so.
    bool hostChanged = false;
    try {
        QJsonObject body;
        if (managed) {
            const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
            RemoteHostLifecycleRequest request = lifecycleRequest(grant, host, markerOf(page, grant, ids->hostId));
            // lifecycleRequest() leaves the key and the password out, so they are added here for
            // both directions.
            request.publicKey = grant.value(QStringLiteral("public_key")).toString();
            request.sudoPassword = co_await _d.calls.savedPasswordForHost(host);
            RemoteHostLifecycleResult result;
            // No progress window is shown for this action, so the step callback is empty.
            if (enable)
                result = co_await _d.calls.enableAccess(request, HostAccountCalls::OnStep());
            else
                result = co_await _d.calls.disableAccess(request);
            const QString expected = enable ? host_access_status::kActive : host_access_status::kDisabled;
            // A call that returns without the expected status counts as a refusal. The cloud is
            // not told, so its record keeps the old status, and BusyMark clears the marker on the
            // way out.
            if (result.status != expected) {
                if (open())
                    page.toastError(resultText(result, QStringLiteral("Host access update failed.")));
                co_return;
            }
            hostChanged = true;
            body = {{QStringLiteral("provisioning_steps"), result.stepsJson()},
                    {QStringLiteral("error"), json::orNull(result.error)}};
            co_await postTwice(_d.api, path, body);
        } else {
            co_await _d.api.post(path, QJsonObject());
        }
        // From here on both sides agree, so a failing reload is shown with its own text and not as
        // a cloud refusal.
        hostChanged = false;
        if (!open())
            co_return;
        co_await page.reload();
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.changeManagedAccess"),
                          {{QStringLiteral("access_id"), ids->id}, {QStringLiteral("action"), action}});
        if (hostChanged)
            page.toastError(enable ? t.sharedOnHostCloudNot(failureText(error))
                                   : t.unsharedOnHostCloudNot(failureText(error)));
        else
            showFailure(page, error);
    }
}

// Replaces the managed key and keeps the rights: the request is built from the stored grant, with
// only the grant's id and the saved password added.
QCoro::Task<> HostGrantActions::rotate(MemberAccessPage &page, QJsonObject grant)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    const std::function<bool()> open = page.openCheck();
    const bool confirmed = co_await askConfirm(page.dialogParent(),
                                               l10n().rotateKeyQuestion(remoteUser(grant), hostLabel(grant)),
                                               l10n().rotateKey(), false);
    if (!confirmed || !open())
        co_return;
    BusyMark busy(page, ids->id, QStringLiteral("rotate"));
    AccessProgressController *progress = AccessProgressDialog::show(
        page.dialogParent(), l10n().rotateHostAccessKeySubtitle(hostLabel(grant), remoteUser(grant)),
        l10n().rotateHostAccessKey());
    try {
        const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
        RemoteHostProvisionRequest request = provisionRequest(page, grant, host);
        // The service records the new key (one retry) or puts the old one back on the host,
        // so the cloud's key never stops opening the account.
        request.accessId = ids->id;
        request.sudoPassword = co_await _d.calls.savedPasswordForHost(host);
        const RemoteHostLifecycleResult result = co_await _d.calls.rotateManagedKey(request, progressSteps(progress));
        // An active status alone is not enough; the result must also carry the new key, otherwise
        // the rotation counts as failed.
        const bool ok = result.status == host_access_status::kActive && !result.managedKey.isEmpty();
        if (!ok) {
            // This outcome is shown in the progress window only. The toast is kept for exceptions,
            // which the handler below deals with.
            finishProgress(progress, false, resultText(result, l10n().rotateFailed()));
            co_return;
        }
        finishProgress(progress, true, l10n().managedKeyRotated());
        if (!open())
            co_return;
        co_await page.reload();
        co_await _d.hosts.fetch();
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.rotateManagedKey"), grantContext(*ids));
        finishProgress(progress, false, failureText(error));
        showFailure(page, error);
    }
}

// Takes one of two routes. A managed account is first removed on the host and its record deleted
// only after the host confirms; an existing account loses just its record, and the list after a
// reload shows whether that worked.
QCoro::Task<> HostGrantActions::revoke(MemberAccessPage &page, QJsonObject grant)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    const bool managed = host_access_card::managed(grant);
    const AppLocalizations &t = l10n();
    const QString question = managed ? t.revokeManagedQuestion(hostLabel(grant), remoteUser(grant), hostAddress(grant))
                                     : t.revokeExistingQuestion(hostLabel(grant), remoteUser(grant), hostAddress(grant));
    const std::function<bool()> open = page.openCheck();
    const bool confirmed = co_await askConfirm(page.dialogParent(), question, t.revoke(), true);
    if (!confirmed || !open())
        co_return;
    BusyMark busy(page, ids->id, QStringLiteral("revoke"));
    const QString path = QStringLiteral("/projects/host-access/%1").arg(ids->id);
    if (managed) {
        // True while the host has confirmed the removal but the cloud record may still exist. It
        // selects the message that tells the user which half is done.
        bool cleaned = false;
        try {
            const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
            RemoteHostLifecycleRequest request = lifecycleRequest(grant, host, markerOf(page, grant, ids->hostId));
            // lifecycleRequest() copied the grant's settings. Sudo, addresses and limits are
            // emptied and the capabilities put back to their defaults, so the removal carries none
            // of them to the host.
            request.sudoLevel = sudo_level::kNone;
            request.passwordlessSudo = false;
            request.limitedSudoCommands.clear();
            request.allowedIps.clear();
            request.resourceLimits = {};
            request.capabilities = RemoteHostAccessCapabilities{};
            // Set by this action alone; disabling goes through a request that does not ask for the
            // account's deletion.
            request.deleteRemoteUser = true;
            request.sudoPassword = co_await _d.calls.savedPasswordForHost(host);
            const RemoteHostLifecycleResult result = co_await _d.calls.revokeAccess(request);
            // Without a confirmed removal the cloud record is kept. Deleting it now would take
            // away the grant, and with it the button for trying the cleanup again.
            if (result.status != host_access_status::kRevoked) {
                if (open())
                    page.toastError(t.revokeCleanupFailed(resultText(result, t.setupFailed())));
                co_return;
            }
            cleaned = true;
            co_await deleteTwice(_d.api, path);
            // The record is gone as well, so an error from the reload no longer concerns the
            // revocation and is shown as it is.
            cleaned = false;
            if (!open())
                co_return;
            co_await page.reload();
        } catch (const std::exception &error) {
            if (!open())
                co_return;
            page.captureError(error, QStringLiteral("projects.revokeManagedAccess"), grantContext(*ids));
            if (cleaned)
                page.toastError(t.revokedOnHostCloudNot(failureText(error)));
            else
                showFailure(page, error);
        }
        co_return;
    }
    // The delete's error is held back, because the reloaded list is the better witness. If the
    // request failed on its way back but took effect, the grant is gone and the user sees success.
    std::optional<QString> held;
    try {
        co_await _d.api.del(path);
    } catch (const std::exception &error) {
        held = failureText(error);
    }
    // The reload runs whether or not the delete threw; if it throws itself, the grant's fate is
    // unknown and the handler reports that error.
    try {
        co_await page.reload();
        if (!open())
            co_return;
        // A grant still listed means the delete did not work: the held error is thrown if there
        // was one, otherwise a general one, for a server that answered normally but kept the
        // record. Both land in the handler just below.
        for (const QJsonObject &still : page.grants(kHostGrantList))
            if (project_records::integer(still, QStringLiteral("id")) == ids->id)
                throw held ? StateError(*held)
                           : StateError(FailureKind::GrantAccessNotRemoved, QStringLiteral("The server did not remove this access record."));
        page.toastSuccess(t.hostAccessRevoked(hostLabel(grant)));
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.revokeManagedAccess"), grantContext(*ids));
        page.toastError(t.couldNotRemoveAccess(failureText(error)));
    }
}

// Saves edited values in the order dialog, confirmation, host, cloud. The host step is left out
// when needsHostUpdate() finds nothing to apply there, and a refusal by the host ends the edit
// before the cloud record is touched.
QCoro::Task<> HostGrantActions::edit(MemberAccessPage &page, QJsonObject grant)
{
    const std::optional<Ids> ids = idsOf(grant);
    if (!ids)
        co_return;
    const std::function<bool()> open = page.openCheck();
    const std::optional<HostGrantEdit> result = co_await showEditHostAccessDialog(page.dialogParent(), grant);
    if (!result || !open())
        co_return;
    // Asked whenever the edited values include passwordless sudo, even if the grant had it before.
    if (result->passwordlessSudo) {
        const bool confirmed = co_await showPasswordlessSudoConfirmation(page.dialogParent(), hostLabel(grant),
                                                                        remoteUser(grant), false);
        if (!confirmed || !open())
            co_return;
    }
    // Compared with the grant as it was when the dialog opened, which is also the one the dialog
    // was given.
    const bool hostSide = needsHostUpdate(grant, *result);
    BusyMark busy(page, ids->id, QStringLiteral("edit"));
    // Stays null for an edit that concerns only the cloud; finishProgress() accepts that.
    AccessProgressController *progress = nullptr;
    // True from the host's acceptance until the cloud has the new values. It decides both whether
    // the write is repeated and which text the handler shows.
    bool hostUpdated = false;
    try {
        const QJsonObject host = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(ids->hostId));
        if (hostSide) {
            // Read before the progress window opens, so a failure here is shown as a toast only.
            const std::optional<QString> password = co_await _d.calls.savedPasswordForHost(host);
            progress = AccessProgressDialog::show(page.dialogParent(),
                                                  l10n().updateHostAccessSubtitle(hostLabel(grant), remoteUser(grant)),
                                                  l10n().updateHostAccess());
            RemoteHostLifecycleRequest request = lifecycleRequest(grant, host, markerOf(page, grant, ids->hostId));
            // From here the edited values replace the stored ones that lifecycleRequest() filled
            // in; user name and marker stay, so the request still means the same account.
            request.sudoLevel = result->sudoLevel;
            request.passwordlessSudo = result->passwordlessSudo;
            request.limitedSudoCommands = result->limitedSudoCommands;
            request.allowedIps = result->allowedIps;
            request.resourceLimits = result->resourceLimits;
            request.capabilities = result->capabilities;
            request.publicKey = grant.value(QStringLiteral("public_key")).toString();
            request.sudoPassword = password;
            // Enabling doubles as the update call: it is given the account's name and marker
            // together with the new rights.
            const RemoteHostLifecycleResult applied = co_await _d.calls.enableAccess(request, progressSteps(progress));
            const bool ok = applied.status == host_access_status::kActive;
            finishProgress(progress, ok,
                           ok ? applied.error.value_or(l10n().hostAccessPolicyUpdated())
                              : resultText(applied, l10n().updateFailed()));
            // The host refused and the window has already said why. Leaving here keeps the old
            // rights in the cloud, in line with a result that was not accepted.
            if (!ok)
                co_return;
            hostUpdated = true;
        }
        const QString path = QStringLiteral("/projects/host-access/%1").arg(ids->id);
        const QJsonObject body = editBody(*result);
        // After a host update the record is written a second time before it counts as failed.
        bool written = false;
        try {
            co_await _d.api.put(path, body);
            written = true;
        } catch (const std::exception &) {
            // A cloud-only edit gets a single attempt: nothing has changed elsewhere, so its first
            // error goes straight to the outer handler.
            if (!hostUpdated)
                throw;
        }
        // Reached without a write only after a host update. It stands outside the handler because
        // co_await is not allowed there, and its own exception finds hostUpdated still true.
        if (!written)
            co_await _d.api.put(path, body);
        // Host and cloud now hold the same values, so a later failure of the reload is shown with
        // its own text.
        hostUpdated = false;
        if (!open())
            co_return;
        co_await page.reload();
        co_await _d.hosts.fetch();
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.saveManagedAccess"), {{QStringLiteral("access_id"), ids->id}});
        const QString text = hostUpdated ? l10n().updatedOnHostCloudNot(failureText(error)) : failureText(error);
        // After a host update the window has already finished and this call does nothing; the
        // toast below is then the only place where the error appears.
        finishProgress(progress, false, text);
        page.toastError(text);
    }
}

// Gives the member access to one of the user's own hosts, either by sharing the host's existing
// account or by creating a managed one. Both routes start from the same dialog and the same host
// record and then part; each sets created once its call has returned, so the shared handler can
// tell a failed creation from a failed refresh.
QCoro::Task<> HostGrantActions::addAccess(MemberAccessPage &page)
{
    const std::function<bool()> open = page.openCheck();
    const AppLocalizations &t = l10n();
    // The choices below are taken from this list, so it is refreshed first. The call stands
    // outside the try block; its exception goes to the task scope and not to the handler below.
    co_await _d.hosts.fetch();
    if (!open())
        co_return;
    // Hosts that already have a grant for this member. A grant without a host id is passed over
    // and hides no host.
    QSet<qint64> granted;
    for (const QJsonObject &grant : page.grants(kHostGrantList))
        if (const auto hostId = project_records::integer(grant, QStringLiteral("host_id")))
            granted.insert(*hostId);
    // Two lists, so that an empty choice can be explained. With own hosts 3 and 5 both granted,
    // own has two entries and available none, and the message says that all are assigned; with no
    // own host, it asks to add one.
    QList<Host> own;
    QList<Host> available;
    for (const Host &host : _d.hosts.state()) {
        // Team hosts go into neither list, so a user who has nothing else gets the message about
        // adding a host first.
        if (host.isTeamHost)
            continue;
        own.append(host);
        if (!granted.contains(host.id))
            available.append(host);
    }
    if (available.isEmpty()) {
        page.toastError(own.isEmpty() ? t.addAndTestHostFirst() : t.allHostsAlreadyAssigned());
        co_return;
    }
    // A copy, so the member's values stay the same through all the waits that follow.
    const QJsonObject member = page.member();
    const std::optional<AddHostAccessChoice> choice =
        co_await showAddHostAccessDialog(page.dialogParent(), available, project_records::defaultRemoteUsername(member));
    if (!choice || !open())
        co_return;
    AccessProgressController *progress = nullptr;
    bool created = false;
    try {
        // The record is fetched by id because the requests need the raw JSON beside the parsed
        // host, and the list offers only the latter.
        const QJsonObject hostJson = co_await _d.api.get(QStringLiteral("/hosts/%1").arg(choice->hostId));
        const Host host = Host::fromJson(hostJson);
        if (!choice->managed) {
            // For an existing account the dialog's permissions are not used; the shared rights
            // follow the host's own flags. Rights not listed here keep the defaults of the type.
            RemoteHostAccessCapabilities rights;
            rights.allowTerminal = host.allowTerminal;
            rights.allowSftp = host.allowSftp;
            rights.allowPortForwardLocal = host.allowPortForwardLocal;
            rights.allowPortForwardRemote = host.allowPortForwardRemote;
            rights.allowPortForwardDynamic = host.allowPortForwardDynamic;
            rights.allowSnippets = host.allowSnippets;
            rights.allowFileUpload = host.allowFileUpload;
            rights.allowFileDownload = host.allowFileDownload;
            rights.allowClipboardPaste = host.allowClipboardPaste;
            ExistingHostAccessShareRequest request;
            request.teamId = project_records::integer(page.project(), QStringLiteral("id")).value_or(0);
            request.memberId = project_records::integer(member, QStringLiteral("id")).value_or(0);
            request.memberPublicKey = member.value(QStringLiteral("user_public_key")).toString();
            request.host = host;
            request.hostJson = hostJson;
            request.capabilities = rights;
            co_await _d.calls.shareExistingAccess(request);
            // From here an exception can only come from the refresh, and the handler then reports
            // the access as created.
            created = true;
            if (!open())
                co_return;
            co_await page.reload();
            co_await _d.hosts.fetch();
            // Asked once more because the reload and the fetch both wait; success is announced
            // only after the two have worked.
            if (open())
                page.toastSuccess(t.existingHostAccountShared());
            co_return;
        }
        // Needed only for a managed account, whose name is chosen in the dialog. A refused name
        // stops here, before a window opens or the host is changed.
        if (const std::optional<NameRefusal> invalid = validateRemoteUsername(choice->remoteUsername)) {
            page.toastError(failureSentence(invalid->kind, {}));
            co_return;
        }
        const bool windows = hostIsWindows(host);
        if (choice->passwordlessSudo) {
            const bool confirmed = co_await showPasswordlessSudoConfirmation(page.dialogParent(), host.label,
                                                                            choice->remoteUsername, windows);
            if (!confirmed || !open())
                co_return;
        }
        // The password is read before the window opens, and the page is tested again after the
        // wait, because the window needs a living parent.
        const std::optional<QString> password = co_await _d.calls.savedPasswordForHost(hostJson);
        if (!open())
            co_return;
        progress = AccessProgressDialog::show(page.dialogParent(),
                                              t.setUpHostAccessSubtitle(host.label, choice->remoteUsername),
                                              t.setUpHostAccess());
        // Refers into choice, which lives in the coroutine until it ends, so the reference stays
        // valid across the wait for createAccess.
        const AccessPermissionDraft &p = choice->permissions;
        RemoteHostProvisionRequest request;
        request.teamId = project_records::integer(page.project(), QStringLiteral("id")).value_or(0);
        request.memberId = project_records::integer(member, QStringLiteral("id")).value_or(0);
        request.memberUserId = project_records::integer(member, QStringLiteral("user_id")).value_or(0);
        request.memberPublicKey = member.value(QStringLiteral("user_public_key")).toString();
        request.host = host;
        request.hostJson = hostJson;
        request.remoteUsername = choice->remoteUsername;
        request.role = choice->role;
        request.sudoLevel = choice->sudoLevel;
        request.passwordlessSudo = choice->passwordlessSudo;
        request.limitedSudoCommands = choice->limitedSudoCommands;
        request.allowedIps = p.allowedIps;
        request.resourceLimits = p.resourceLimits;
        request.commandPolicyEnabled = p.commandRestrictionsEnabled;
        request.blockedCommandKeys = p.blockedCommandKeys;
        request.customBlockedCommands = p.customBlockedCommands;
        // A reference into the request, so these lines fill the request itself. The rights not
        // taken from the draft, such as snippets or file upload, keep their defaults.
        RemoteHostAccessCapabilities &c = request.capabilities;
        c.allowTerminal = p.allowTerminal;
        c.allowSftp = p.allowSftp;
        c.allowPortForwardLocal = p.allowPortForwardLocal;
        c.allowPortForwardRemote = p.allowPortForwardRemote;
        c.allowPortForwardDynamic = p.allowPortForwardDynamic;
        c.allowPasswordChange = p.allowPasswordChange;
        c.allowSshKeyChange = p.allowSshKeyChange;
        c.allowShellChange = p.allowShellChange;
        c.allowAuthorizedKeysModification = p.allowAuthorizedKeysModification;
        request.sudoPassword = password;
        const QJsonObject result = co_await _d.calls.createAccess(request, progressSteps(progress));
        // Set whatever the status says: the call has returned, so a later exception is about
        // refreshing the lists, while a failed setup is shown through the returned record.
        created = true;
        const bool ok = result.value(QStringLiteral("status")).toString() == host_access_status::kActive;
        const QString error = result.value(QStringLiteral("provisioning_error")).toString();
        // Three outcomes: the standard sentence for an active grant, the server's reason if there
        // is one, and a general sentence for a failure without a reason.
        finishProgress(progress, ok, ok ? t.setupCompleted() : (error.isEmpty() ? t.setupFailed() : error));
        if (!open())
            co_return;
        co_await page.reload();
        co_await _d.hosts.fetch();
    } catch (const std::exception &error) {
        if (!open())
            co_return;
        page.captureError(error, QStringLiteral("projects.createHostAccess"));
        if (created) {
            page.toastError(t.accessCreatedListNotRefreshed(failureText(error)));
            co_return;
        }
        // The window is still null if the failure came before it was opened; the toast then
        // carries the message alone.
        finishProgress(progress, false, failureText(error));
        showFailure(page, error);
    }
}
