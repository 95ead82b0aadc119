/*
 * Shows the forwarding rules and turns clicks into tasks on the rule store and the runner.
 * displayRows() joins the store's rows with the runner's set of running ids, and refresh()
 * rebuilds the view from that whenever the store, the runner, the layout choice or the locale
 * changes. The view hands back keys, which rowOf() resolves against the current rows before
 * anything acts on them. Editing, duplicating and deleting run as coroutines in the panel's task
 * scope, so they have to expect the panel to go away while they wait.
 */
#include "features/forwarding/port_forwarding_panel.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/forwarding/port_forward_dialog.h"
#include "features/forwarding/port_forwarding_service.h"
#include "host_keys/host_key_dialog.h"
#include "host_keys/login_prompt_dialog.h"
#include "features/forwarding/forwarding_lists.h"
#include "inventory/account_lists.h"
#include "features/forwarding/port_forward_rule.h"
#include "features/forwarding/port_forwarding_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/panel_items.h"
#include "ui/text_button.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace prule = port_forward_rule;

namespace {

const QColor kRuleColor(QStringLiteral("#6366F1"));
const QColor kRunning(QStringLiteral("#51CF66"));
const QColor kIdle(QStringLiteral("#6B7280"));
const QColor kStart(QStringLiteral("#22C55E"));
const QColor kStop(QStringLiteral("#EF4444"));

// JSON numbers are doubles, which hold whole ids exactly up to 2^53. A row without a numeric id
// gives 0.
qint64 idOf(const QJsonObject &row)
{
    return static_cast<qint64>(row.value(QStringLiteral("id")).toDouble());
}

bool isActive(const QJsonObject &row)
{
    return row.value(QStringLiteral("active")).toBool();
}

// Falls back to the host name when the host has no label; empty when the row has neither.
QString hostLine(const QJsonObject &row)
{
    const QString label = row.value(QStringLiteral("host_label")).toString();
    return label.isEmpty() ? row.value(QStringLiteral("host_hostname")).toString() : label;
}

} // namespace

PortForwardingPanel::PortForwardingPanel(const ForwardingDependencies &d, QWidget *parent) : RecordPanel(parent), _d(d)
{
    setObjectName(QStringLiteral("portForwardingPanel"));
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.own.portForwarding(), &_d.runner, &_d.viewLayout})
        connect(watched, &Notifier::changed, this, &PortForwardingPanel::refresh);
    connect(view(), &RecordListView::recordActivated, this, [this](const QString &key) {
        // Activating a row that did not open does nothing, while the action and the menu go on to
        // toggleRule(), which tells the user why it cannot start.
        if (const std::optional<QJsonObject> row = rowOf(key); row && prule::isOpenable(*row))
            toggleRule(*row);
    });
    connect(view(), &RecordListView::actionTriggered, this, [this](const QString &key) {
        if (const std::optional<QJsonObject> row = rowOf(key))
            toggleRule(*row);
    });
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        if (const std::optional<QJsonObject> row = rowOf(key))
            showContextMenu(position, *row);
    });
    // Covers a running forward whose connection drops by itself; failures of a start arrive in
    // toggleTask() instead.
    connect(&_d.runner, &LocalPortForwardingService::connectionLost, this,
            [this](qint64, const QString &message) { AppToast::error(this, _d.settings.state(), message); });
    followLocale(this, [this] { refresh(); });
}

void PortForwardingPanel::showEvent(QShowEvent *event)
{
    RecordPanel::showEvent(event);
    if (_loaded)
        return;
    // Set before the load begins, so hiding and showing the panel meanwhile does not start a
    // second one. It stays set if the load fails.
    _loaded = true;
    _tasks.start(_d.own.portForwarding().fetch(), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.fetch"));
}

QList<QJsonObject> PortForwardingPanel::displayRows() const
{
    QList<QJsonObject> rows;
    // Iterates over copies on purpose: "active" is added for display and must not get into the
    // store's rows.
    for (QJsonObject row : _d.own.portForwarding().state()) {
        row.insert(QStringLiteral("active"), _d.runner.state().contains(idOf(row)));
        rows.append(row);
    }
    return rows;
}

QString PortForwardingPanel::ruleKey(qint64 ruleId)
{
    return QStringLiteral("rule:%1").arg(ruleId);
}

// Builds the rows anew, so the caller gets the present state of the rule. A rule deleted since the
// view was drawn gives nullopt, and the click is dropped.
std::optional<QJsonObject> PortForwardingPanel::rowOf(const QString &key) const
{
    for (const QJsonObject &row : displayRows())
        if (ruleKey(idOf(row)) == key)
            return row;
    return std::nullopt;
}

void PortForwardingPanel::refresh()
{
    const QList<QJsonObject> rows = displayRows();
    if (rows.isEmpty()) {
        // The empty page replaces the records, so nothing below may run for an empty list.
        showInstead(buildEmpty());
        return;
    }
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    view()->setGrid(grid, {200, 204});
    QList<RecordEntry> entries;
    for (const QJsonObject &row : rows)
        entries.append(ruleEntry(row, grid));
    showRecords(std::move(entries));
}

QWidget *PortForwardingPanel::buildEmpty()
{
    auto *empty = new QWidget;
    auto *layout = new QVBoxLayout(empty);
    layout->addStretch(1);
    layout->addWidget(makeEmptyText(l10n().portForwardsEmptyText()));
    QPushButton *add = makeTextButton(l10n().addRule());
    add->setObjectName(QStringLiteral("addRuleButton"));
    add->setIcon(lineIcon(LineIcon::Plus, kRuleColor, 16));
    connect(add, &QPushButton::clicked, this, &PortForwardingPanel::addRule);
    layout->addWidget(add, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

// Cards and rows carry the same facts in different places: a card puts the kind in front and the
// host below the target, while a row joins host and target in one line and adds a start or stop
// button.
RecordEntry PortForwardingPanel::ruleEntry(const QJsonObject &row, bool grid) const
{
    const bool openable = prule::isOpenable(row);
    const bool active = isActive(row);
    const prule::Badge badge = prule::typeBadge(prule::kindOf(row));
    RecordEntry entry;
    entry.key = ruleKey(idOf(row));
    entry.icon = LineIcon::Forward;
    entry.iconColor = kRuleColor;
    entry.title = row.value(QStringLiteral("label")).toString();
    // Green needs both conditions, so a running rule whose row no longer opens, for instance after
    // a reload with the vault locked, is shown grey.
    entry.dot = openable && active ? kRunning : kIdle;
    entry.monoSubtitle = true;
    if (grid) {
        // The whole target, on two lines when it needs them.
        entry.leadTag = RecordTag{badge.text, badge.color};
        entry.subtitle = prule::ruleText(row);
        entry.details.append(hostLine(row));
    } else {
        entry.tags.append({badge.text, badge.color});
        entry.subtitle = hostLine(row) + QStringLiteral(" \u2014 ") + prule::ruleText(row);
        // The colour tests openable first: a row that did not open gets the idle colour whether it
        // runs or not. The last value passes the same condition on to the action.
        entry.action = RecordAction{active ? LineIcon::Stop : LineIcon::Play, !openable ? kIdle : active ? kStop : kStart,
                                    active ? l10n().stop() : l10n().start(), openable};
    }
    return entry;
}

// The entries hold their own copy of the row, because the menu can stay open across a refresh. The
// first label shows the state when the menu was built; the runner decides again on the click, so
// the action may differ from the label if the rule changed meanwhile.
QList<ContextMenuItem> PortForwardingPanel::menuItems(const QJsonObject &row)
{
    const AppLocalizations &t = l10n();
    return {
        {isActive(row) ? t.stop() : t.start(), [this, row] { toggleRule(row); }},
        ContextMenuItem::divider(),
        {t.edit(), [this, row] { _tasks.start(editTask(row), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.editRule")); }},
        {t.duplicate(), [this, row] { _tasks.start(duplicateTask(row), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.duplicateRule")); }},
        ContextMenuItem::divider(),
        {t.delete_(), [this, row] { _tasks.start(deleteTask(row), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.deleteRule")); }, true},
    };
}

void PortForwardingPanel::showContextMenu(QPoint globalPosition, const QJsonObject &row)
{
    // The leading "::" is needed: inside the class the plain name finds this member, which hides
    // the free function.
    _tasks.start(::showContextMenu(this, globalPosition, menuItems(row)), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.contextMenu"));
}

void PortForwardingPanel::toggleRule(const QJsonObject &row)
{
    // These refusals come before the runner is asked, so the user gets advice fitting the cause:
    // unlock the vault, or recreate the rule. They apply to stopping from here as well, since the
    // row is judged before its state.
    const QString decryptError = row.value(QStringLiteral("decrypt_error")).toString();
    if (decryptError == QLatin1String("vault_locked")) {
        AppToast::error(this, _d.settings.state(), l10n().forwardUnlockVaultToStart());
        return;
    }
    if (row.contains(QStringLiteral("decrypt_error"))) {
        AppToast::error(this, _d.settings.state(), l10n().forwardKeyNotValid());
        return;
    }
    _tasks.start(toggleTask(row), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.toggleRule"));
}

QCoro::Task<> PortForwardingPanel::toggleTask(QJsonObject row)
{
    // Wraps the wait so that it ends with the panel's task scope; the toast below needs a living
    // panel.
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await guard(_d.runner.toggle(row, hostKeyDialogPrompter(this), loginDialogPrompter(this)));
    } catch (const std::exception &failure) {
        reportFailure(failure, LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.toggleRule"), {{QStringLiteral("rule_id"), idOf(row)}});
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}

void PortForwardingPanel::addRule()
{
    _tasks.start(addTask(), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.addRule"));
}

QCoro::Task<> PortForwardingPanel::addTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    auto *dialog = new PortForwardDialog(_d, std::nullopt, false, this);
    // May delete itself on closing because its result is not read: the rules load again whether
    // the user saved or cancelled.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await guard(dialogOutcome(dialog));
    co_await _d.own.portForwarding().fetch();
}

QCoro::Task<> PortForwardingPanel::editTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const qint64 id = idOf(row);
    // Read before the dialog opens, as the rule can stop while the user edits. The same value
    // decides whether the dialog offers a restart.
    const bool wasRunning = _d.runner.isRunning(id);
    // Deleted here, not on close: its result is read after the dialog has finished.
    const QPointer<PortForwardDialog> dialog(new PortForwardDialog(_d, row, wasRunning, this));
    // The panel may be destroyed during this wait and take its child dialog along, hence the
    // QPointer tests below. The wait itself is not guarded, so cancelled() has to be tested before
    // members are used again.
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<QJsonObject> result = dialog ? dialog->result() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (guard.cancelled() || outcome != QDialog::Accepted || !result)
        co_return;
    const bool restart = result->value(QStringLiteral("restart")).toBool();
    // The load must come before a restart: the dialog's result holds the sealed target, while
    // start() needs a row whose target has been opened.
    co_await guard(_d.own.portForwarding().fetch());
    if (!restart || !wasRunning)
        co_return;
    // The old forward has to go first, since start() returns at once for an id that is still
    // running, and the old listener may hold the same port.
    co_await _d.runner.stop(id);
    for (const QJsonObject &fresh : _d.own.portForwarding().state()) {
        // If the rule is gone after the reload or its target does not open, nothing is started and
        // it stays stopped.
        if (idOf(fresh) != id || !prule::isOpenable(fresh))
            continue;
        co_await _d.runner.start(fresh, hostKeyDialogPrompter(this));
        // Leaving right after the wait keeps the loop from stepping on through rows that may have
        // changed meanwhile.
        break;
    }
}

QCoro::Task<> PortForwardingPanel::duplicateTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().duplicatePortForward(row.value(QStringLiteral("label")).toString())));
    if (!confirmed)
        co_return;
    // Copies the sealed target as it is, so a rule can be duplicated with the vault locked.
    // create() reloads the list, which makes the copy appear.
    co_await _d.own.portForwarding().create(prule::duplicateBody(row));
}

QCoro::Task<> PortForwardingPanel::deleteTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deletePortForward(row.value(QStringLiteral("label")).toString())));
    if (!confirmed)
        co_return;
    const qint64 id = idOf(row);
    // Stops the forward before the row goes, so no listener is left for a rule that can no longer
    // be seen. For a rule that does not run this returns without effect.
    co_await _d.runner.stop(id);
    // Not awaited: the request and the reload after it run on their own, and failures go to the
    // given report area.
    detach(_d.own.portForwarding().remove(id), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.delete"));
}
