#include "features/forwarding/port_forwarding_panel.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/forwarding/port_forward_dialog.h"
#include "features/forwarding/port_forwarding_service.h"
#include "host_keys/host_key_dialog.h"
#include "inventory/account_lists.h"
#include "inventory/port_forward_rule.h"
#include "inventory/port_forwarding_notifier.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_outcome.h"
#include "ui/text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace prule = port_forward_rule;

namespace {

const QColor kRuleColor(QStringLiteral("#6366F1"));
const QColor kRunning(QStringLiteral("#51CF66"));
const QColor kIdle(QStringLiteral("#6B7280"));
const QColor kStart(QStringLiteral("#22C55E"));
const QColor kStop(QStringLiteral("#EF4444"));

qint64 idOf(const QJsonObject &row)
{
    return static_cast<qint64>(row.value(QStringLiteral("id")).toDouble());
}

bool isActive(const QJsonObject &row)
{
    return row.value(QStringLiteral("active")).toBool();
}

QString hostLine(const QJsonObject &row)
{
    const QString label = row.value(QStringLiteral("host_label")).toString();
    return label.isEmpty() ? row.value(QStringLiteral("host_hostname")).toString() : label;
}

QLabel *statusDot(const QJsonObject &row)
{
    auto *dot = new QLabel;
    dot->setObjectName(QStringLiteral("statusDot"));
    dot->setFixedSize(8, 8);
    const bool on = prule::isOpenable(row) && isActive(row);
    dot->setProperty("running", on);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg((on ? kRunning : kIdle).name()));
    return dot;
}

QLabel *typeBadge(const QJsonObject &row)
{
    const prule::Badge badge = prule::typeBadge(prule::kindOf(row));
    QLabel *tag = makeTag(badge.text, badge.color);
    tag->setObjectName(QStringLiteral("typeBadge"));
    return tag;
}

QLabel *ruleTextLabel(const QJsonObject &row, int maxWidth = -1)
{
    QLabel *text = makeElidedLabel(prule::ruleText(row), maxWidth, 12);
    text->setObjectName(QStringLiteral("ruleText"));
    QFont mono = text->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    return text;
}

} // namespace

PortForwardingPanel::PortForwardingPanel(const ForwardingDependencies &d, QWidget *parent) : RebuildingPanel(parent), _d(d)
{
    setObjectName(QStringLiteral("portForwardingPanel"));
    for (Notifier *watched : std::initializer_list<Notifier *>{&_d.lists.portForwarding(), &_d.runner, &_d.viewLayout})
        connect(watched, &Notifier::changed, this, &PortForwardingPanel::rebuild);
    connect(&_d.runner, &LocalPortForwardingService::connectionLost, this,
            [this](qint64, const QString &message) { AppToast::error(this, _d.settings.state(), message); });
    rebuild();
}

void PortForwardingPanel::showEvent(QShowEvent *event)
{
    RebuildingPanel::showEvent(event);
    if (_loaded)
        return;
    _loaded = true;
    _tasks.start(_d.lists.portForwarding().fetch(), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.fetch"));
}

QList<QJsonObject> PortForwardingPanel::displayRows() const
{
    QList<QJsonObject> rows;
    for (QJsonObject row : _d.lists.portForwarding().state()) {
        row.insert(QStringLiteral("active"), _d.runner.state().contains(idOf(row)));
        rows.append(row);
    }
    return rows;
}

QWidget *PortForwardingPanel::build()
{
    const QList<QJsonObject> rows = displayRows();
    if (rows.isEmpty()) {
        auto *empty = new QWidget;
        auto *layout = new QVBoxLayout(empty);
        layout->addStretch(1);
        QLabel *text = makeEmptyText(QStringLiteral("No port forwarding rules yet."));
        layout->addWidget(text);
        QPushButton *add = makeTextButton(l10n().addRule());
        add->setObjectName(QStringLiteral("addRuleButton"));
        add->setIcon(lineIcon(LineIcon::Plus, kRuleColor, 16));
        connect(add, &QPushButton::clicked, this, &PortForwardingPanel::addRule);
        layout->addWidget(add, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        return empty;
    }
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    QList<QWidget *> items;
    for (const QJsonObject &row : rows)
        items.append(grid ? buildCard(row) : buildRow(row, narrowRows()));
    return makeRecordsBody(items, grid);
}

QWidget *PortForwardingPanel::buildCard(const QJsonObject &row)
{
    auto *card = new RecordItem(true);
    card->setProperty("ruleId", idOf(row));
    const bool narrow = windowWidth() < 500;
    card->setFixedWidth(cardWidth(200));
    if (narrow)
        card->setFixedHeight(150);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 6, 12);
    layout->setSpacing(6);
    layout->addLayout(card->cardTopRow(statusDot(row)));
    auto *summary = new QVBoxLayout;
    summary->setSpacing(4);
    QLabel *label = makeElidedLabel(row.value(QStringLiteral("label")).toString(), 170, 14, true);
    label->setObjectName(QStringLiteral("ruleLabel"));
    label->setAlignment(Qt::AlignHCenter);
    summary->addWidget(label, 0, Qt::AlignHCenter);
    summary->addWidget(typeBadge(row), 0, Qt::AlignHCenter);
    QLabel *host = makeElidedLabel(hostLine(row), 170, 12);
    host->setForegroundRole(QPalette::PlaceholderText);
    summary->addWidget(host, 0, Qt::AlignHCenter);
    summary->addWidget(ruleTextLabel(row, 180), 0, Qt::AlignHCenter);
    if (narrow) {
        auto *body = new QHBoxLayout;
        body->addWidget(makeIconLabel(LineIcon::Forward, kRuleColor, 40));
        body->addLayout(summary, 1);
        layout->addLayout(body);
    } else {
        layout->addWidget(makeIconLabel(LineIcon::Forward, kRuleColor, 28), 0, Qt::AlignHCenter);
        layout->addLayout(summary);
    }
    wire(card, row);
    return card;
}

QWidget *PortForwardingPanel::buildRow(const QJsonObject &row, bool narrow)
{
    auto *item = new RecordItem(false);
    item->setProperty("ruleId", idOf(row));
    auto *layout = new QHBoxLayout(item);
    layout->setContentsMargins(8, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(10);
    layout->addWidget(statusDot(row));
    layout->addWidget(makeIconLabel(LineIcon::Forward, kRuleColor, 16));
    QLabel *label = makeElidedLabel(row.value(QStringLiteral("label")).toString(), narrow ? -1 : 220, 13, true);
    label->setObjectName(QStringLiteral("ruleLabel"));
    if (narrow) {
        auto *lines = new QVBoxLayout;
        auto *first = new QHBoxLayout;
        first->addWidget(label);
        first->addWidget(typeBadge(row));
        first->addStretch(1);
        lines->addLayout(first);
        auto *second = new QHBoxLayout;
        QLabel *host = makeElidedLabel(hostLine(row) + QStringLiteral(" \u2014 "), -1, 12);
        host->setForegroundRole(QPalette::PlaceholderText);
        second->addWidget(host);
        second->addWidget(ruleTextLabel(row), 1);
        lines->addLayout(second);
        layout->addLayout(lines, 1);
    } else {
        item->setFixedHeight(32);
        layout->addWidget(label);
        layout->addWidget(typeBadge(row));
        QLabel *host = makeElidedLabel(hostLine(row), 180, 12);
        host->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(host);
        layout->addWidget(ruleTextLabel(row), 1);
    }
    layout->addWidget(toggleButton(row));
    layout->addWidget(item->moreButton());
    wire(item, row);
    return item;
}

QToolButton *PortForwardingPanel::toggleButton(const QJsonObject &row)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("toggleButton"));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(28, 28);
    const bool openable = prule::isOpenable(row);
    const bool active = isActive(row);
    button->setEnabled(openable);
    const QColor color = !openable ? kIdle : active ? kStop : kStart;
    button->setIcon(lineIcon(active ? LineIcon::Stop : LineIcon::Play, color, 16));
    button->setToolTip(active ? l10n().stop() : l10n().start());
    connect(button, &QToolButton::clicked, this, [this, row] { toggleRule(row); });
    return button;
}

void PortForwardingPanel::wire(RecordItem *item, const QJsonObject &row)
{
    connect(item, &RecordItem::activated, this, [this, row] {
        if (prule::isOpenable(row))
            toggleRule(row);
    });
    connect(item, &RecordItem::menuRequested, this, [this, row](QPoint position) { showContextMenu(position, row); });
}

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
    _tasks.start(::showContextMenu(this, globalPosition, menuItems(row)), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.contextMenu"));
}

void PortForwardingPanel::toggleRule(const QJsonObject &row)
{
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
    const TaskScope::Guard guard = _tasks.guard();
    try {
        co_await _d.runner.toggle(row, hostKeyDialogPrompter(this));
    } catch (const std::exception &failure) {
        reportFailure(failure, LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.toggleRule"), {{QStringLiteral("rule_id"), idOf(row)}});
        if (!guard.cancelled())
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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await dialogOutcome(dialog);
    if (guard.cancelled())
        co_return;
    co_await _d.lists.portForwarding().fetch();
}

QCoro::Task<> PortForwardingPanel::editTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const qint64 id = idOf(row);
    const bool wasRunning = _d.runner.isRunning(id);
    // Deleted here, not on close: its result is read after the dialog has finished.
    const QPointer<PortForwardDialog> dialog(new PortForwardDialog(_d, row, wasRunning, this));
    const int outcome = co_await dialogOutcome(dialog);
    const std::optional<QJsonObject> result = dialog ? dialog->result() : std::nullopt;
    if (dialog)
        dialog->deleteLater();
    if (guard.cancelled() || outcome != QDialog::Accepted || !result)
        co_return;
    const bool restart = result->value(QStringLiteral("restart")).toBool();
    co_await _d.lists.portForwarding().fetch();
    if (guard.cancelled() || !restart || !wasRunning)
        co_return;
    co_await _d.runner.stop(id);
    for (const QJsonObject &fresh : _d.lists.portForwarding().state()) {
        if (idOf(fresh) != id || !prule::isOpenable(fresh))
            continue;
        co_await _d.runner.start(fresh, hostKeyDialogPrompter(this));
        break;
    }
}

QCoro::Task<> PortForwardingPanel::duplicateTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().duplicatePortForward(row.value(QStringLiteral("label")).toString()));
    if (guard.cancelled() || !confirmed)
        co_return;
    co_await _d.lists.portForwarding().create(prule::duplicateBody(row));
}

QCoro::Task<> PortForwardingPanel::deleteTask(QJsonObject row)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().deletePortForward(row.value(QStringLiteral("label")).toString()));
    if (guard.cancelled() || !confirmed)
        co_return;
    const qint64 id = idOf(row);
    co_await _d.runner.stop(id);
    detach(_d.lists.portForwarding().remove(id), LocalPortForwardingService::kReportArea, QStringLiteral("portForwarding.delete"));
}
