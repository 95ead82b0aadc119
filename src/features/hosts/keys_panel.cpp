#include "features/hosts/keys_panel.h"

#include "config/theme.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/key_dialog.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/context_menu.h"
#include "ui/flow_layout.h"
#include "ui/panel_items.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

KeysPanel::KeysPanel(HostsDependencies dependencies, QWidget *parent)
    : RebuildingPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("keysPanel"));
    connect(&_d.lists.keys(), &Notifier::changed, this, &KeysPanel::rebuild);
    connect(&_d.viewLayout, &Notifier::changed, this, &KeysPanel::rebuild);
    rebuild();
}

QString KeysPanel::formatDate(const std::optional<QString> &createdAt)
{
    if (!createdAt)
        return {};
    // The date part as written: a zone designator changes nothing here.
    static const QRegularExpression date(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const QRegularExpressionMatch match = date.match(createdAt->trimmed());
    if (!match.hasMatch())
        return {};
    QDateTime parsed = QDateTime::fromString(createdAt->trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(createdAt->trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return {};
    return QStringLiteral("%1/%2/%3").arg(match.captured(2).toInt()).arg(match.captured(3).toInt()).arg(match.captured(1));
}

QWidget *KeysPanel::build()
{
    const QList<SshKey> &keys = _d.lists.keys().state();
    if (keys.isEmpty())
        return makeEmptyText(QStringLiteral("No SSH keys yet. Click \"Add Key\" to create one."));
    QList<QWidget *> items;
    const bool grid = _d.viewLayout.state() == QLatin1String("grid");
    for (const SshKey &key : keys)
        items.append(grid ? buildCard(key) : buildRow(key, narrowRows()));
    return makeRecordsBody(items, grid);
}

QWidget *KeysPanel::buildCard(const SshKey &key)
{
    auto *card = new RecordItem(true);
    card->setProperty("keyId", key.id);
    card->setFixedWidth(cardWidth(180));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 6, 6, 14);
    layout->setSpacing(6);
    layout->addLayout(card->cardTopRow(key.isTeamKey ? makeProjectBadge(key.projectName) : nullptr));
    layout->addWidget(makeIconLabel(LineIcon::Key, brand::kAccent, 32), 0, Qt::AlignHCenter);
    QLabel *name = makeElidedLabel(key.name, 160, 14, true);
    name->setObjectName(QStringLiteral("keyName"));
    layout->addWidget(name, 0, Qt::AlignHCenter);
    auto *date = new QLabel(formatDate(key.createdAt));
    date->setObjectName(QStringLiteral("keyDate"));
    date->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(date, 0, Qt::AlignHCenter);
    connect(card, &RecordItem::menuRequested, this, [this, key](QPoint position) { showContextMenu(position, key); });
    return card;
}

QWidget *KeysPanel::buildRow(const SshKey &key, bool narrow)
{
    auto *row = new RecordItem(false);
    row->setProperty("keyId", key.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, narrow ? 6 : 0, 4, narrow ? 6 : 0);
    layout->setSpacing(10);
    layout->addWidget(makeIconLabel(LineIcon::Key, brand::kAccent, 16));
    QLabel *name = makeElidedLabel(key.name, narrow ? -1 : 260, 13, true);
    name->setObjectName(QStringLiteral("keyName"));
    auto *date = new QLabel(formatDate(key.createdAt));
    date->setObjectName(QStringLiteral("keyDate"));
    date->setForegroundRole(QPalette::PlaceholderText);
    if (narrow) {
        auto *lines = new QVBoxLayout;
        auto *first = new QHBoxLayout;
        first->addWidget(name);
        if (key.isTeamKey)
            first->addWidget(makeProjectBadge(key.projectName));
        first->addStretch(1);
        lines->addLayout(first);
        lines->addWidget(date);
        layout->addLayout(lines, 1);
    } else {
        row->setFixedHeight(32);
        layout->addWidget(name);
        if (key.isTeamKey)
            layout->addWidget(makeProjectBadge(key.projectName));
        layout->addWidget(date);
        layout->addStretch(1);
    }
    layout->addWidget(row->moreButton());
    connect(row, &RecordItem::menuRequested, this, [this, key](QPoint position) { showContextMenu(position, key); });
    return row;
}

void KeysPanel::showContextMenu(QPoint globalPosition, const SshKey &key)
{
    if (key.isTeamKey)
        return;
    QList<ContextMenuItem> items{{l10n().edit(), [this, key] { editKey(key); }},
                                 {l10n().delete_(), [this, key] { deleteKey(key); }, true}};
    _tasks.start(::showContextMenu(this, globalPosition, items), QStringLiteral("keys"), QStringLiteral("keys.contextMenu"));
}

void KeysPanel::editKey(const SshKey &key)
{
    _tasks.start(editTask(key), QStringLiteral("keys"), QStringLiteral("keys.edit"));
}

QCoro::Task<> KeysPanel::editTask(SshKey key)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The list holds the sealed record; the dialog gets the one opened for it.
    const SshKey opened = co_await _d.lists.keys().getById(key.id);
    if (guard.cancelled())
        co_return;
    auto *dialog = new KeyDialog(_d, opened, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void KeysPanel::deleteKey(const SshKey &key)
{
    _tasks.start(deleteTask(key), QStringLiteral("keys"), QStringLiteral("keys.delete"));
}

QCoro::Task<> KeysPanel::deleteTask(SshKey key)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await askConfirm(this, l10n().deleteKeyConfirm(key.name));
    if (guard.cancelled() || !confirmed)
        co_return;
    try {
        co_await _d.lists.keys().remove(key.id);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("keys"), QStringLiteral("keys.delete"), {{QStringLiteral("key_id"), key.id}});
        if (!guard.cancelled())
            AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}
