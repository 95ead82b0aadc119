/*
 * Shows the account's SSH keys as records and runs their edit and delete actions. The panel holds
 * no list of its own: refresh() rebuilds the entries from the shared key list when the keys, the
 * view layout or the locale change. A menu request carries only an entry's key string, which is
 * matched back to a record before the menu starts an edit or delete task.
 */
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
#include "ui/panel_items.h"

#include <QDateTime>
#include <QRegularExpression>

KeysPanel::KeysPanel(HostsDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("keysPanel"));
    connect(&_d.lists.keys(), &Notifier::changed, this, &KeysPanel::refresh);
    connect(&_d.viewLayout, &Notifier::changed, this, &KeysPanel::refresh);
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        // The string must be built exactly as in refresh(), "key:42" for id 42. A key that has
        // left the list matches nothing and gets no menu.
        for (const SshKey &held : _d.lists.keys().state())
            if (QStringLiteral("key:%1").arg(held.id) == key)
                showContextMenu(position, held);
    });
    followLocale(this, [this] { refresh(); });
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
    // The parsed time only proves that the date exists: "2025-13-40" passes the pattern but fails
    // here and gives an empty text.
    QDateTime parsed = QDateTime::fromString(createdAt->trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(createdAt->trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return {};
    // toInt() drops leading zeros, and the digits come from the text: "2025-03-07T23:30:00-05:00"
    // gives 3/7/2025, though it is already 8 March in UTC.
    return QStringLiteral("%1/%2/%3").arg(match.captured(2).toInt()).arg(match.captured(3).toInt()).arg(match.captured(1));
}

void KeysPanel::refresh()
{
    const QList<SshKey> &keys = _d.lists.keys().state();
    if (keys.isEmpty()) {
        showInstead(makeEmptyText(l10n().sshKeysEmptyText()));
        return;
    }
    // A layout value other than "grid" shows rows.
    view()->setGrid(_d.viewLayout.state() == QLatin1String("grid"), {180, 136});
    QList<RecordEntry> entries;
    for (const SshKey &key : keys) {
        RecordEntry entry;
        entry.key = QStringLiteral("key:%1").arg(key.id);
        entry.icon = LineIcon::Key;
        entry.iconColor = brand::kAccent;
        entry.title = key.name;
        entry.subtitle = formatDate(key.createdAt);
        if (key.isTeamKey)
            entry.tags.append(projectTag(key.projectName));
        entry.hasMenu = !key.isTeamKey;
        entries.append(std::move(entry));
    }
    showRecords(std::move(entries));
}

void KeysPanel::showContextMenu(QPoint globalPosition, const SshKey &key)
{
    // refresh() already gives shared keys no menu, but this method is public and can be called
    // directly.
    if (key.isTeamKey)
        return;
    // The actions hold copies of the key, as they run after this call has returned and its
    // reference may be gone.
    QList<ContextMenuItem> items{{l10n().edit(), [this, key] { editKey(key); }},
                                 {l10n().delete_(), [this, key] { deleteKey(key); }, true}};
    // The leading :: picks the free function; without it the name would find this method.
    _tasks.start(::showContextMenu(this, globalPosition, items), QStringLiteral("keys"), QStringLiteral("keys.contextMenu"));
}

void KeysPanel::editKey(const SshKey &key)
{
    _tasks.start(editTask(key), QStringLiteral("keys"), QStringLiteral("keys.edit"));
}

// The key is taken by value because the coroutine outlives its caller's reference. A failed read
// leaves before a dialog is made.
QCoro::Task<> KeysPanel::editTask(SshKey key)
{
    const TaskScope::Guard guard = _tasks.guard();
    // The list holds the sealed record; the dialog gets the one opened for it.
    const SshKey opened = co_await guard(_d.lists.keys().getById(key.id));
    auto *dialog = new KeyDialog(_d, opened, this);
    // open() returns at once, so the dialog has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void KeysPanel::deleteKey(const SshKey &key)
{
    _tasks.start(deleteTask(key), QStringLiteral("keys"), QStringLiteral("keys.delete"));
}

// Nothing is removed until the user confirms. A failed removal is reported and shown, and this
// code leaves the displayed entries alone.
QCoro::Task<> KeysPanel::deleteTask(SshKey key)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().deleteKeyConfirm(key.name)));
    if (!confirmed)
        co_return;
    try {
        co_await guard(_d.lists.keys().remove(key.id));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("keys"), QStringLiteral("keys.delete"), {{QStringLiteral("key_id"), key.id}});
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}
