/*
 * Shows database profiles and their groups in one list and turns clicks, keys and menu choices
 * into tasks that open or change them. Data flows one way: the notifiers signal a change, render()
 * reads their state, fills the model and picks one page of the stack. Input goes the other way,
 * through activate(), the event filter or a menu, to a coroutine started by run(). The tasks do
 * not touch the model themselves; they write through the notifiers. Apart from that, the panel
 * keeps the collapsed section ids and the position of the last press.
 */
#include "features/database_workspace/panel/database_panel.h"

#include "cloud/network_device_id_service.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "core/failure_kind.h"
#include "features/assistant/ai_agent_notifier.h"
#include "features/database_services/workspace/database_window_service.h"
#include "features/database_services/workspace/database_workspace_events.h"
#include "features/database_workspace/panel/database_panel_delegate.h"
#include "features/database_workspace/panel/database_panel_model.h"
#include "features/database_workspace/panel/database_panel_style.h"
#include "features/database_workspace/panel/database_profile_dialog.h"
#include "inventory_ui/group_dialog.h"
#include "inventory_ui/group_select_dialog.h"
#include "features/database_services/profiles/database_lists.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "session/auth_notifier.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/busy_spinner.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/line_icons.h"
#include "ui/plain_label.h"
#include "ui/text_button.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The active provider's settings (read once first when they are not configured yet); settings
// that are not configured count as none, except Ollama's, which needs no key.
QCoro::Task<std::optional<AiProviderConfig>> activeAiConfig(AiAgentNotifier &ai)
{
    if (!ai.state().activeConfig().configured)
        co_await ai.load();
    // Read again and copied after the wait, because the load may have changed the state, including
    // which provider is active.
    const AiProviderConfig config = ai.state().activeConfig();
    if (!config.configured && config.provider != AiProviderType::ollama)
        co_return std::nullopt;
    co_return config;
}

// The equal stretches above and below hold the widgets in the vertical middle. The page is made
// without a parent and gets one when the constructor adds it to the stack.
QWidget *centredColumn(const QList<QWidget *> &widgets)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    // Labels take the whole width (their text is centred), so a wrapped line gets the height
    // it needs; other widgets keep their own width.
    for (QWidget *widget : widgets)
        column->addWidget(widget, 0, qobject_cast<QLabel *>(widget) ? Qt::Alignment() : Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QLabel *centredText()
{
    auto *label = new QLabel;
    // Error texts are shown here too; plain text keeps any markup characters in them from being
    // read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel *iconLabel(LineIcon icon, const QColor &color)
{
    auto *label = new QLabel;
    label->setPixmap(lineIcon(icon, color, 48).pixmap(48, 48));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Builds the pages first, then connects the notifiers, then calls render() once, since a notifier
// signals only later changes and the first state would otherwise not appear.
DatabasePanel::DatabasePanel(DatabaseWorkspaceDependencies dependencies, QWidget *parent)
    : QWidget(parent), _d(dependencies), _model(new DatabasePanelModel(this)), _list(new QListView),
      _delegate(new DatabasePanelDelegate(_list)), _stack(new QStackedLayout(this)), _none(new QWidget),
      _errorText(centredText()), _retry(makeOutlinedButton()), _emptyTitle(centredText()), _emptyHint(centredText())
{
    setObjectName(QStringLiteral("databasePanel"));
    _list->setObjectName(QStringLiteral("databaseList"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setMouseTracking(true);
    _list->setSpacing(3);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setMovement(QListView::Static);
    _list->setResizeMode(QListView::Adjust);
    _list->setContextMenuPolicy(Qt::DefaultContextMenu);
    _list->viewport()->setAttribute(Qt::WA_Hover);
    // The list lies on the page, as every other panel's does, not on the fields' fill.
    _list->viewport()->setAutoFillBackground(false);
    // Both objects are watched: key presses arrive at the list itself, mouse presses at its
    // viewport, and a context menu event can come to either.
    _list->installEventFilter(this);
    _list->viewport()->installEventFilter(this);

    const QColor muted = palette().color(QPalette::PlaceholderText);
    _busy = centredColumn({new BusySpinner(28)});
    _retry->setObjectName(QStringLiteral("retryButton"));
    _error = centredColumn({iconLabel(LineIcon::Warning, QColor(QStringLiteral("#EF4444"))), _errorText, _retry});
    _emptyHint->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    _empty = centredColumn({iconLabel(LineIcon::Database, muted), _emptyTitle, _emptyHint});
    for (QWidget *page : {_none, static_cast<QWidget *>(_list), _busy, _error, _empty})
        _stack->addWidget(page);

    followLocale(this, [this] {
        const AppLocalizations &t = l10n();
        _retry->setText(plainLabel(t.retry()));
        _emptyTitle->setText(t.noDatabasesYet());
        _emptyHint->setText(t.usePlusButtonToAddDatabaseConnection());
    });
    connect(_retry, &QPushButton::clicked, this,
            [this] { run(_d.databases.databaseProfiles().load(), QStringLiteral("databasePanel.retry")); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) { activate(index, false); });
    connect(_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) { activate(index, true); });
    // render() reads all five of these states, so a change in one of them has to run it again.
    for (Notifier *source : std::initializer_list<Notifier *>{&_d.databases.databaseProfiles(), &_d.databases.databaseGroups(),
                                                               &_d.lists.companyAccess(), &_d.auth, &_d.viewLayout})
        connect(source, &Notifier::changed, this, &DatabasePanel::render);
    render();
    // Profiles and groups as the cloud has them now, once the panel is up.
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires, not when the panel is built, so nothing is fetched if no
        // user is signed in by then.
        if (!_d.auth.state().user)
            return;
        run(_d.databases.databaseProfiles().load(), QStringLiteral("databasePanel.load"));
        run(_d.databases.databaseGroups().fetch(), QStringLiteral("databasePanel.fetchGroups"));
    });
}

// Worked out on each call from the current user and company access, so menus built later follow a
// change of rights without any stored flag.
bool DatabasePanel::canManage() const
{
    return canManageAccountResources(_d.auth.state().user, _d.lists.companyAccess().state());
}

QString DatabasePanel::shownState() const
{
    QWidget *shown = _stack->currentWidget();
    return shown == _list ? QStringLiteral("list")
           : shown == _busy ? QStringLiteral("busy")
           : shown == _error ? QStringLiteral("error")
           : shown == _empty ? QStringLiteral("empty")
                             : QStringLiteral("none");
}

// Rebuilds the view from the notifiers' states and may run at any time, as it keeps nothing from
// the previous run except the collapsed ids. The layout and rights go to the delegate before the
// rows go to the model, so new rows are measured and painted with the current settings.
void DatabasePanel::render()
{
    const DatabaseProfilesState &profiles = _d.databases.databaseProfiles().state();
    const QList<DatabaseGroup> &groups = _d.databases.databaseGroups().state();
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    // Done only when the mode really changes, so an ordinary data change does not set up the
    // list's layout again. The delegate's own flag serves as the memory of the last mode.
    if (grid != _delegate->grid()) {
        _delegate->setGrid(grid);
        _list->setViewMode(grid ? QListView::IconMode : QListView::ListMode);
        // These come after setViewMode(), which chooses its own values for properties that were
        // not set by hand. Setting them here fixes the look of both modes: cards flow left to
        // right and wrap, rows run down in one column.
        _list->setFlow(grid ? QListView::LeftToRight : QListView::TopToBottom);
        _list->setWrapping(grid);
        _list->setMovement(QListView::Static);
        _list->setResizeMode(QListView::Adjust);
        _list->setSpacing(grid ? 6 : 3);
    }
    _delegate->setCanManage(canManage());
    _model->setRows(DatabasePanelModel::rowsOf(arrangeDatabaseProfiles(profiles.profiles, groups), _collapsed));
    // The delegate also paints by the user's rights, which are not part of the rows. A change of
    // rights alone must still show or hide the menu glyphs, so the whole viewport is repainted.
    _list->viewport()->update();
    // The first matching case wins, and the list is the fallback. Busy and error need an empty
    // profile list, so a reload or a failed refresh with 3 profiles loaded keeps those 3 on
    // screen. Groups without profiles still show the list, once nothing is loading and no error is
    // set.
    QWidget *page = _list;
    if (!_d.auth.state().user)
        page = _none;
    else if (profiles.isLoading && profiles.profiles.isEmpty())
        page = _busy;
    else if (profiles.error && profiles.profiles.isEmpty())
        page = _error;
    else if (profiles.profiles.isEmpty() && groups.isEmpty())
        page = _empty;
    if (profiles.error)
        _errorText->setText(*profiles.error);
    _stack->setCurrentWidget(page);
}

// QSet::remove() answers false when the id was not in the set, which means the section was open
// and now has to be added. The set outlives each render(), so a section stays collapsed when the
// data reloads.
void DatabasePanel::toggleSection(qint64 sectionId)
{
    if (!_collapsed.remove(sectionId))
        _collapsed.insert(sectionId);
    render();
}

// Handles both click signals of the list. The menu glyph is tested first, so a click on it neither
// collapses the header nor opens the profile beneath it.
void DatabasePanel::activate(const QModelIndex &index, bool fromDoubleClick)
{
    if (!index.isValid())
        return;
    const DatabasePanelRow &row = _model->row(index.row());
    const QRect more = _delegate->moreRect(index, _list->visualRect(index));
    // The clicked signal carries no position, so the press noted by eventFilter() is used. It and
    // visualRect() are both in viewport coordinates and can be compared directly.
    if (!fromDoubleClick && _delegate->hasMenu(index) && more.contains(_pressPosition)) {
        showMenuAt(index, _list->viewport()->mapToGlobal(more.bottomLeft()));
        return;
    }
    // Only the single click toggles a header. Acting on the double click signal as well would
    // toggle it once more.
    if (row.kind == DatabasePanelRow::Header && !fromDoubleClick)
        toggleSection(row.group.id);
    // Rows open on a click, cards on a double click: each opens once.
    else if (row.kind == DatabasePanelRow::Profile && fromDoubleClick == _delegate->grid())
        openProfile(row.profile);
}

// Notes presses without consuming them, but takes over Enter on a current row and every context
// menu request from the list.
bool DatabasePanel::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the viewport handles the press, so the position is up to date by the
    // time the list emits clicked and activate() reads it.
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonPress)
        _pressPosition = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = _list->currentIndex();
        // Enter opens a profile in both layouts, unlike the mouse, where the layout decides
        // between one click and two.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            const DatabasePanelRow &row = _model->row(current.row());
            if (row.kind == DatabasePanelRow::Header)
                toggleSection(row.group.id);
            else if (row.kind == DatabasePanelRow::Profile)
                openProfile(row.profile);
            // Consumed for a placeholder row as well, where Enter does nothing.
            return true;
        }
    }
    if ((watched == _list || watched == _list->viewport()) && event->type() == QEvent::ContextMenu) {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        // A menu asked for by key belongs to the current row and opens at its centre, wherever the
        // pointer is. One asked for by mouse belongs to the row under the pointer and opens there.
        const QModelIndex index = menu->reason() == QContextMenuEvent::Keyboard
                                      ? _list->currentIndex()
                                      : _list->indexAt(_list->viewport()->mapFromGlobal(menu->globalPos()));
        if (!index.isValid())
            return true;
        const QPoint at = menu->reason() == QContextMenuEvent::Keyboard
                              ? _list->viewport()->mapToGlobal(_list->visualRect(index).center())
                              : menu->globalPos();
        showMenuAt(index, at);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A placeholder row, or a header the user may not manage, gives an empty list, and then no menu
// opens.
void DatabasePanel::showMenuAt(const QModelIndex &index, QPoint globalPosition)
{
    const DatabasePanelRow &row = _model->row(index.row());
    QList<ContextMenuItem> items;
    if (row.kind == DatabasePanelRow::Profile)
        items = profileMenuItems(row.profile);
    else if (row.kind == DatabasePanelRow::Header)
        items = groupMenuItems(row.group);
    if (!items.isEmpty())
        run(showContextMenu(this, globalPosition, items), QStringLiteral("databasePanel.menu"));
}

// Each action captures its own copy of the profile, because the menu stays open while a notifier
// change may replace the model's rows. A shared profile, or a user without the right to manage,
// gets only the open entry.
QList<ContextMenuItem> DatabasePanel::profileMenuItems(const DatabaseProfile &profile)
{
    const AppLocalizations &t = l10n();
    QList<ContextMenuItem> items{{t.open(), [this, profile] { openProfile(profile); }}};
    if (!canManage() || profile.isShared)
        return items;
    items.append(ContextMenuItem::divider());
    // Adding and moving run the same task, since both just choose a group; only the label differs.
    const auto regroup = [this, profile] { run(groupSelectTask(profile), QStringLiteral("databasePanel.groupSelect")); };
    if (!profile.groupId) {
        items.append({t.addToGroup(), regroup});
    } else {
        items.append({t.moveToGroup(), regroup});
        items.append({t.removeFromGroup(), [this, profile] {
                          run(removeFromGroupTask(profile), QStringLiteral("databasePanel.removeFromGroup"));
                      }});
    }
    items.append(ContextMenuItem::divider());
    items.append({t.edit(), [this, profile] { run(editProfileTask(profile), QStringLiteral("databasePanel.edit")); }});
    items.append(ContextMenuItem::divider());
    items.append({t.delete_(),
                  [this, profile] { run(deleteProfileTask(profile), QStringLiteral("databasePanel.delete")); }, true});
    return items;
}

QList<ContextMenuItem> DatabasePanel::groupMenuItems(const DatabaseGroup &group)
{
    // A negative id marks a section that is not an editable group. The delegate's hasMenu() makes
    // the same test before it draws the glyph, so the two must change together.
    if (group.id < 0 || !canManage())
        return {};
    const AppLocalizations &t = l10n();
    return {{t.edit(), [this, group] { run(editGroupTask(group), QStringLiteral("databasePanel.editGroup")); }},
            {t.delete_(), [this, group] { run(deleteGroupTask(group), QStringLiteral("databasePanel.deleteGroup")); },
             true}};
}

// Every task of the panel is started here, so the task scope knows them all and each carries an
// operation name for the database area.
void DatabasePanel::run(QCoro::Task<> task, const QString &operation)
{
    _tasks.start(std::move(task), kDatabaseArea, operation);
}

// Hands over only the id; open() gets the profile afresh from markOpened(), so a row that has gone
// stale is not what the window receives.
void DatabasePanel::openProfile(const DatabaseProfile &profile)
{
    run(open(profile.id), QStringLiteral("databasePanel.open"));
}

// Marks the profile as opened, gathers the device id and the AI settings, then asks the window
// service to open it. The steps run in order, and a failure in one skips those after it. Missing
// AI settings are no failure: the request then carries an empty optional.
QCoro::Task<> DatabasePanel::open(QString profileId)
{
    const TaskScope::Guard guard = _tasks.guard();
    DatabaseProfilesNotifier &profiles = _d.databases.databaseProfiles();
    // The failure is kept until after the try block so that cancellation is checked first. A
    // cancelled task ends quietly, because the toast below needs the panel as its parent.
    std::exception_ptr failure;
    try {
        const std::optional<DatabaseProfile> profile = co_await guard(profiles.markOpened(profileId));
        // A profile that can't be found is turned into an exception, so it is reported and shown
        // in the same way as any other failure.
        if (!profile)
            throw StateError(FailureKind::DatabaseProfileUnavailable,
                             QStringLiteral("Database profile is unavailable."));
        const QString deviceId = co_await guard(_d.deviceId.getID());
        const std::optional<AiProviderConfig> ai = co_await guard(activeAiConfig(_d.ai));
        const DatabaseWorkspaceOpenRequest request{*profile, ai, deviceId, _d.locale.state().name()};
        co_await _d.windows.open(request, databaseWorkspaceCallbacks(profiles, _d.api, *profile));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || guard.cancelled())
        co_return;
    try {
        // Thrown again to get at the exception's type and text. Something not derived from
        // std::exception is not caught here and leaves the coroutine.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        reportFailure(error, kDatabaseArea, QStringLiteral("databasePanel.open"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}

QCoro::Task<> DatabasePanel::editProfileTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The dialog is a child of the panel and may be destroyed with it during the wait. QPointer
    // then turns null, which prevents a second delete.
    QPointer<DatabaseProfileDialog> dialog = new DatabaseProfileDialog(_d, profile, this);
    co_await dialogOutcome(dialog);
    if (dialog)
        dialog->deleteLater();
}

// Removes the profile only after a yes. The list is not touched here: it redraws when the profiles
// notifier signals a change.
QCoro::Task<> DatabasePanel::deleteProfileTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteDatabaseConfirm(profile.name)));
    if (!confirmed)
        co_return;
    try {
        co_await _d.databases.databaseProfiles().remove(profile.id);
    } catch (const std::exception &error) {
        // This check has to come before the toast, which uses the panel. The other write tasks
        // below follow the same order.
        if (guard.cancelled())
            co_return;
        reportFailure(error, kDatabaseArea, QStringLiteral("databasePanel.delete"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}

// Lets the user pick a group, or create one from within the dialog, and saves the profile with the
// chosen id. The candidates are a snapshot taken before the dialog opens.
QCoro::Task<> DatabasePanel::groupSelectTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    QList<GroupFields> candidates;
    for (const DatabaseGroup &group : _d.databases.databaseGroups().state())
        candidates.append({group.id, group.name, group.color});
    // The callback gets a copy of the dependencies instead of the panel. A coroutine lambda reads
    // its captures from the lambda object, so that object must stay alive until the returned task
    // ends.
    const DatabaseWorkspaceDependencies d = _d;
    GroupSelectDialog::AddGroup addGroup = [d](QWidget *parent) -> QCoro::Task<std::optional<GroupFields>> {
        const std::optional<DatabaseGroup> group =
            co_await GroupDialog::ask(parent, d.databases.databaseGroups(), d.settings, std::optional<DatabaseGroup>(), kDatabaseArea);
        co_return group ? std::optional<GroupFields>({group->id, group->name, group->color}) : std::nullopt;
    };
    QPointer<GroupSelectDialog> dialog = new GroupSelectDialog(candidates, profile.groupId, std::move(addGroup), kDatabaseArea, this);
    const int result = co_await guard(dialogOutcome(dialog));
    // Null when the dialog was destroyed during the wait; there is then no choice to read and
    // nothing to delete.
    if (!dialog)
        co_return;
    const std::optional<qint64> chosen = dialog->chosenGroupId();
    dialog->deleteLater();
    // Accepting without a chosen group changes nothing, just like cancelling.
    if (result != QDialog::Accepted || !chosen)
        co_return;
    // The parameter is the task's own copy, so the profile on screen keeps its group if the save
    // fails.
    profile.groupId = chosen;
    try {
        co_await _d.databases.databaseProfiles().upsert(profile);
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        reportFailure(error, kDatabaseArea, QStringLiteral("databasePanel.groupSelect"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}

QCoro::Task<> DatabasePanel::removeFromGroupTask(DatabaseProfile profile)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed =
        co_await guard(askConfirm(this, l10n().removeFromGroupConfirm(profile.name), l10n().remove(), false));
    if (!confirmed)
        co_return;
    // Id, name and colour describe one group and are cleared together; otherwise the saved profile
    // would still carry the name or colour of a group it has left.
    profile.groupId.reset();
    profile.groupName.reset();
    profile.groupColor.reset();
    try {
        co_await _d.databases.databaseProfiles().upsert(profile);
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        reportFailure(error, kDatabaseArea, QStringLiteral("databasePanel.removeFromGroup"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}

// Passing an existing group makes the dialog edit it, whereas groupSelectTask() passes an empty
// optional to create one. The answer isn't needed here, and exceptions pass on to the task scope.
QCoro::Task<> DatabasePanel::editGroupTask(DatabaseGroup group)
{
    co_await GroupDialog::ask(this, _d.databases.databaseGroups(), _d.settings, std::optional<DatabaseGroup>(group), kDatabaseArea);
}

QCoro::Task<> DatabasePanel::deleteGroupTask(DatabaseGroup group)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteGroupConfirm(group.name)));
    if (!confirmed)
        co_return;
    try {
        // The group must be gone before the profiles are loaded again, or they would come back as
        // they were. One handler covers both steps, so a failed reload is shown as well, and a
        // failed removal skips the reload.
        co_await guard(_d.databases.databaseGroups().remove(group.id));
        // The cloud decides what becomes of the group's profiles.
        co_await _d.databases.databaseProfiles().load();
    } catch (const std::exception &error) {
        if (guard.cancelled())
            co_return;
        reportFailure(error, kDatabaseArea, QStringLiteral("databasePanel.deleteGroup"));
        AppToast::error(this, _d.settings.state(), failureText(error));
    }
}
