/*
 * Shows a dialog for changing an existing host grant and returns the edited values, or nothing
 * when it is not accepted. The grant's JSON is turned into one shared HostGrantEdit, which the
 * drop-downs write to directly. Each summary row opens a dialog of its own on a working copy,
 * which replaces the shared edit only when that dialog reports a change. After a row or privilege
 * change, refresh rewrites the summaries and decides what is visible. The rows must all be added
 * before refresh is filled, because it takes a copy of their list. Storing the result is left to
 * the caller.
 */
#include "features/host_access/edit_host_access_dialog.h"

#include "core/task_scope.h"
#include "features/access_grants/access_option_dialogs.h"
#include "features/access_grants/access_summary_row.h"
#include "features/access_grants/access_texts.h"
#include "features/access_grants/command_restrictions_dialog.h"
#include "features/host_access/limited_sudo_dialog.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"
#include "ui/status_text.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Pairs a row with the functions that word its summary and tooltip. They receive the edit as an
// argument instead of holding it, so refresh can pass in the current state each time. The row
// pointer does not own the widget; the dialog does.
struct EditRow {
    AccessSummaryRow *row;
    std::function<QString(const HostGrantEdit &)> summary;
    std::function<QString(const HostGrantEdit &)> toolTip;
};

// A key absent from the answer counts as off. The key must therefore be spelled exactly as in the
// option list, or the permission would be switched off without any error.
bool resultOn(const QHash<QString, bool> &result, const char *key)
{
    return result.value(QLatin1String(key), false);
}

} // namespace

// The grant is taken by value because the coroutine suspends while the dialog is open and may
// outlive the caller's object.
QCoro::Task<std::optional<HostGrantEdit>> showEditHostAccessDialog(QWidget *parent, QJsonObject grant)
{
    const AppLocalizations &t = l10n();
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("editHostAccessDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, t.editHostAccess(), 520);
    const QString label = grant.value(QStringLiteral("host_label")).toString();
    const QString user = grant.value(QStringLiteral("remote_username")).toString();
    const QJsonValue osValue = grant.value(QStringLiteral("remote_os"));
    // A missing or null system becomes no value, not an empty string, so the command restrictions
    // row can tell an unknown system from a given one.
    const std::optional<QString> os = osValue.isString() ? std::optional<QString>(osValue.toString()) : std::nullopt;
    // A host "web1" with the user "deploy" reads "web1 · deploy"; without a label, the general
    // word for host takes its place.
    auto *subtitle = new QLabel((label.isEmpty() ? t.host() : label) + QStringLiteral(" · ") + user);
    // Both names come from the grant. Plain text shows a name containing tags as it is written,
    // where QLabel's automatic detection could render it as markup.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);
    // Shared by the handlers, the row tasks and this coroutine, so the result can still be read
    // after the dialog has been deleted on close.
    const auto edit = std::make_shared<HostGrantEdit>(editOf(grant));

    auto *choices = new QGridLayout;
    auto *roleLabel = new QLabel(plainLabel(t.appRole()));
    auto *role = new QComboBox;
    role->setObjectName(QStringLiteral("role"));
    role->addItem(t.viewer(), QStringLiteral("viewer"));
    role->addItem(t.developer(), QStringLiteral("developer"));
    role->addItem(t.operator_(), QStringLiteral("operator"));
    role->setCurrentIndex(std::max(0, role->findData(edit->role)));
    roleLabel->setBuddy(role);
    auto *levelLabel = new QLabel(plainLabel(t.serverPrivilege()));
    auto *level = new QComboBox;
    level->setObjectName(QStringLiteral("sudoLevel"));
    level->addItem(t.noSudo(), QStringLiteral("none"));
    level->addItem(t.limitedSudo(), QStringLiteral("limited_passwordless_sudo"));
    level->addItem(t.passwordlessSudo(), QStringLiteral("passwordless_sudo"));
    level->setCurrentIndex(std::max(0, level->findData(edit->sudoLevel)));
    levelLabel->setBuddy(level);
    choices->addWidget(roleLabel, 0, 0);
    choices->addWidget(levelLabel, 0, 1);
    choices->addWidget(role, 1, 0);
    choices->addWidget(level, 1, 1);
    column->addLayout(choices);

    // Turns null when the dialog is destroyed, which can happen while a row's own dialog is being
    // awaited.
    const QPointer<QDialog> open(dialog);
    auto *scope = new TaskScope(dialog);
    QList<EditRow> rows;
    // Created empty so that the rows' callbacks can hold it; the function is put in once all the
    // rows exist, and must be there before the first call.
    const auto refresh = std::make_shared<std::function<void()>>();
    // Builds one row and records how to describe it. The configure function gets the edit to
    // change and answers true when the change is to be kept. Capturing by reference is fine here
    // because addRow is only called before the dialog is awaited; the row's callback lives longer
    // and therefore copies what it uses.
    const auto addRow = [&](const QString &caption, AccessEnforcement enforcement,
                            std::function<QString(const HostGrantEdit &)> summary,
                            std::function<QString(const HostGrantEdit &)> toolTip,
                            std::function<QCoro::Task<bool>(QWidget *, HostGrantEdit &)> configure) {
        auto *row = new AccessSummaryRow(caption, enforcement, [=] {
            // The coroutine lambda has no captures, because captures would be gone after the first
            // suspension. All it needs is passed as parameters, which live in the coroutine's
            // frame.
            scope->start(
                [](QDialog *dialog, std::function<QCoro::Task<bool>(QWidget *, HostGrantEdit &)> configure,
                   std::shared_ptr<HostGrantEdit> edit, std::shared_ptr<std::function<void()>> refresh,
                   QPointer<QDialog> open) -> QCoro::Task<> {
                    // The working copy also lives in that frame, so the reference handed to
                    // configure stays valid across its waits. If configure answers false, the copy
                    // is dropped and the shared edit is unchanged.
                    HostGrantEdit working = *edit;
                    // Some configure functions are coroutines with captures, such as the remote
                    // user or the system. Their captures live inside this std::function, so the
                    // frame must hold its own copy until the wait is over.
                    const bool changed = co_await configure(dialog, working);
                    if (!changed || !open)
                        co_return;
                    *edit = working;
                    (*refresh)();
                }(dialog, configure, edit, refresh, open),
                QStringLiteral("projects"), QStringLiteral("projects.editHostAccessRow"));
        });
        column->addWidget(row);
        // The list keeps the order in which the rows were added, and refresh later goes through
        // it.
        rows.append({row, summary, toolTip});
        return row;
    };
    const QString remoteUser = user;
    // The only row whose pointer is kept, because refresh shows it for limited sudo alone.
    AccessSummaryRow *sudoRow = addRow(
        t.limitedSudoCommands(), AccessEnforcement::Host,
        [](const HostGrantEdit &e) { return access_texts::limitedSudoSummary(e.limitedSudoCommands); },
        [](const HostGrantEdit &e) { return access_texts::limitedSudoTooltip(e.limitedSudoCommands, true); },
        [remoteUser](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
            const std::optional<QStringList> list = co_await showLimitedSudoCommandsDialog(parent, e.limitedSudoCommands, remoteUser);
            // No list means the dialog was left without a result; false then keeps the old
            // commands. The rows below follow the same pattern.
            if (!list)
                co_return false;
            e.limitedSudoCommands = *list;
            co_return true;
        });
    addRow(t.allowedIps(), AccessEnforcement::Host,
           [](const HostGrantEdit &e) { return access_texts::allowedIpsSummary(e.allowedIps); },
           [](const HostGrantEdit &e) { return access_texts::allowedIpsTooltip(e.allowedIps); },
           [](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               const std::optional<QStringList> list = co_await showAllowedIpsDialog(parent, e.allowedIps);
               if (!list)
                   co_return false;
               // The new list replaces the old one as a whole; nothing is merged.
               e.allowedIps = *list;
               co_return true;
           });
    addRow(t.resourceLimits(), AccessEnforcement::Host,
           [](const HostGrantEdit &e) { return access_texts::resourceLimitsSummary(e.resourceLimits); },
           [](const HostGrantEdit &e) { return access_texts::resourceLimitsTooltip(e.resourceLimits); },
           [](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               const std::optional<QJsonObject> limits = co_await showResourceLimitsDialog(parent, e.resourceLimits);
               if (!limits)
                   co_return false;
               e.resourceLimits = *limits;
               co_return true;
           });
    addRow(t.accessMethods(), AccessEnforcement::Mixed,
           [](const HostGrantEdit &e) {
               // The text functions take SFTP first and the terminal second, the reverse of the
               // option list below. Both are bool, so the compiler would not notice a swap.
               return access_texts::accessMethodsSummary(e.capabilities.allowSftp, e.capabilities.allowTerminal);
           },
           [](const HostGrantEdit &e) {
               return access_texts::accessMethodsTooltip(e.capabilities.allowSftp, e.capabilities.allowTerminal);
           },
           [](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               const AppLocalizations &t = l10n();
               // The first string of each option is the key under which its answer comes back, and
               // the last bool fields start from the grant's current value. A new option needs an
               // entry here and a matching resultOn below.
               const QList<AccessOption> options{
                   {QStringLiteral("terminal"), t.allowSshTerminal(), t.allowSshTerminalHelp(), e.capabilities.allowTerminal},
                   {QStringLiteral("sftp"), t.allowSftp(), t.allowSftpHelp(), e.capabilities.allowSftp, true}};
               const std::optional<QHash<QString, bool>> r = co_await showAccessOptionsDialog(parent, t.accessMethods(), options);
               if (!r)
                   co_return false;
               e.capabilities.allowTerminal = resultOn(*r, "terminal");
               e.capabilities.allowSftp = resultOn(*r, "sftp");
               co_return true;
           });
    addRow(t.portForwarding(), AccessEnforcement::Host,
           [](const HostGrantEdit &e) {
               const RemoteHostAccessCapabilities &c = e.capabilities;
               // The order here is dynamic, local, remote, unlike the local, remote, dynamic shown
               // to the user. Three bools in a row make a mix-up easy to miss.
               return access_texts::portForwardingSummary(c.allowPortForwardDynamic, c.allowPortForwardLocal,
                                                          c.allowPortForwardRemote);
           },
           [](const HostGrantEdit &e) {
               const RemoteHostAccessCapabilities &c = e.capabilities;
               return access_texts::portForwardingTooltip(c.allowPortForwardDynamic, c.allowPortForwardLocal,
                                                          c.allowPortForwardRemote);
           },
           [](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               const AppLocalizations &t = l10n();
               // Refers into the caller's working copy, which outlives the wait below, so the
               // answers can be written through it afterwards.
               RemoteHostAccessCapabilities &c = e.capabilities;
               const QList<AccessOption> options{
                   {QStringLiteral("local"), t.localForward(), t.localForwardShortHelp(), c.allowPortForwardLocal},
                   {QStringLiteral("remote"), t.remoteForward(), t.remoteForwardShortHelp(), c.allowPortForwardRemote},
                   {QStringLiteral("dynamic"), t.dynamicSocks(), t.dynamicSocksShortHelp(), c.allowPortForwardDynamic}};
               const std::optional<QHash<QString, bool>> r = co_await showAccessOptionsDialog(parent, t.portForwarding(), options);
               if (!r)
                   co_return false;
               // Each answer is matched by key, not by position, so the options can be reordered
               // without touching these lines.
               c.allowPortForwardLocal = resultOn(*r, "local");
               c.allowPortForwardRemote = resultOn(*r, "remote");
               c.allowPortForwardDynamic = resultOn(*r, "dynamic");
               co_return true;
           });
    addRow(t.accountPolicy(), AccessEnforcement::Mixed,
           [](const HostGrantEdit &e) {
               const RemoteHostAccessCapabilities &c = e.capabilities;
               // Four bools in a fixed order: authorized keys, password, shell, SSH key. The
               // tooltip call below must keep the same order.
               return access_texts::accountPolicySummary(c.allowAuthorizedKeysModification, c.allowPasswordChange,
                                                         c.allowShellChange, c.allowSshKeyChange);
           },
           [](const HostGrantEdit &e) {
               const RemoteHostAccessCapabilities &c = e.capabilities;
               return access_texts::accountPolicyTooltip(c.allowAuthorizedKeysModification, c.allowPasswordChange,
                                                         c.allowShellChange, c.allowSshKeyChange);
           },
           [](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               const AppLocalizations &t = l10n();
               RemoteHostAccessCapabilities &c = e.capabilities;
               const QList<AccessOption> options{
                   {QStringLiteral("password"), t.allowPasswordChange(), t.allowPasswordChangeShortHelp(), c.allowPasswordChange},
                   {QStringLiteral("sshKey"), t.allowSshKeyChange(), t.allowSshKeyChangeShortHelp(), c.allowSshKeyChange},
                   {QStringLiteral("shell"), t.allowShellChange(), t.allowShellChangeShortHelp(), c.allowShellChange, true},
                   {QStringLiteral("authorizedKeys"), t.allowAuthorizedKeysModification(),
                    t.allowAuthorizedKeysModificationShortHelp(), c.allowAuthorizedKeysModification}};
               const std::optional<QHash<QString, bool>> r = co_await showAccessOptionsDialog(parent, t.accountPolicy(), options);
               if (!r)
                   co_return false;
               // All four flags are overwritten from the answer. If the user turned off only
               // "shell", the others come back with the values they were shown with.
               c.allowPasswordChange = resultOn(*r, "password");
               c.allowSshKeyChange = resultOn(*r, "sshKey");
               c.allowShellChange = resultOn(*r, "shell");
               c.allowAuthorizedKeysModification = resultOn(*r, "authorizedKeys");
               co_return true;
           });
    // The system is captured by value for the tooltip and the dialog, as both run long after this
    // call.
    addRow(t.commandRestrictions(), AccessEnforcement::App,
           [](const HostGrantEdit &e) {
               return access_texts::commandRestrictionsSummary(e.blockedCommandKeys, e.customBlockedCommands,
                                                               e.commandRestrictionsEnabled);
           },
           [os](const HostGrantEdit &e) {
               return access_texts::commandRestrictionsTooltip(e.blockedCommandKeys, e.customBlockedCommands,
                                                               e.commandRestrictionsEnabled, os);
           },
           [os](QWidget *parent, HostGrantEdit &e) -> QCoro::Task<bool> {
               // Here the enabled flag comes first, while the text functions above take it last,
               // after the two lists.
               const CommandRestrictions current{e.commandRestrictionsEnabled, e.blockedCommandKeys, e.customBlockedCommands};
               const std::optional<CommandRestrictions> r = co_await showCommandRestrictionsDialog(parent, current, os);
               if (!r)
                   co_return false;
               // The flag and both lists are taken over together, so the row never mixes old and
               // new restrictions.
               e.commandRestrictionsEnabled = r->enabled;
               e.blockedCommandKeys = r->blockedCommandKeys;
               e.customBlockedCommands = r->customBlockedCommands;
               co_return true;
           });
    sudoRow->setObjectName(QStringLiteral("limitedSudoRow"));
    auto *note = new QLabel(t.changingPrivilegeUpdatesHost());
    note->setObjectName(QStringLiteral("privilegeNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #EF4444;"));
    column->addWidget(note);
    *refresh = [dialog, rows, edit, sudoRow, note] {
        // The list was copied when this function was made, so a row added later would never get a
        // summary. The edit is shared instead, so each call sees its current values.
        for (const EditRow &row : rows)
            row.row->setSummary(row.summary(*edit), row.toolTip(*edit));
        // "limited_passwordless_sudo" shows both this row and the note below, "passwordless_sudo"
        // shows the note only, and "none" shows neither. The commands stay in the edit while the
        // row is hidden.
        sudoRow->setVisible(edit->sudoLevel == QLatin1String("limited_passwordless_sudo"));
        note->setVisible(edit->passwordlessSudo);
        // The layout alone would give the rows their least height, not the one they ask for.
        growDialogToFit(dialog);
    };
    (*refresh)();
    // No refresh is needed here, because no summary or visibility depends on the role.
    QObject::connect(role, &QComboBox::currentIndexChanged, dialog, [role, edit] {
        edit->role = role->currentData().toString().isEmpty() ? QStringLiteral("developer") : role->currentData().toString();
    });
    QObject::connect(level, &QComboBox::currentIndexChanged, dialog, [level, edit, refresh] {
        const QString chosen = level->currentData().toString();
        // With nothing selected the data is empty, and the level falls back to "none".
        edit->sudoLevel = chosen.isEmpty() ? QStringLiteral("none") : chosen;
        // The flag has to follow the level, as refresh shows the note by it: it is true for
        // limited and for full passwordless sudo.
        edit->passwordlessSudo = edit->sudoLevel == QLatin1String("passwordless_sudo")
                                 || edit->sudoLevel == QLatin1String("limited_passwordless_sudo");
        (*refresh)();
    });
    auto *save = new QPushButton(plainLabel(t.saveChanges()));
    save->setObjectName(QStringLiteral("saveChanges"));
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, edit] {
        // Limited sudo needs its commands, so a true answer leaves the dialog open for the user to
        // add some or pick another level.
        if (refuseEmptyLimitedSudo(dialog, edit->sudoLevel, edit->limitedSudoCommands))
            return;
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {save}));
    role->setFocus();
    // Control returns to the caller here until the dialog is closed. Afterwards only the shared
    // edit is used, as the widgets may be gone.
    const int outcome = co_await dialogOutcome(dialog);
    if (outcome != QDialog::Accepted)
        co_return std::nullopt;
    // The edit is not compared with the grant, so saving without a change still returns a value.
    co_return *edit;
}
