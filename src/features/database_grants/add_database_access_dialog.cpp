/*
 * Lets an owner choose a database profile, a member role and a permission set, and hands the three
 * back as one Result. The role and the permissions are kept as members that change together:
 * choosing a role replaces the permissions, configuring merges edits into them, and showSummary
 * has to follow so that the row matches what result will return. Callers first narrow the profiles
 * with eligible, then await ask. Nothing is provisioned here; that is left to the caller.
 */
#include "features/database_grants/add_database_access_dialog.h"

#include "features/database_grants/database_grant_permissions.h"
#include "features/database_grants/database_permissions_dialog.h"
#include "features/access_grants/access_summary_row.h"
#include "l10n/localization_scope.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

constexpr int kAddDatabaseWidth = 560;

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(plainLabel(text));
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    return label;
}

} // namespace

// The initialisers run in the order the class declares the members, so _role has to stay declared
// before _permissions, whose defaults are computed from it.
AddDatabaseAccessDialog::AddDatabaseAccessDialog(QList<DatabaseProfile> eligible, QWidget *parent)
    : QDialog(parent)
    , _eligible(std::move(eligible))
    , _role(QStringLiteral("viewer"))
    , _permissions(database_grants::roleDefaults(_role))
{
    setObjectName(QStringLiteral("addDatabaseAccessDialog"));
    const AppLocalizations &t = l10n();
    QVBoxLayout *column = makeClosableDialogColumn(this, t.addDatabaseAccess(), kAddDatabaseWidth,
                                                   lineIcon(LineIcon::Database, QColor(0x63, 0x66, 0xF1), 20));
    QLabel *databaseCaption = caption(t.database());
    column->addWidget(databaseCaption);
    _profile = new QComboBox;
    _profile->setObjectName(QStringLiteral("databaseProfile"));
    // Items are added in the order of _eligible, and result maps the selected index back by
    // position. Sorting or filtering the box alone would return the wrong profile.
    for (const DatabaseProfile &profile : std::as_const(_eligible))
        _profile->addItem(profile.name + QStringLiteral(" · ") + database_engine::label(profile.engine), profile.id);
    databaseCaption->setBuddy(_profile);
    column->addWidget(_profile);
    QLabel *roleCaption = caption(t.memberRole());
    column->addWidget(roleCaption);
    _roleBox = new QComboBox;
    _roleBox->setObjectName(QStringLiteral("memberRole"));
    for (const QString &role : database_grants::roles())
        _roleBox->addItem(database_grants::roleLabel(role), role);
    roleCaption->setBuddy(_roleBox);
    column->addWidget(_roleBox);

    // Read, write, DDL and security bind on the server; the other flags in the member's app.
    _permissionsRow = new AccessSummaryRow(t.permissions(), AccessEnforcement::Mixed, [this] {
        _tasks.start(configure(), QStringLiteral("projects"), QStringLiteral("projects.databasePermissions"));
    });
    column->addWidget(_permissionsRow);

    auto *provision = new QPushButton(plainLabel(t.provisionAccess()));
    provision->setObjectName(QStringLiteral("provisionAccess"));
    column->addLayout(makeDialogButtons(this, {provision}));
    connect(provision, &QPushButton::clicked, this, &QDialog::accept);
    // The activated signal comes only from a user's choice, and also when the current role is
    // picked again, so picking the same role restores its defaults.
    connect(_roleBox, &QComboBox::activated, this,
            [this](int index) { chooseRole(_roleBox->itemData(index).toString()); });
    showSummary();
    _profile->setFocus();
}

QAbstractButton *AddDatabaseAccessDialog::configureButton() const
{
    return _permissionsRow->configureButton();
}

QString AddDatabaseAccessDialog::summary() const
{
    return _permissionsRow->summary();
}

void AddDatabaseAccessDialog::chooseRole(const QString &role)
{
    // A role brings its own defaults; what Configure changed before is dropped.
    _role = role.isEmpty() ? QStringLiteral("viewer") : role;
    _permissions = database_grants::roleDefaults(_role);
    showSummary();
}

QCoro::Task<> AddDatabaseAccessDialog::configure()
{
    const TaskScope::Guard guard = _tasks.guard();
    // The subdialog starts from the current permissions, so a second visit shows the earlier
    // edits. Without an answer nothing changes.
    const std::optional<QJsonObject> chosen = co_await guard(DatabasePermissionsDialog::ask(this, _permissions, _role));
    if (!chosen)
        co_return;
    // Merges key by key: returned flags overwrite, the others stay. With {a: true, b: false} held
    // and {b: true} returned, both end up true.
    for (auto it = chosen->begin(); it != chosen->end(); ++it)
        _permissions.insert(it.key(), it.value());
    showSummary();
}

void AddDatabaseAccessDialog::showSummary()
{
    _permissionsRow->setSummary(database_grants::permissionSummary(_role, _permissions),
                                database_grants::permissionTooltip(_permissions));
}

AddDatabaseAccessDialog::Result AddDatabaseAccessDialog::result() const
{
    // An empty box has index -1, which becomes 0; value(0) on an empty list then gives a
    // default-constructed profile instead of reading out of bounds.
    const int index = std::max(0, _profile->currentIndex());
    return {_eligible.value(index), _role, _permissions};
}

QList<DatabaseProfile> AddDatabaseAccessDialog::eligible(const QList<DatabaseProfile> &profiles,
                                                         const QList<QJsonObject> &grants)
{
    QSet<QString> held;
    for (const QJsonObject &grant : grants) {
        const QJsonValue value = grant.value(QStringLiteral("database_profile_id"));
        // The id may arrive as a JSON string or number, so 42 and "42" both become the text "42"
        // that is compared with profile.id. A missing or null id becomes empty and is skipped.
        const QString id = value.isString() ? value.toString() : value.toVariant().toString();
        if (!id.isEmpty())
            held.insert(id);
    }
    QList<DatabaseProfile> kept;
    for (const DatabaseProfile &profile : profiles) {
        if (!profile.isShared && profile.engine != DatabaseEngine::sqlite && !held.contains(profile.id))
            kept.append(profile);
    }
    return kept;
}

QCoro::Task<std::optional<AddDatabaseAccessDialog::Result>>
AddDatabaseAccessDialog::ask(QWidget *parent, QList<DatabaseProfile> eligible)
{
    co_return co_await acceptedResult(new AddDatabaseAccessDialog(std::move(eligible), parent),
                                      [](AddDatabaseAccessDialog &dialog) { return dialog.result(); });
}
