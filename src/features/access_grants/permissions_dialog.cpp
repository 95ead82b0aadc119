/*
 * Shows the permissions of a grant as summary rows and lets the user edit them one group at a
 * time. The draft's kind decides which rows exist: two are common, the others differ between SSH
 * and remote desktop. The dialog holds one shared copy of the draft. Configuring a row awaits its
 * sub-dialog on a working copy, and an accepted result replaces the shared copy and refreshes the
 * rows; Save hands that copy to the caller. For remote desktop, one list of options feeds the
 * capability checklist, its summary and its tooltip.
 */
#include "features/access_grants/permissions_dialog.h"

#include "core/task_scope.h"
#include "features/access_grants/access_summary_row.h"
#include "features/access_grants/access_texts.h"
#include "features/access_grants/command_restrictions_dialog.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

// A key that is not in the result counts as off. Options that a checklist did not offer are
// therefore switched off when its result is applied.
bool onIn(const QHash<QString, bool> &result, const char *key)
{
    return result.value(QLatin1String(key), false);
}

// One row: its summary and tooltip follow the draft; Configure opens its sub-dialog,
// whose result (when there is one and the dialog is still open) changes the draft.
struct PermissionRow {
    QString caption;
    // Passed on to AccessSummaryRow; it depends on the kind of grant as well as on the row.
    AccessEnforcement enforcement;
    // Takes the draft as an argument instead of capturing one, so the same function serves after
    // each change.
    std::function<QString(const AccessPermissionDraft &)> summary;
    std::function<QString(const AccessPermissionDraft &)> toolTip;
    // Gives true once the sub-dialog was accepted and its result written, even if the values are
    // the same as before. The draft is held by reference across the wait, so the caller must keep
    // it alive until the task ends.
    std::function<QCoro::Task<bool>(QWidget *parent, AccessPermissionDraft &draft)> configure;
};

// Shared by the rows that are plain lists of switches. `apply` runs after the dialog was accepted;
// on Cancel the draft stays as it was and the result is false.
QCoro::Task<bool> checklist(QWidget *parent, QString title, QList<AccessOption> options,
                            std::function<void(const QHash<QString, bool> &)> apply)
{
    const std::optional<QHash<QString, bool>> result = co_await showAccessOptionsDialog(parent, title, options);
    if (!result)
        co_return false;
    apply(*result);
    co_return true;
}

// `start` decides which rows there are, while their values are read later from the draft passed to
// each function. SSH gives six rows, the other kinds five.
QList<PermissionRow> rowsFor(const AccessPermissionDraft &start, const std::optional<QString> &remoteOs)
{
    // The row functions outlive this call and do not capture this reference; those that need texts
    // call l10n() themselves.
    const AppLocalizations &t = l10n();
    const bool ssh = start.isSsh();
    // The allowed addresses and the resource limits are in both sets of rows, but are marked Host
    // for SSH and App for remote desktop.
    const AccessEnforcement network = ssh ? AccessEnforcement::Host : AccessEnforcement::App;
    QList<PermissionRow> rows;
    rows.append({t.allowedIps(), network,
                 [](const AccessPermissionDraft &d) { return access_texts::allowedIpsSummary(d.allowedIps); },
                 [](const AccessPermissionDraft &d) { return access_texts::allowedIpsTooltip(d.allowedIps); },
                 [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                     const std::optional<QStringList> list = co_await showAllowedIpsDialog(parent, d.allowedIps);
                     if (!list)
                         co_return false;
                     // Reached after an accepted dialog; an empty list is a valid result and
                     // replaces the old addresses, unlike the missing result above.
                     d.allowedIps = *list;
                     co_return true;
                 }});
    rows.append({t.resourceLimits(), network,
                 [](const AccessPermissionDraft &d) { return access_texts::resourceLimitsSummary(d.resourceLimits); },
                 [](const AccessPermissionDraft &d) { return access_texts::resourceLimitsTooltip(d.resourceLimits); },
                 [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                     const std::optional<QJsonObject> limits = co_await showResourceLimitsDialog(parent, d.resourceLimits);
                     if (!limits)
                         co_return false;
                     // The accepted object replaces the old limits as a whole; nothing is merged
                     // key by key.
                     d.resourceLimits = *limits;
                     co_return true;
                 }});
    if (ssh) {
        rows.append({t.accessMethods(), AccessEnforcement::Mixed,
                     [](const AccessPermissionDraft &d) {
                         // The text functions take SFTP before terminal, the reverse of the order
                         // in the checklist. Both are bool, so the compiler would not notice a
                         // swap.
                         return access_texts::accessMethodsSummary(d.allowSftp, d.allowTerminal);
                     },
                     [](const AccessPermissionDraft &d) {
                         return access_texts::accessMethodsTooltip(d.allowSftp, d.allowTerminal);
                     },
                     [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                         const AppLocalizations &t = l10n();
                         // The function below is copied on its way into checklist(). Through the
                         // pointer every copy writes to the same draft, which the caller keeps
                         // alive while it waits.
                         AccessPermissionDraft *draft = &d;
                         const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                             draft->allowTerminal = onIn(r, "terminal");
                             draft->allowSftp = onIn(r, "sftp");
                         };
                         // The keys must match those read in `apply` above: a key spelled
                         // differently there would read as off and clear the permission on each
                         // accepted dialog.
                         const QList<AccessOption> options{
                             {QStringLiteral("terminal"), t.allowSshTerminal(), t.allowSshTerminalHelp(), d.allowTerminal},
                             {QStringLiteral("sftp"), t.allowSftp(), t.allowSftpHelp(), d.allowSftp, true}};
                         const bool changed = co_await checklist(parent, t.accessMethods(), options, apply);
                         co_return changed;
                     }});
        rows.append({t.portForwarding(), AccessEnforcement::Host,
                     [](const AccessPermissionDraft &d) {
                         // The order here is dynamic, local, remote, while the checklist shows
                         // local, remote, dynamic. Keep to the declaration in access_texts.h, as
                         // three bools can be swapped without an error.
                         return access_texts::portForwardingSummary(d.allowPortForwardDynamic, d.allowPortForwardLocal,
                                                                    d.allowPortForwardRemote);
                     },
                     [](const AccessPermissionDraft &d) {
                         return access_texts::portForwardingTooltip(d.allowPortForwardDynamic, d.allowPortForwardLocal,
                                                                    d.allowPortForwardRemote);
                     },
                     [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                         const AppLocalizations &t = l10n();
                         AccessPermissionDraft *draft = &d;
                         const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                             draft->allowPortForwardLocal = onIn(r, "local");
                             draft->allowPortForwardRemote = onIn(r, "remote");
                             draft->allowPortForwardDynamic = onIn(r, "dynamic");
                         };
                         const QList<AccessOption> options{
                             {QStringLiteral("local"), t.localForward(), t.localForwardShortHelp(), d.allowPortForwardLocal},
                             {QStringLiteral("remote"), t.remoteForward(), t.remoteForwardShortHelp(), d.allowPortForwardRemote},
                             {QStringLiteral("dynamic"), t.dynamicSocks(), t.dynamicSocksShortHelp(), d.allowPortForwardDynamic}};
                         const bool changed = co_await checklist(parent, t.portForwarding(), options, apply);
                         co_return changed;
                     }});
        rows.append({t.accountPolicy(), AccessEnforcement::Mixed,
                     [](const AccessPermissionDraft &d) {
                         // Four bools in the order of the declaration: authorized keys, password,
                         // shell, SSH key. The checklist below uses another order.
                         return access_texts::accountPolicySummary(d.allowAuthorizedKeysModification, d.allowPasswordChange,
                                                                   d.allowShellChange, d.allowSshKeyChange);
                     },
                     [](const AccessPermissionDraft &d) {
                         return access_texts::accountPolicyTooltip(d.allowAuthorizedKeysModification, d.allowPasswordChange,
                                                                   d.allowShellChange, d.allowSshKeyChange);
                     },
                     [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                         const AppLocalizations &t = l10n();
                         AccessPermissionDraft *draft = &d;
                         const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                             draft->allowPasswordChange = onIn(r, "password");
                             draft->allowSshKeyChange = onIn(r, "sshKey");
                             // Keys have a meaning within one checklist only: "shell" is the
                             // change of the login shell here, but the command shell in the remote
                             // desktop rows.
                             draft->allowShellChange = onIn(r, "shell");
                             draft->allowAuthorizedKeysModification = onIn(r, "authorizedKeys");
                         };
                         const QList<AccessOption> options{
                             {QStringLiteral("password"), t.allowPasswordChange(), t.allowPasswordChangeShortHelp(),
                              d.allowPasswordChange},
                             {QStringLiteral("sshKey"), t.allowSshKeyChange(), t.allowSshKeyChangeShortHelp(),
                              d.allowSshKeyChange},
                             {QStringLiteral("shell"), t.allowShellChange(), t.allowShellChangeShortHelp(),
                              d.allowShellChange, true},
                             {QStringLiteral("authorizedKeys"), t.allowAuthorizedKeysModification(),
                              t.allowAuthorizedKeysModificationShortHelp(), d.allowAuthorizedKeysModification}};
                         const bool changed = co_await checklist(parent, t.accountPolicy(), options, apply);
                         co_return changed;
                     }});
        rows.append({t.commandRestrictions(), AccessEnforcement::App,
                     [](const AccessPermissionDraft &d) {
                         return access_texts::commandRestrictionsSummary(d.blockedCommandKeys, d.customBlockedCommands,
                                                                         d.commandRestrictionsEnabled);
                     },
                     [remoteOs](const AccessPermissionDraft &d) {
                         // The system is captured by value, since the row is used long after
                         // rowsFor() has returned.
                         return access_texts::commandRestrictionsTooltip(d.blockedCommandKeys, d.customBlockedCommands,
                                                                         d.commandRestrictionsEnabled, remoteOs);
                     },
                     [remoteOs](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                         // Packs the three fields of the draft into the value that the command
                         // restrictions dialog takes; the lines after the wait unpack them again.
                         // A field added to CommandRestrictions has to be carried in both
                         // directions.
                         const CommandRestrictions current{d.commandRestrictionsEnabled, d.blockedCommandKeys,
                                                           d.customBlockedCommands};
                         const std::optional<CommandRestrictions> result =
                             co_await showCommandRestrictionsDialog(parent, current, remoteOs);
                         if (!result)
                             co_return false;
                         d.commandRestrictionsEnabled = result->enabled;
                         d.blockedCommandKeys = result->blockedCommandKeys;
                         d.customBlockedCommands = result->customBlockedCommands;
                         co_return true;
                     }});
        // SSH ends here, so the rows below are for remote desktop kinds and may use their fields
        // without asking again.
        return rows;
    }
    // The summary and the tooltip are the public functions themselves, so code outside this dialog
    // can show the same texts for a draft.
    rows.append({t.desktopCapabilities(), AccessEnforcement::App, &remoteDesktopCapabilitiesSummary,
                 &remoteDesktopCapabilitiesTooltip,
                 [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                     AccessPermissionDraft *draft = &d;
                     const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                         // Writes all capability fields, also those whose options this kind does
                         // not offer.
                         applyRemoteDesktopCapabilities(*draft, r);
                     };
                     const bool changed =
                         co_await checklist(parent, l10n().desktopCapabilities(), remoteDesktopCapabilityOptions(d), apply);
                     co_return changed;
                 }});
    rows.append({t.accountPolicy(), AccessEnforcement::App,
                 [](const AccessPermissionDraft &d) {
                     return d.allowPasswordChange ? l10n().passwordChangesAllowed() : l10n().passwordChangesBlocked();
                 },
                 [](const AccessPermissionDraft &) { return l10n().desktopAccountPolicyHelp(); },
                 [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                     const AppLocalizations &t = l10n();
                     AccessPermissionDraft *draft = &d;
                     const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                         // The same field as in the SSH account policy, under the same key; user
                         // management is offered for remote desktop alone.
                         draft->allowPasswordChange = onIn(r, "password");
                         draft->allowUserManagement = onIn(r, "users");
                     };
                     const QList<AccessOption> options{
                         {QStringLiteral("password"), t.allowPasswordChange(), t.desktopPasswordChangeHelp(),
                          d.allowPasswordChange, true},
                         {QStringLiteral("users"), t.allowUserManagement(), t.allowUserManagementHelp(),
                          d.allowUserManagement, true}};
                     const bool changed = co_await checklist(parent, t.accountPolicy(), options, apply);
                     co_return changed;
                 }});
    rows.append({t.applicationSystemRestrictions(), AccessEnforcement::App, &remoteDesktopSystemSummary,
                 [](const AccessPermissionDraft &) { return l10n().applicationSystemHelp(); },
                 [](QWidget *parent, AccessPermissionDraft &d) -> QCoro::Task<bool> {
                     const AppLocalizations &t = l10n();
                     AccessPermissionDraft *draft = &d;
                     const std::function<void(const QHash<QString, bool> &)> apply = [draft](const QHash<QString, bool> &r) {
                         draft->allowApplicationInstall = onIn(r, "install");
                         draft->allowSystemSettings = onIn(r, "settings");
                         draft->allowCommandShell = onIn(r, "shell");
                     };
                     // The label of the last option depends on whether the draft is RDP, but its
                     // key and its field stay the same.
                     const QList<AccessOption> options{
                         {QStringLiteral("install"), t.allowApplicationInstallation(), t.allowApplicationInstallHelp(),
                          d.allowApplicationInstall, true},
                         {QStringLiteral("settings"), t.allowSystemSettings(), t.allowSystemSettingsHelp(),
                          d.allowSystemSettings, true},
                         {QStringLiteral("shell"), d.isRdp() ? t.allowPowerShellCommandPrompt() : t.allowCommandShell(),
                          t.allowCommandShellHelp(), d.allowCommandShell, true}};
                     const bool changed = co_await checklist(parent, t.applicationSystemRestrictions(), options, apply);
                     co_return changed;
                 }});
    return rows;
}

} // namespace

// The order of the list is the order on screen. RDP gets eight options, every other kind four; the
// clipboard and file transfer are in both. The keys must match those in
// applyRemoteDesktopCapabilities.
QList<AccessOption> remoteDesktopCapabilityOptions(const AccessPermissionDraft &d)
{
    const AppLocalizations &t = l10n();
    QList<AccessOption> options;
    const bool rdp = d.isRdp();
    if (!rdp)
        options.append({QStringLiteral("viewOnly"), t.viewOnly(), t.viewOnlyHelp(), d.viewOnly, true});
    options.append({QStringLiteral("clipboard"), t.allowClipboard(), t.allowClipboardHelp(), d.allowClipboard, true});
    options.append(
        {QStringLiteral("fileTransfer"), t.allowFileTransfer(), t.allowFileTransferHelp(), d.allowFileTransfer, true});
    // The short list ends here with the shared session; what follows is offered for RDP only.
    if (!rdp) {
        options.append(
            {QStringLiteral("shared"), t.allowSharedSession(), t.allowSharedSessionHelp(), d.sharedSession, true});
        return options;
    }
    options.append({QStringLiteral("drives"), t.allowDriveRedirection(), t.allowDriveRedirectionHelp(),
                    d.allowDriveRedirection, true});
    options.append({QStringLiteral("printers"), t.allowPrinterRedirection(), t.allowPrinterRedirectionHelp(),
                    d.allowPrinterRedirection, true});
    options.append({QStringLiteral("audio"), t.allowAudio(), t.allowAudioHelp(), d.allowAudio, true});
    options.append({QStringLiteral("microphone"), t.allowMicrophone(), t.allowMicrophoneHelp(), d.allowMicrophone, true});
    // One switch stands for two fields, camera and USB, and shows as on when either of them is.
    options.append({QStringLiteral("devices"), t.allowCameraUsbDevices(), t.allowCameraUsbDevicesHelp(),
                    d.allowCamera || d.allowUsb, true});
    options.append({QStringLiteral("monitors"), t.allowMultipleMonitors(), t.allowMultipleMonitorsHelp(),
                    d.allowMultipleMonitors, true});
    return options;
}

// Expects the result of a checklist made from remoteDesktopCapabilityOptions. Fields without an
// option there become false: an RDP result clears viewOnly and sharedSession, the result of
// another kind clears drives, printers, audio, microphone, camera, USB and monitors.
void applyRemoteDesktopCapabilities(AccessPermissionDraft &d, const QHash<QString, bool> &r)
{
    d.viewOnly = onIn(r, "viewOnly");
    d.allowClipboard = onIn(r, "clipboard");
    d.allowFileTransfer = onIn(r, "fileTransfer");
    d.allowDriveRedirection = onIn(r, "drives");
    d.allowPrinterRedirection = onIn(r, "printers");
    d.allowAudio = onIn(r, "audio");
    d.allowMicrophone = onIn(r, "microphone");
    // Both fields take the value of the one "devices" switch, so they are equal after an accepted
    // checklist.
    d.allowCamera = onIn(r, "devices");
    d.allowUsb = onIn(r, "devices");
    d.allowMultipleMonitors = onIn(r, "monitors");
    d.sharedSession = onIn(r, "shared");
}

QString remoteDesktopCapabilitiesSummary(const AccessPermissionDraft &draft)
{
    // Counts switches and not fields, and just those offered for the kind. An RDP draft with the
    // clipboard, camera and USB on gives 2, because camera and USB share a switch.
    int on = 0;
    for (const AccessOption &option : remoteDesktopCapabilityOptions(draft))
        on += option.value ? 1 : 0;
    return l10n().permissionsEnabled(on);
}

QString remoteDesktopCapabilitiesTooltip(const AccessPermissionDraft &draft)
{
    // One line per offered option, in the order of the checklist, each with its label and its on
    // or off text.
    QStringList lines;
    for (const AccessOption &option : remoteDesktopCapabilityOptions(draft))
        lines.append(option.label + QStringLiteral(": ") + (option.value ? l10n().switchOn() : l10n().switchOff()));
    return lines.join(QLatin1Char('\n'));
}

QString remoteDesktopSystemSummary(const AccessPermissionDraft &d)
{
    // Each bool adds 0 or 1: installation and command shell on, system settings off gives 2. With
    // none on, the text says "restricted" instead of a zero.
    const int on = int(d.allowApplicationInstall) + int(d.allowSystemSettings) + int(d.allowCommandShell);
    return on == 0 ? l10n().restricted() : l10n().permissionsEnabled(on);
}

QCoro::Task<std::optional<AccessPermissionDraft>> showPermissionsDialog(QWidget *parent, AccessPermissionDraft draft,
                                                                       std::optional<QString> remoteOs)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("permissionsDialog"));
    // The draft as accepted so far, shared by the refresh function, the row coroutines and the
    // final result. It must outlive the widgets, because the dialog deletes itself on close and
    // the copy is read after that.
    const auto copy = std::make_shared<AccessPermissionDraft>(draft);
    QVBoxLayout *column = makeDialogColumn(dialog, l10n().kindPermissions(draft.kind.toUpper()), 560);
    auto *subtitle = new QLabel(l10n().configureAccessPolicies());
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    auto *body = new QWidget;
    auto *rowsColumn = new QVBoxLayout(body);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(8);
    QScrollArea *scroll = makeDialogScrollArea(body);
    column->addWidget(scroll, 1);
    // At most 86 percent of the height of the parent's window: 1000 gives 860. Rows that do not
    // fit scroll. Without a parent there is no such limit.
    if (parent)
        dialog->setMaximumHeight(parent->window()->height() * 86 / 100);
    // Becomes null with the dialog's destruction, which may happen while a row's sub-dialog is
    // being awaited.
    const QPointer<QDialog> open(dialog);
    auto *scope = new TaskScope(dialog);
    // Pairs each widget with the row that supplies its texts. The refresh function takes a copy of
    // this list, so it has to be assigned after the last row was added.
    QList<std::pair<AccessSummaryRow *, PermissionRow>> shown;
    // The row handlers are made before the function exists. They hold the shared pointer and call
    // through it later, so they find the function assigned after the loop.
    const auto refresh = std::make_shared<std::function<void()>>();
    for (const PermissionRow &row : rowsFor(draft, remoteOs)) {
        // The list from rowsFor() lives no longer than the loop, so the handler needs its own copy
        // of the function.
        const std::function<QCoro::Task<bool>(QWidget *, AccessPermissionDraft &)> configure = row.configure;
        auto *widget = new AccessSummaryRow(row.caption, row.enforcement, [=] {
            // What the coroutine uses is passed as arguments and so lives in its frame. Captured
            // values would go with the temporary lambda at the end of this statement, while the
            // sub-dialog is still open.
            scope->start(
                [](QDialog *dialog, std::function<QCoro::Task<bool>(QWidget *, AccessPermissionDraft &)> configure,
                   std::shared_ptr<AccessPermissionDraft> copy, std::shared_ptr<std::function<void()>> refresh,
                   QPointer<QDialog> open) -> QCoro::Task<> {
                    // The sub-dialog works on its own copy; it lands only while this dialog is open.
                    AccessPermissionDraft working = *copy;
                    // `working` is part of this coroutine's frame, which stays in place during the
                    // wait, so the reference that configure() holds remains valid.
                    const bool changed = co_await configure(dialog, working);
                    if (!changed || !open)
                        co_return;
                    *copy = working;
                    (*refresh)();
                }(dialog, configure, copy, refresh, open),
                QStringLiteral("projects"), QStringLiteral("projects.permissionsRow"));
        });
        rowsColumn->addWidget(widget);
        shown.append({widget, row});
    }
    // Takes up the spare height, so that few rows stay together at the top.
    rowsColumn->addStretch();
    *refresh = [shown, copy] {
        // Updates every row from the shared copy, not just the one that was configured, so no row
        // needs to know which fields another one changes.
        for (const auto &[widget, row] : shown)
            widget->setSummary(row.summary(*copy), row.toolTip(*copy));
    };
    (*refresh)();
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    // Changes accepted in the sub-dialogs so far sit in the copy alone; without Save they are
    // dropped and the caller gets an empty optional.
    const bool saved = co_await acceptedBy(dialog, column, l10n().savePermissions(), QStringLiteral("savePermissions"));
    if (!saved)
        co_return std::nullopt;
    co_return *copy;
}
