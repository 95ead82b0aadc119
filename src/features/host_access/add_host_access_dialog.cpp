/*
 * Shows a dialog for granting access to one of the given hosts and returns what was picked. One
 * shared AddHostAccessChoice holds the state: the signal handlers write into it, and the refresh
 * function repaints texts and visibility from it. The privilege levels depend on the chosen host's
 * system, so a host change must store the id, refill the levels and then refresh, in that order.
 * Limited commands and permissions are edited in further dialogs, run as tasks that write back
 * only while this dialog still exists. Nothing is sent to a service here; the caller gets the
 * choice or nothing.
 */
#include "features/host_access/add_host_access_dialog.h"

#include "core/task_scope.h"
#include "features/access_grants/access_summary_row.h"
#include "features/access_grants/access_texts.h"
#include "features/access_grants/permissions_dialog.h"
#include "features/host_access/limited_sudo_dialog.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

// Lower-cases the reported system so that the substring tests below ignore case. A missing host
// and a host without a known system both give an empty string, which matches none of those tests.
QString systemOf(const std::optional<Host> &host)
{
    return host && host->remoteOs ? host->remoteOs->toLower() : QString();
}

} // namespace

bool hostIsWindows(const std::optional<Host> &host)
{
    // The whole word is needed: "darwin" ends in "win", so a shorter test would take a Mac for
    // Windows.
    return systemOf(host).contains(QLatin1String("windows"));
}

QString hostPlatformLabel(const std::optional<Host> &host)
{
    const QString system = systemOf(host);
    const AppLocalizations &t = l10n();
    if (system.contains(QLatin1String("windows")))
        return t.windowsLocalUser();
    if (system.contains(QLatin1String("darwin")) || system.contains(QLatin1String("mac")))
        return t.macosAccount();
    if (system.contains(QLatin1String("linux")))
        return t.linuxAccount();
    // An unknown system, or another one such as "FreeBSD", ends up here.
    return t.remoteAccount();
}

// The order is the one shown in the drop-down, and "none" stays first because fillLevels falls
// back to index 0. An unknown system gets all three levels: limited sudo is left out only where
// Windows or macOS is recognised.
QStringList sudoLevelsFor(const std::optional<Host> &host)
{
    const QString system = systemOf(host);
    // The service refuses limited sudo on Windows and macOS: they have no such rule.
    if (system.contains(QLatin1String("windows")) || system.contains(QLatin1String("darwin"))
        || system.contains(QLatin1String("mac")))
        return {QStringLiteral("none"), QStringLiteral("passwordless_sudo")};
    return {QStringLiteral("none"), QStringLiteral("limited_passwordless_sudo"), QStringLiteral("passwordless_sudo")};
}

// The hosts and the name are taken by value because the coroutine suspends while the dialog is
// open, and a reference to a caller's temporary could be gone by then.
QCoro::Task<std::optional<AddHostAccessChoice>> showAddHostAccessDialog(QWidget *parent, QList<Host> hosts,
                                                                       QString defaultUsername)
{
    const AppLocalizations &t = l10n();
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("addHostAccessDialog"));
    QVBoxLayout *column = makeDialogColumn(dialog, t.addHostAccess(), 520);
    // Caps the height at 82 percent of the parent's window: 1000 pixels give 820. Multiplying
    // first matters, as 82 / 100 alone is 0 in whole numbers. Without a parent there is no cap.
    if (parent)
        dialog->setMaximumHeight(parent->window()->height() * 82 / 100);
    // The handlers and tasks share this object and the coroutine holds it too, so it can still be
    // read at the end, when the dialog may already be deleted on close.
    const auto choice = std::make_shared<AddHostAccessChoice>();
    // The combo box selects its first item by itself while it is being filled, before a handler is
    // connected, so the same host has to be stored here by hand. 0 stands for no host.
    choice->hostId = hosts.isEmpty() ? 0 : hosts.first().id;
    choice->remoteUsername = defaultUsername;
    // Looks the host up on each call, so it follows later changes of hostId. It keeps its own copy
    // of the list because copies of this lambda live on in the handlers.
    const auto chosenHost = [hosts, choice]() -> std::optional<Host> {
        for (const Host &host : hosts)
            if (host.id == choice->hostId)
                return host;
        return std::nullopt;
    };

    auto *subtitle = new QLabel;
    subtitle->setObjectName(QStringLiteral("addSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(subtitle);

    auto *body = new QWidget;
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = makeDialogScrollArea(body);
    column->addWidget(scroll, 1);

    auto *hostLabel = new QLabel(plainLabel(t.host()));
    auto *hostChoice = new QComboBox;
    hostChoice->setObjectName(QStringLiteral("host"));
    for (const Host &host : hosts)
        hostChoice->addItem(host.label + QStringLiteral(" (") + host.hostname + QLatin1Char(')'), host.id);
    hostLabel->setBuddy(hostChoice);
    form->addWidget(hostLabel);
    form->addWidget(hostChoice);

    auto *managed = new ThemedCheckBox;
    managed->setObjectName(QStringLiteral("host_create_managed_account"));
    managed->setText(plainLabel(t.createManagedAccount()));
    managed->setChecked(true);
    form->addWidget(managed);
    auto *managedHint = new QLabel;
    managedHint->setWordWrap(true);
    managedHint->setForegroundRole(QPalette::PlaceholderText);
    form->addWidget(managedHint);

    // Holds what applies to a managed account only, so that refresh can show or hide all of it
    // with one call.
    auto *managedBox = new QWidget;
    auto *managedColumn = new QVBoxLayout(managedBox);
    managedColumn->setContentsMargins(0, 0, 0, 0);
    form->addWidget(managedBox);
    auto *userLabel = new QLabel(plainLabel(t.remoteUsername()));
    auto *user = new QLineEdit(defaultUsername);
    user->setObjectName(QStringLiteral("remoteUsername"));
    userLabel->setBuddy(user);
    managedColumn->addWidget(userLabel);
    managedColumn->addWidget(user);
    auto *choices = new QGridLayout;
    auto *roleLabel = new QLabel(plainLabel(t.appRole()));
    auto *role = new QComboBox;
    role->setObjectName(QStringLiteral("role"));
    role->addItem(t.viewer(), QStringLiteral("viewer"));
    role->addItem(t.developer(), QStringLiteral("developer"));
    role->addItem(t.operator_(), QStringLiteral("operator"));
    role->addItem(t.adminRole(), QStringLiteral("admin"));
    // Index 1 is "developer", which must agree with the default role in AddHostAccessChoice: the
    // handler is connected later, so this call does not store anything.
    role->setCurrentIndex(1);
    roleLabel->setBuddy(role);
    auto *levelLabel = new QLabel(plainLabel(t.serverPrivilege()));
    auto *level = new QComboBox;
    level->setObjectName(QStringLiteral("sudoLevel"));
    levelLabel->setBuddy(level);
    choices->addWidget(roleLabel, 0, 0);
    choices->addWidget(levelLabel, 0, 1);
    choices->addWidget(role, 1, 0);
    choices->addWidget(level, 1, 1);
    managedColumn->addLayout(choices);
    auto *reset = new QLabel;
    reset->setObjectName(QStringLiteral("sudoLevelReset"));
    reset->setWordWrap(true);
    reset->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    reset->hide();
    managedColumn->addWidget(reset);

    // Turns null when the dialog is destroyed. The tasks below test it after their wait, before
    // they touch the widgets again.
    const QPointer<QDialog> open(dialog);
    auto *scope = new TaskScope(dialog);
    // Created empty because the rows' callbacks need it before the widgets it repaints exist. It
    // must be filled before it is first called, since calling an empty std::function throws.
    const auto refresh = std::make_shared<std::function<void()>>();
    auto *sudoRow = new AccessSummaryRow(t.limitedSudoCommands(), AccessEnforcement::Host, [=] {
        // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters
        // are copied into the coroutine's frame, whereas captures would die with the temporary
        // lambda at the first suspension.
        scope->start(
            [](QDialog *dialog, std::shared_ptr<AddHostAccessChoice> choice, std::shared_ptr<std::function<void()>> refresh,
               QPointer<QDialog> open) -> QCoro::Task<> {
                const std::optional<QStringList> list =
                    co_await showLimitedSudoCommandsDialog(dialog, choice->limitedSudoCommands, choice->remoteUsername);
                // No list means the old commands stay as they were.
                if (!list || !open)
                    co_return;
                choice->limitedSudoCommands = *list;
                (*refresh)();
            }(dialog, choice, refresh, open),
            QStringLiteral("projects"), QStringLiteral("projects.limitedSudoCommands"));
    });
    sudoRow->setObjectName(QStringLiteral("limitedSudoRow"));
    managedColumn->addWidget(sudoRow);
    auto *permissionsRow = new AccessSummaryRow(t.permissions(), AccessEnforcement::Mixed, [=] {
        // The host's system is looked up at the moment of the click, so the permissions dialog
        // gets the one of the host chosen then.
        scope->start(
            [](QDialog *dialog, std::shared_ptr<AddHostAccessChoice> choice, std::shared_ptr<std::function<void()>> refresh,
               QPointer<QDialog> open, std::optional<QString> os) -> QCoro::Task<> {
                const std::optional<AccessPermissionDraft> draft = co_await showPermissionsDialog(dialog, choice->permissions, os);
                if (!draft || !open)
                    co_return;
                choice->permissions = *draft;
                (*refresh)();
            }(dialog, choice, refresh, open, chosenHost() ? chosenHost()->remoteOs : std::nullopt),
            QStringLiteral("projects"), QStringLiteral("projects.hostPermissions"));
    });
    permissionsRow->setObjectName(QStringLiteral("permissionsRow"));
    managedColumn->addWidget(permissionsRow);
    auto *warning = new QLabel;
    warning->setObjectName(QStringLiteral("privilegeWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #EF4444;"));
    managedColumn->addWidget(warning);
    auto *existingNote = new QLabel(t.existingAccountSharesOwnerCredentials());
    existingNote->setObjectName(QStringLiteral("existingAccountNote"));
    existingNote->setWordWrap(true);
    existingNote->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    form->addWidget(existingNote);
    form->addStretch();

    // Created before refresh is filled, because refresh sets its caption; it is placed in the
    // layout only at the end.
    auto *submit = new QPushButton;
    submit->setObjectName(QStringLiteral("submitAccess"));
    // Fills the privilege drop-down with what the chosen host's system offers; a level it
    // does not offer goes back to none, and the note says so.
    const auto fillLevels = [=] {
        const std::optional<Host> host = chosenHost();
        const bool windows = hostIsWindows(host);
        // Clearing and refilling change the current index. Without the blocker, the level handler
        // would see an empty selection, store "none" and lose the level that is looked up below.
        const QSignalBlocker block(level);
        level->clear();
        for (const QString &value : sudoLevelsFor(host)) {
            // Only the wording differs by system; the stored value is the same.
            // "passwordless_sudo" reads as local administrator on Windows and as passwordless sudo
            // elsewhere.
            const QString shown = value == QLatin1String("none") ? (windows ? l10n().standardUser() : l10n().noSudo())
                                  : value == QLatin1String("passwordless_sudo")
                                      ? (windows ? l10n().localAdministrator() : l10n().passwordlessSudo())
                                      : l10n().limitedSudo();
            level->addItem(shown, value);
        }
        // With limited sudo chosen on a Linux host, a switch to a Windows host gives -1 here: the
        // note appears and the level becomes "none". Switching back finds "none", hides the note
        // and does not bring limited sudo back. The other two levels are in every list, so only
        // limited sudo can go missing.
        const int at = level->findData(choice->sudoLevel);
        reset->setVisible(at < 0);
        if (at < 0) {
            reset->setText(l10n().limitedSudoNotOffered(hostPlatformLabel(host)));
            choice->sudoLevel = QStringLiteral("none");
            choice->passwordlessSudo = false;
        }
        level->setCurrentIndex(std::max(0, level->findData(choice->sudoLevel)));
    };
    *refresh = [=] {
        // Reads the state afresh and writes only to widgets, so it can be called after any change.
        // It must not capture the refresh pointer itself: the function would then keep itself
        // alive for good.
        const std::optional<Host> host = chosenHost();
        const bool windows = hostIsWindows(host);
        subtitle->setText(choice->managed ? l10n().createManagedAccountFor(hostPlatformLabel(host))
                                          : l10n().shareExistingSavedAccount());
        managedHint->setText(choice->managed ? l10n().createDedicatedAccountHint() : l10n().shareExistingHostHint());
        managedBox->setVisible(choice->managed);
        existingNote->setVisible(!choice->managed);
        sudoRow->setVisible(choice->sudoLevel == QLatin1String("limited_passwordless_sudo"));
        sudoRow->setSummary(access_texts::limitedSudoSummary(choice->limitedSudoCommands),
                            access_texts::limitedSudoTooltip(choice->limitedSudoCommands, false));
        permissionsRow->setSummary(choice->permissions.summary(), l10n().permissionsRowHelp());
        // The flag is true for limited sudo as well, so the warning then shows together with the
        // commands row.
        warning->setVisible(choice->passwordlessSudo);
        warning->setText(windows ? l10n().localAdministratorWarning() : l10n().passwordlessSudoWarning());
        submit->setText(plainLabel(choice->managed ? l10n().provisionAccess() : l10n().shareAccess()));
        // Limited sudo adds its row and the warning: they come into sight, not below the fold.
        growDialogToFit(dialog, scroll);
    };
    fillLevels();
    (*refresh)();
    QObject::connect(hostChoice, &QComboBox::currentIndexChanged, dialog, [=] {
        // The id comes first because fillLevels and refresh both look the host up by it.
        // fillLevels may reset the level, so refresh has to come last.
        choice->hostId = hostChoice->currentData().toLongLong();
        fillLevels();
        (*refresh)();
    });
    QObject::connect(managed, &QCheckBox::toggled, dialog, [=](bool on) {
        // The account fields keep their values while hidden, so ticking the box again brings them
        // back. They are also part of the result when managed is false.
        choice->managed = on;
        (*refresh)();
    });
    // Edits are stored without outer spaces, "  deploy " as "deploy", while the field keeps the
    // text as typed.
    QObject::connect(user, &QLineEdit::textChanged, dialog,
                     [choice](const QString &text) { choice->remoteUsername = text.trimmed(); });
    QObject::connect(role, &QComboBox::currentIndexChanged, dialog, [role, choice] {
        const QString value = role->currentData().toString();
        choice->role = value.isEmpty() ? QStringLiteral("developer") : value;
    });
    QObject::connect(level, &QComboBox::currentIndexChanged, dialog, [=] {
        const QString value = level->currentData().toString();
        choice->sudoLevel = value.isEmpty() ? QStringLiteral("none") : value;
        // Derived from the level and set along with it: "none" gives false, both sudo levels give
        // true.
        choice->passwordlessSudo = choice->sudoLevel == QLatin1String("passwordless_sudo")
                                   || choice->sudoLevel == QLatin1String("limited_passwordless_sudo");
        // The user has now picked a level, so the note about the reset one no longer applies.
        reset->hide();
        (*refresh)();
    });
    QObject::connect(submit, &QPushButton::clicked, dialog, [dialog, choice] {
        // The level and its commands matter only for a managed account, so sharing an existing one
        // skips this check. A true answer keeps the dialog open.
        if (choice->managed && refuseEmptyLimitedSudo(dialog, choice->sudoLevel, choice->limitedSudoCommands))
            return;
        dialog->accept();
    });
    column->addLayout(makeDialogButtons(dialog, {submit}));
    hostChoice->setFocus();
    const int outcome = co_await dialogOutcome(dialog);
    // From here on only the shared choice is read, not the widgets. With an empty host list the id
    // is still 0, and even an accepted dialog returns nothing.
    if (outcome != QDialog::Accepted || choice->hostId == 0)
        co_return std::nullopt;
    co_return *choice;
}
