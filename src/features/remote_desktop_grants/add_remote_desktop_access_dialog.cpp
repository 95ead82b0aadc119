/*
 * Lets an owner choose a host and how a member gets to it, and hands the choice back as plain data
 * without storing anything itself. The constructor builds every widget once, and showKind then
 * adapts texts and visibility to the managed-account box, which is the one switch between the two
 * kinds of access. Permissions live in a draft that a second dialog edits, while the other values
 * stay in their widgets until result reads them. Callers filter the hosts with available and then
 * await ask.
 */
#include "features/remote_desktop_grants/add_remote_desktop_access_dialog.h"

#include "features/access_grants/access_summary_row.h"
#include "features/access_grants/permissions_dialog.h"
#include "features/projects/project_records.h"
#include "features/remote_desktop_grants/remote_desktop_grant_fields.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "remote_exec/remote_username.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"
#include "ui/themed_check_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

constexpr int kAddRemoteDesktopWidth = 520;

QLabel *fieldCaption(const QString &text)
{
    auto *label = new QLabel(plainLabel(text));
    label->setStyleSheet(QStringLiteral("font-size: 9pt; font-weight: 500;"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Any protocol but "rdp", in upper or lower case, is treated as VNC. _label is computed from _rdp,
// so _rdp must stay declared before it in the class: members are initialised in declaration order,
// not in the order written here.
AddRemoteDesktopAccessDialog::AddRemoteDesktopAccessDialog(const QString &protocol, QList<RemoteDesktopHost> hosts,
                                                           const QString &remoteUsername,
                                                           std::function<void(const QString &)> refuse, QWidget *parent)
    : QDialog(parent)
    , _rdp(protocol.toLower() == QLatin1String("rdp"))
    , _label(_rdp ? QStringLiteral("RDP") : QStringLiteral("VNC"))
    , _hosts(std::move(hosts))
    , _refuse(std::move(refuse))

{
    setObjectName(QStringLiteral("addRemoteDesktopAccessDialog"));
    // A new grant's policy: the clipboard on, and for RDP audio and several monitors.
    _draft.kind = _rdp ? QStringLiteral("rdp") : QStringLiteral("vnc");
    _draft.allowClipboard = true;
    _draft.allowAudio = _rdp;
    _draft.allowMultipleMonitors = _rdp;
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeDialogColumn(this, remote_desktop_grant_texts::addTitle(_label), kAddRemoteDesktopWidth);
    // Created empty, like the hint further down. showKind supplies the text, as it depends on the
    // kind of access.
    _subtitle = makeRemoteNote(QString(), QStringLiteral("addSubtitle"));
    column->addWidget(_subtitle);

    auto *body = new QWidget;
    auto *fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    QLabel *hostCaption = fieldCaption(t.host());
    fields->addWidget(hostCaption);
    _host = new QComboBox;
    _host->setObjectName(QStringLiteral("remoteDesktopHost"));
    // The host's id travels as the item's data and result reads it from there, so the shown text
    // can change freely.
    for (const RemoteDesktopHost &host : std::as_const(_hosts))
        _host->addItem(remote_desktop_grant_texts::hostChoice(host), host.id);
    hostCaption->setBuddy(_host);
    fields->addWidget(_host);
    fields->addSpacing(6);

    _managed = new ThemedCheckBox;
    _managed->setObjectName(protocol.toLower() + QStringLiteral("_create_managed_account"));
    _managed->setText(plainLabel(t.createManagedAccount()));
    // Set before the toggled signal is connected, so showKind does not run while the widgets it
    // touches are still missing.
    _managed->setChecked(true);
    fields->addWidget(_managed);
    _managedHint = makeRemoteNote(QString(), QStringLiteral("managedHint"));
    fields->addWidget(_managedHint);
    // Sharing the existing account hands over the owner's own sign-in: said before it is chosen.
    _sharesOwnerPassword =
        makeRemoteNote(t.existingAccountSharesOwnerPassword(), QStringLiteral("sharesOwnerPassword"));
    _sharesOwnerPassword->setStyleSheet(QStringLiteral("font-size: 9pt; color: #F59E0B;"));
    fields->addWidget(_sharesOwnerPassword);

    // One container for all that concerns a managed account, so that showKind hides or shows it in
    // a single call.
    _managedFields = new QWidget;
    auto *managed = new QVBoxLayout(_managedFields);
    managed->setContentsMargins(0, 6, 0, 0);
    QLabel *userCaption = fieldCaption(t.remoteUsername());
    managed->addWidget(userCaption);
    _username = new QLineEdit(remoteUsername);
    _username->setObjectName(QStringLiteral("remoteUsername"));
    userCaption->setBuddy(_username);
    managed->addWidget(_username);
    auto *pair = new QHBoxLayout;
    auto *roleColumn = new QVBoxLayout;
    QLabel *roleCaption = fieldCaption(t.appRole());
    roleColumn->addWidget(roleCaption);
    // The starting role, and "none" for the privilege below, are the same values result falls back
    // to. Change them together.
    _role = makeRemoteRoleBox(QStringLiteral("developer"));
    roleCaption->setBuddy(_role);
    roleColumn->addWidget(_role);
    pair->addLayout(roleColumn, 1);
    auto *privilegeColumn = new QVBoxLayout;
    QLabel *privilegeCaption = fieldCaption(t.serverPrivilege());
    privilegeColumn->addWidget(privilegeCaption);
    _privilege = makeRemotePrivilegeBox(_rdp, QStringLiteral("none"));
    privilegeCaption->setBuddy(_privilege);
    privilegeColumn->addWidget(_privilege);
    pair->addLayout(privilegeColumn, 1);
    managed->addLayout(pair);
    managed->addWidget(makeRemoteNote(t.enforcedOnHost(), QStringLiteral("privilegeEnforced")));

    // Editing the permissions is a coroutine, so the callback only starts it in _tasks and
    // returns.
    _permissionsRow = new AccessSummaryRow(t.permissions(), AccessEnforcement::App, [this] {
        _tasks.start(configurePermissions(), QStringLiteral("projects"), QStringLiteral("projects.remotePermissions"));
    });
    managed->addWidget(_permissionsRow);
    fields->addWidget(_managedFields);
    // Takes up the spare height, so the fields stay at the top when the managed part is hidden.
    fields->addStretch();
    // Only the fields scroll. The title above and the buttons below stay in view.
    column->addWidget(makeDialogScrollArea(body), 1);

    _main = new QPushButton;
    _main->setObjectName(QStringLiteral("addRemoteDesktopMain"));
    QHBoxLayout *buttons = makeDialogButtons(this, {_main});
    column->addLayout(buttons);
    // Goes to submit and not straight to accept, so that a bad user name can keep the dialog open.
    connect(_main, &QPushButton::clicked, this, &AddRemoteDesktopAccessDialog::submit);
    connect(_managed, &QCheckBox::toggled, this, &AddRemoteDesktopAccessDialog::showKind);
    // Must come after all widgets exist, since it writes to the subtitle, the hint, the summary
    // row and the main button.
    showKind();
    _host->setFocus();
}

// Derives everything that depends on the kind from the box and the draft, so it can be called at
// any time and as often as needed. It runs at construction, on each toggle and after the
// permissions were edited.
void AddRemoteDesktopAccessDialog::showKind()
{
    const bool managed = _managed->isChecked();
    _subtitle->setText(remote_desktop_grant_texts::addSubtitle(_label, managed));
    _managedHint->setText(remote_desktop_grant_texts::managedHint(_label, managed));
    _sharesOwnerPassword->setVisible(!managed);
    // Hiding does not clear the fields, so switching to the existing account and back keeps what
    // was typed.
    _managedFields->setVisible(managed);
    _main->setText(plainLabel(managed ? l10n().provisionAccess() : remote_desktop_grant_texts::shareAccess()));
    _permissionsRow->setSummary(_draft.summary(), remote_desktop_grant_texts::permissionsTip());
}

// The user name is checked only for a managed account, because the field is hidden and unused
// otherwise. A refusal is reported through _refuse and the dialog stays open for a correction. The
// text is trimmed here just as in result, so the name that was checked is the name handed out.
void AddRemoteDesktopAccessDialog::submit()
{
    if (_managed->isChecked()) {
        if (const std::optional<NameRefusal> refusal = validateRemoteUsername(_username->text().trimmed())) {
            _refuse(failureSentence(refusal->kind, {}));
            return;
        }
    }
    accept();
}

QCoro::Task<> AddRemoteDesktopAccessDialog::configurePermissions()
{
    const TaskScope::Guard guard = _tasks.guard();
    // An RDP host is given as a Windows system, while for VNC the system is left open.
    const std::optional<QString> system = _rdp ? std::optional<QString>(QStringLiteral("windows")) : std::nullopt;
    const std::optional<AccessPermissionDraft> edited = co_await guard(showPermissionsDialog(this, _draft, system));
    // No value means the edit was not confirmed, and the draft stays as it was.
    if (!edited)
        co_return;
    _draft = *edited;
    // Brings the summary row in line with the new draft.
    showKind();
}

// Fills the fields for both kinds of access, so the caller has to look at createManagedAccount
// before using the user name, role or privilege. With no host in the list the current data is
// invalid and hostId is 0.
AddRemoteDesktopAccessDialog::Result AddRemoteDesktopAccessDialog::result() const
{
    const QString role = _role->currentData().toString();
    const QString privilege = _privilege->currentData().toString();
    // Values are matched to Result by position. Several neighbours are strings, so a changed order
    // there would still compile and swap them silently.
    return {_host->currentData().toLongLong(),
            _managed->isChecked(),
            _username->text().trimmed(),
            role.isEmpty() ? QStringLiteral("developer") : role,
            privilege.isEmpty() ? QStringLiteral("none") : privilege,
            _draft.toJson()};
}

// The grants must be those of the one member concerned, since only their host id is looked at. For
// "rdp" with hosts 7 (rdp), 8 (RDP) and 9 (vnc) and a grant for 7, only 8 is left. Hosts shared by
// others are dropped.
QList<RemoteDesktopHost> AddRemoteDesktopAccessDialog::available(const QList<RemoteDesktopHost> &hosts,
                                                                 const QString &protocol,
                                                                 const QList<QJsonObject> &grants)
{
    QSet<qint64> granted;
    for (const QJsonObject &grant : grants) {
        // A grant without a whole-number host id excludes nothing.
        if (const auto id = project_records::integer(grant, QStringLiteral("remote_desktop_host_id")))
            granted.insert(*id);
    }
    QList<RemoteDesktopHost> kept;
    for (const RemoteDesktopHost &host : hosts) {
        if (!host.isShared && host.protocol.toLower() == protocol.toLower() && !granted.contains(host.id))
            kept.append(host);
    }
    return kept;
}

// The arguments are taken by value as this is a coroutine, and the list and the callback are then
// moved on into the dialog. The values are read through the lambda, from the dialog itself.
QCoro::Task<std::optional<AddRemoteDesktopAccessDialog::Result>>
AddRemoteDesktopAccessDialog::ask(QWidget *parent, QString protocol, QList<RemoteDesktopHost> hosts,
                                  QString remoteUsername, std::function<void(const QString &)> refuse)
{
    co_return co_await acceptedResult(
        new AddRemoteDesktopAccessDialog(protocol, std::move(hosts), remoteUsername, std::move(refuse), parent),
        [](AddRemoteDesktopAccessDialog &dialog) { return dialog.result(); });
}
