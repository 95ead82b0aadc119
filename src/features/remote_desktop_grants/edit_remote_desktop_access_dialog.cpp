/*
 * Lets the owner change one remote desktop grant without saving anything itself. The constructor
 * fills two combo boxes and a permission draft from the grant, and the permissions row opens a
 * further dialog that replaces the draft. ask() is the way in: it shows the dialog and, on
 * acceptance, turns the boxes and draft into a JSON object through result(). Writing that to the
 * host and the cloud is left to the caller.
 */
#include "features/remote_desktop_grants/edit_remote_desktop_access_dialog.h"

#include "features/access_grants/access_summary_row.h"
#include "features/access_grants/permissions_dialog.h"
#include "features/remote_desktop_grants/remote_desktop_grant_fields.h"
#include "features/remote_desktop_grants/remote_desktop_grant_texts.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kEditRemoteDesktopWidth = 540;

} // namespace

// The comparison ignores case, so "RDP" and "rdp" both set _rdp, while any other value gives the
// VNC title and is passed on as such to the privilege box.
EditRemoteDesktopAccessDialog::EditRemoteDesktopAccessDialog(const QJsonObject &grant, QWidget *parent)
    : QDialog(parent)
    ,
    // Here a grant without "protocol" counts as VNC.
    _rdp(grant.value(QStringLiteral("protocol")).toString().toLower() == QLatin1String("rdp"))
    , _draft(AccessPermissionDraft::fromRemoteDesktopGrant(grant))
{
    setObjectName(QStringLiteral("editRemoteDesktopAccessDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeDialogColumn(
        this, t.editProtocolAccess(_rdp ? QStringLiteral("RDP") : QStringLiteral("VNC")), kEditRemoteDesktopWidth);
    QLabel *subtitle =
        makeRemoteNote(remote_desktop_grant_texts::hostAndAccount(grant), QStringLiteral("editSubtitle"));
    // An empty style sheet removes whatever sheet makeRemoteNote() may have set on this label.
    subtitle->setStyleSheet(QString());
    column->addWidget(subtitle);

    _role = makeRemoteRoleBox(remote_desktop_grant_texts::role(grant));
    _privilege = makeRemotePrivilegeBox(_rdp, remote_desktop_grant_texts::privilege(grant));
    auto *pair = new QHBoxLayout;
    // Both fields get stretch 1, so the role and the privilege share the width equally. The buddy
    // ties each caption to its own box.
    for (const auto &[caption, box] : {std::pair{t.appRole(), _role}, std::pair{t.serverPrivilege(), _privilege}}) {
        auto *field = new QVBoxLayout;
        auto *label = new QLabel(plainLabel(caption));
        label->setBuddy(box);
        field->addWidget(label);
        field->addWidget(box);
        pair->addLayout(field, 1);
    }
    column->addLayout(pair);
    column->addWidget(makeRemoteNote(t.enforcedOnHost(), QStringLiteral("privilegeEnforced")));

    // The click runs configurePermissions() in _tasks, the same scope that the coroutine takes its
    // guard from.
    _permissionsRow = new AccessSummaryRow(t.permissions(), AccessEnforcement::App, [this] {
        _tasks.start(configurePermissions(), QStringLiteral("projects"), QStringLiteral("projects.remotePermissions"));
    });
    _permissionsRow->setSummary(_draft.summary(), t.configureRdpVncPermissionPolicy());
    column->addWidget(_permissionsRow);

    auto *save = new QPushButton(plainLabel(t.saveAccess()));
    save->setObjectName(QStringLiteral("saveAccess"));
    column->addLayout(makeDialogButtons(this, {save}));
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    _role->setFocus();
}

// Edits a copy of the draft: _draft changes when the inner dialog returns a value, and without one
// both the draft and its summary stay as they were.
QCoro::Task<> EditRemoteDesktopAccessDialog::configurePermissions()
{
    const TaskScope::Guard guard = _tasks.guard();
    const std::optional<AccessPermissionDraft> edited = co_await guard(showPermissionsDialog(this, _draft));
    if (!edited)
        co_return;
    _draft = *edited;
    _permissionsRow->setSummary(_draft.summary(), l10n().configureRdpVncPermissionPolicy());
}

// Reads the data stored with the current items, not their visible text, so translated labels do
// not end up in the result. A box with no current item gives an empty string.
QJsonObject EditRemoteDesktopAccessDialog::result() const
{
    return {{QStringLiteral("role"), _role->currentData().toString()},
            {QStringLiteral("server_privilege"), _privilege->currentData().toString()},
            {QStringLiteral("permissions"), _draft.toJson()}};
}

// The grant is taken by value because the coroutine needs its own copy until the dialog has been
// built.
QCoro::Task<std::optional<QJsonObject>> EditRemoteDesktopAccessDialog::ask(QWidget *parent, QJsonObject grant)
{
    co_return co_await acceptedResult(new EditRemoteDesktopAccessDialog(grant, parent),
                                      [](EditRemoteDesktopAccessDialog &dialog) { return dialog.result(); });
}
