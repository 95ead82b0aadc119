#include "features/hosts/known_hosts_panel.h"

#include "config/theme.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/host_dialog.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/flow_layout.h"
#include "ui/panel_items.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

KnownHostsPanel::KnownHostsPanel(HostsDependencies dependencies, QWidget *parent)
    : RebuildingPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("knownHostsPanel"));
    connect(&_d.lists.knownHostsRefresh(), &Notifier::changed, this, &KnownHostsPanel::reload);
    connect(&_d.viewLayout, &Notifier::changed, this, &KnownHostsPanel::rebuild);
    reload();
}

void KnownHostsPanel::reload()
{
    try {
        _entries = _d.knownHosts.getAll();
        _error.reset();
    } catch (const KnownHostsCorruptError &failure) {
        _entries.clear();
        _error = failureText(failure);
    }
    rebuild();
}

QWidget *KnownHostsPanel::build()
{
    if (_error)
        return buildError();
    if (_entries.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("knownHostsEmpty"));
        auto *column = new QVBoxLayout(empty);
        column->addStretch(1);
        column->addWidget(makeIconLabel(LineIcon::ShieldCheck, palette().color(QPalette::PlaceholderText), 40), 0,
                          Qt::AlignHCenter);
        QLabel *title = makeEmptyText(QStringLiteral("No known hosts"));
        QFont bold = title->font();
        bold.setPixelSize(16);
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        column->addWidget(title);
        column->addWidget(makeEmptyText(QStringLiteral("Host fingerprints will appear here after your first SSH connection.")));
        column->addStretch(2);
        return empty;
    }
    QList<QWidget *> items;
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    for (const KnownHost &entry : _entries)
        items.append(grid ? buildCard(entry) : buildRow(entry, narrowRows()));
    return makeRecordsBody(items, grid);
}

QWidget *KnownHostsPanel::buildError()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("knownHostsError"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(makeIconLabel(LineIcon::Warning, QColor(QStringLiteral("#EF4444")), 40), 0, Qt::AlignHCenter);
    QLabel *message = makeEmptyText(*_error);
    message->setObjectName(QStringLiteral("knownHostsErrorText"));
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, QColor(QStringLiteral("#EF4444")));
    message->setPalette(red);
    message->setForegroundRole(QPalette::WindowText);
    column->addWidget(message);
    auto *reset = new QPushButton(l10n().reset());
    reset->setObjectName(QStringLiteral("resetKnownHosts"));
    connect(reset, &QPushButton::clicked, this, &KnownHostsPanel::resetStore);
    column->addWidget(reset, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return box;
}

QWidget *KnownHostsPanel::buildRow(const KnownHost &entry, bool narrow)
{
    auto *row = new RecordItem(false);
    row->setProperty("knownHost", entry.key());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(10);
    layout->addWidget(makeIconLabel(LineIcon::ShieldCheck, brand::kAccent, 16));
    QLabel *where = makeElidedLabel(entry.key(), narrow ? -1 : 280, 13, true);
    where->setObjectName(QStringLiteral("knownHostKey"));
    QLabel *type = makeElidedLabel(entry.algorithm, -1, 12);
    type->setObjectName(QStringLiteral("knownHostType"));
    type->setForegroundRole(QPalette::PlaceholderText);
    if (narrow) {
        auto *lines = new QVBoxLayout;
        lines->addWidget(where);
        lines->addWidget(type);
        layout->addLayout(lines, 1);
    } else {
        row->setFixedHeight(32);
        layout->addWidget(where);
        layout->addWidget(type, 1);
    }
    layout->addWidget(row->moreButton());
    connect(row, &RecordItem::menuRequested, this, [this, entry](QPoint position) {
        _tasks.start(showContextMenu(this, position, menuItems(entry)), QStringLiteral("knownHosts"),
                     QStringLiteral("knownHosts.contextMenu"));
    });
    return row;
}

QWidget *KnownHostsPanel::buildCard(const KnownHost &entry)
{
    auto *card = new RecordItem(true);
    card->setProperty("knownHost", entry.key());
    card->setFixedWidth(cardWidth(180));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 6, 14);
    layout->setSpacing(6);
    layout->addLayout(card->cardTopRow());
    layout->addWidget(makeIconLabel(LineIcon::ShieldCheck, brand::kAccent, 30), 0, Qt::AlignHCenter);
    QLabel *where = makeElidedLabel(entry.key(), card->width() - 20, 13, true);
    where->setObjectName(QStringLiteral("knownHostKey"));
    layout->addWidget(where, 0, Qt::AlignHCenter);
    QLabel *type = makeElidedLabel(entry.algorithm, card->width() - 20, 12);
    type->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(type, 0, Qt::AlignHCenter);
    connect(card, &RecordItem::menuRequested, this, [this, entry](QPoint position) {
        _tasks.start(showContextMenu(this, position, menuItems(entry)), QStringLiteral("knownHosts"),
                     QStringLiteral("knownHosts.contextMenu"));
    });
    return card;
}

QList<ContextMenuItem> KnownHostsPanel::menuItems(const KnownHost &entry)
{
    return {{l10n().createHost(), [this, entry] { createHost(entry); }},
            ContextMenuItem::divider(),
            {l10n().delete_(), [this, entry] { removeEntry(entry); }, true}};
}

void KnownHostsPanel::createHost(const KnownHost &entry)
{
    auto *dialog = new HostDialog(_d, std::nullopt, entry.hostname, entry.port, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void KnownHostsPanel::removeEntry(const KnownHost &entry)
{
    _tasks.start(removeTask(entry), QStringLiteral("knownHosts"), QStringLiteral("knownHosts.remove"));
}

QCoro::Task<> KnownHostsPanel::removeTask(KnownHost entry)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().removeKnownHostConfirm(entry.key()));
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        _d.knownHosts.remove(entry.hostname, entry.port);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("knownHosts"), QStringLiteral("knownHosts.remove"));
        AppToast::error(this, _d.settings.state(), failureText(failure));
        co_return;
    }
    reload();
}

void KnownHostsPanel::resetStore()
{
    _tasks.start(resetTask(), QStringLiteral("knownHosts"), QStringLiteral("knownHosts.reset"));
}

QCoro::Task<> KnownHostsPanel::resetTask()
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(
        this, l10n().resetKnownHostsConfirm(), l10n().reset());
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        _d.knownHosts.reset();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("knownHosts"), QStringLiteral("knownHosts.reset"));
        AppToast::error(this, _d.settings.state(), failureText(failure));
        co_return;
    }
    reload();
}
