/*
 * Two dialogs, one asking for a name and one offering the known workspaces, both awaited as
 * coroutines. choose() makes sure there is a list, opens the choice dialog and hands back a copy
 * of the pick; the add button starts createWorkspace(), which opens the name dialog and refills
 * the list from the notifier. A drop-down row has meaning only as an index into _shown, so fill()
 * renews both together. A window can be destroyed during a wait, so guarded pointers are checked
 * before it is used again.
 */
#include "features/workspaces/workspace_choice_dialog.h"

#include "core/error_sink.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "features/workspaces/workspaces_notifier.h"
#include "ui/app_toast.h"
#include "ui/line_icons.h"
#include "ui/dialog_outcome.h"
#include "ui/dialog_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

WorkspaceNameDialog::WorkspaceNameDialog(const QString &title, const QString &confirmLabel, QWidget *parent,
                                         const QString &initialName, const std::optional<QString> &fieldLabel,
                                         const std::optional<QString> &hintText)
    : QDialog(parent), _name(new QLineEdit(initialName)), _confirm(new QPushButton(confirmLabel))
{
    setObjectName(QStringLiteral("workspaceNameDialog"));
    QVBoxLayout *layout = makeClosableDialogColumn(this, title, 420);
    auto *caption = new QLabel(fieldLabel.value_or(l10n().workspaceName()));
    caption->setProperty("fieldLabel", true);
    layout->addWidget(caption);
    _name->setPlaceholderText(hintText.value_or(l10n().production()));
    _name->setMinimumHeight(36);
    layout->addWidget(_name);
    _confirm->setObjectName(QStringLiteral("confirmButton"));
    layout->addLayout(makeDialogButtons(this, {_confirm}));
    // Tests the trimmed name, so a text of spaces alone keeps the button disabled.
    const auto update = [this] { _confirm->setEnabled(!name().isEmpty()); };
    connect(_name, &QLineEdit::textChanged, this, update);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // The initial name was set before the connection was made and sent no signal here, so the
    // button's first state is set by hand.
    update();
    _name->setFocus();
}

QString WorkspaceNameDialog::name() const
{
    return _name->text().trimmed();
}

WorkspaceChoiceDialog::WorkspaceChoiceDialog(WorkspacesNotifier &workspaces, SettingsNotifier &settings,
                                             const QString &title, const QString &actionLabel, QWidget *parent)
    : QDialog(parent),
      _workspaces(workspaces),
      _settings(settings),
      _list(new QComboBox),
      _add(new QPushButton),
      _action(new QPushButton(actionLabel))
{
    setObjectName(QStringLiteral("workspaceChoiceDialog"));
    QVBoxLayout *layout = makeDialogColumn(this, title, 400);
    auto *caption = new QLabel(l10n().workspace());
    caption->setProperty("fieldLabel", true);
    layout->addWidget(caption);
    auto *row = new QHBoxLayout;
    _list->setObjectName(QStringLiteral("workspaceList"));
    _list->setMinimumHeight(36);
    _list->setPlaceholderText(l10n().selectWorkspace());
    row->addWidget(_list, 1);
    _add->setObjectName(QStringLiteral("addWorkspace"));
    _add->setToolTip(l10n().addWorkspace());
    _add->setProperty("buttonStyle", QStringLiteral("outlined"));
    _add->setIcon(lineIcon(LineIcon::Plus, QColor(QStringLiteral("#6366F1")), 16));
    _add->setFixedSize(36, 36);
    // Enter opens the chosen workspace; it never adds one.
    _add->setAutoDefault(false);
    row->addWidget(_add);
    layout->addLayout(row);
    _action->setObjectName(QStringLiteral("actionButton"));
    layout->addLayout(makeDialogButtons(this, {_action}));
    _action->setDefault(true);
    connect(_list, &QComboBox::currentIndexChanged, this, [this] { _action->setEnabled(chosen().has_value()); });
    connect(_action, &QPushButton::clicked, this, &QDialog::accept);
    connect(_add, &QPushButton::clicked, this, [this] {
        _tasks.start(createWorkspace(), QStringLiteral("hosts"), QStringLiteral("hosts.createWorkspace"));
    });
    const std::optional<Workspace> selected = _workspaces.state().selectedWorkspace();
    fill(selected ? std::optional<qint64>(selected->id) : std::nullopt);
}

// Refills the drop-down from the notifier and picks the workspace with the given id; with no id,
// or one not in the list, the loop picks nothing.
void WorkspaceChoiceDialog::fill(std::optional<qint64> choose)
{
    // Replaced before the drop-down is touched: index signals sent during the refill call
    // chosen(), which looks the row up in this list.
    _shown = _workspaces.state().workspaces;
    _list->clear();
    for (const Workspace &workspace : _shown)
        _list->addItem(workspace.name);
    for (int i = 0; i < _shown.size(); ++i)
        if (choose && _shown.at(i).id == *choose)
            _list->setCurrentIndex(i);
    // Needed besides the signal: with an empty list the index stays at -1, no change is reported,
    // and the button would stay enabled.
    _action->setEnabled(chosen().has_value());
}

std::optional<Workspace> WorkspaceChoiceDialog::chosen() const
{
    // The index is -1 while no row is chosen.
    const int index = _list->currentIndex();
    if (index < 0 || index >= _shown.size())
        return std::nullopt;
    return _shown.at(index);
}

QCoro::Task<> WorkspaceChoiceDialog::createWorkspace()
{
    const TaskScope::Guard guard = _tasks.guard();
    // Deleted here once read: deleted on close, it could be gone when the wait resumes.
    QPointer<WorkspaceNameDialog> named = new WorkspaceNameDialog(l10n().newWorkspace(), l10n().create(), this);
    const int result = co_await guard(dialogOutcome(named));
    // The name dialog is a child of this one and can be destroyed with it during the wait.
    if (!named)
        co_return;
    // Copied out because the dialog may be gone before the wait for create() ends.
    const QString name = named->name();
    named->deleteLater();
    if (result != QDialog::Accepted || name.isEmpty())
        co_return;
    const bool created = co_await guard(_workspaces.create(name));
    if (!created) {
        // After a failure the choice dialog stays open with its list and choice as they were.
        AppToast::error(this, _settings.state(),
                        _workspaces.state().error.value_or(l10n().couldNotCreateWorkspace()));
        co_return;
    }
    // The new workspace is found through the notifier's selection, so this relies on create()
    // having selected it.
    const std::optional<Workspace> made = _workspaces.state().selectedWorkspace();
    fill(made ? std::optional<qint64>(made->id) : std::nullopt);
}

// The texts are taken by value because the coroutine uses them after its first wait, when a
// caller's temporaries may be gone. The two notifiers are references and must outlive the whole
// wait.
QCoro::Task<std::optional<Workspace>> WorkspaceChoiceDialog::choose(QWidget *parent, WorkspacesNotifier &workspaces,
                                                                    SettingsNotifier &settings, QString title,
                                                                    QString actionLabel)
{
    QPointer<QWidget> owner(parent);
    if (workspaces.state().workspaces.isEmpty()) {
        co_await workspaces.refresh();
        if (!owner)
            co_return std::nullopt;
    }
    // Tested again after the refresh: the list can still be empty, and then there is nothing to
    // choose from.
    if (workspaces.state().workspaces.isEmpty()) {
        AppToast::error(owner, settings.state(), l10n().createWorkspaceBeforeConnecting());
        co_return std::nullopt;
    }
    QPointer<WorkspaceChoiceDialog> dialog = new WorkspaceChoiceDialog(workspaces, settings, title, actionLabel, owner);
    const int result = co_await dialogOutcome(dialog);
    // The dialog belongs to the owner, so closing down the owner's window destroys it too; that
    // counts as cancelled.
    if (!dialog)
        co_return std::nullopt;
    // The drop-down keeps its row when the dialog is cancelled, so the result decides, not the row
    // alone.
    const std::optional<Workspace> chosen = result == QDialog::Accepted ? dialog->chosen() : std::nullopt;
    dialog->deleteLater();
    co_return chosen;
}
