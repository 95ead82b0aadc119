/*
 * Loads the known-host store into memory and shows it as one of three views: the record list, an
 * empty note, or an error box with a reset button. Loading and drawing are kept apart: reload()
 * reads the store into _entries and _error and then calls refresh(), which draws from those two
 * alone. Deleting an entry and resetting the store run as coroutines in _tasks; each asks for
 * confirmation, changes the store and ends with reload() when that worked.
 */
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

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KnownHostsPanel::KnownHostsPanel(HostsDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("knownHostsPanel"));
    connect(&_d.lists.knownHostsRefresh(), &Notifier::changed, this, &KnownHostsPanel::reload);
    // A layout change leaves the data as it is, so it only redraws and does not read the store
    // again.
    connect(&_d.viewLayout, &Notifier::changed, this, &KnownHostsPanel::refresh);
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        // The row's key is looked up among the entries now loaded; a key that no longer matches
        // opens no menu.
        for (const KnownHost &entry : _entries)
            if (QStringLiteral("known:") + entry.key() == key)
                _tasks.start(showContextMenu(this, position, menuItems(entry)), QStringLiteral("knownHosts"),
                             QStringLiteral("knownHosts.contextMenu"));
    });
    reload();
}

void KnownHostsPanel::reload()
{
    try {
        // When getAll() throws, the old error is not reset and control goes to the catch below.
        // Exceptions of other types leave reload() without a redraw.
        _entries = _d.knownHosts.getAll();
        _error.reset();
    } catch (const KnownHostsCorruptError &failure) {
        // Rows from an earlier successful load must go, or entries() would still return them
        // beside the error.
        _entries.clear();
        _error = failureText(failure);
    }
    refresh();
}

void KnownHostsPanel::refresh()
{
    // The error is tested before the empty list because a corrupt store also leaves _entries
    // empty; in the other order it would look like a store with no hosts.
    if (_error) {
        showInstead(buildError());
        return;
    }
    if (_entries.isEmpty()) {
        showInstead(buildEmpty());
        return;
    }
    view()->setGrid(_d.viewLayout.state() == QLatin1String("grid"), {180, 136});
    QList<RecordEntry> entries;
    for (const KnownHost &known : _entries) {
        RecordEntry entry;
        // The menu handler in the constructor rebuilds this key to find the entry, so the prefix
        // must change in both places together.
        entry.key = QStringLiteral("known:") + known.key();
        entry.icon = LineIcon::ShieldCheck;
        entry.iconColor = brand::kAccent;
        entry.title = known.key();
        entry.subtitle = known.algorithm;
        entries.append(std::move(entry));
    }
    showRecords(std::move(entries));
}

QWidget *KnownHostsPanel::buildEmpty()
{
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("knownHostsEmpty"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch(1);
    column->addWidget(makeIconLabel(LineIcon::ShieldCheck, palette().color(QPalette::PlaceholderText), 40), 0,
                      Qt::AlignHCenter);
    QLabel *title = makeEmptyText(l10n().knownHostsEmptyText());
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(makeEmptyText(l10n().knownHostsFingerprintsHint()));
    // Twice the stretch of the top places the content above the middle: of 300 spare pixels, about
    // 100 go above it and 200 below.
    column->addStretch(2);
    return empty;
}

QWidget *KnownHostsPanel::buildError()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("knownHostsError"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(makeIconLabel(LineIcon::Warning, QColor(QStringLiteral("#EF4444")), 40), 0, Qt::AlignHCenter);
    // Needs _error to be set; refresh() calls this only after checking that.
    QLabel *message = makeEmptyText(*_error);
    message->setObjectName(QStringLiteral("knownHostsErrorText"));
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, QColor(QStringLiteral("#EF4444")));
    message->setPalette(red);
    // The label now takes its text colour from the role that was just made red, whichever role it
    // used before.
    message->setForegroundRole(QPalette::WindowText);
    column->addWidget(message);
    auto *reset = new QPushButton(l10n().reset());
    reset->setObjectName(QStringLiteral("resetKnownHosts"));
    connect(reset, &QPushButton::clicked, this, &KnownHostsPanel::resetStore);
    column->addWidget(reset, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return box;
}

QList<ContextMenuItem> KnownHostsPanel::menuItems(const KnownHost &entry)
{
    // Both actions capture a copy of the entry, so they still work if reload() replaces _entries
    // while the menu is open.
    return {{l10n().createHost(), [this, entry] { createHost(entry); }},
            ContextMenuItem::divider(),
            {l10n().delete_(), [this, entry] { removeEntry(entry); }, true}};
}

void KnownHostsPanel::createHost(const KnownHost &entry)
{
    auto *dialog = new HostDialog(_d, std::nullopt, entry.hostname, entry.port, this);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void KnownHostsPanel::removeEntry(const KnownHost &entry)
{
    _tasks.start(removeTask(entry), QStringLiteral("knownHosts"), QStringLiteral("knownHosts.remove"));
}

// The entry is taken by value because the coroutine outlives the call that starts it; a reference
// could dangle while the confirmation is open.
QCoro::Task<> KnownHostsPanel::removeTask(KnownHost entry)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, l10n().removeKnownHostConfirm(entry.key())));
    if (!confirmed)
        co_return;
    try {
        _d.knownHosts.remove(entry.hostname, entry.port);
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("knownHosts"), QStringLiteral("knownHosts.remove"));
        AppToast::error(this, _d.settings.state(), failureText(failure));
        // After a failed removal the list stays as it was, with no reload.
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
    const bool confirmed = co_await guard(askConfirm(
        this, l10n().resetKnownHostsConfirm(), l10n().reset()));
    if (!confirmed)
        co_return;
    try {
        _d.knownHosts.reset();
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("knownHosts"), QStringLiteral("knownHosts.reset"));
        AppToast::error(this, _d.settings.state(), failureText(failure));
        co_return;
    }
    // A successful read clears _error, which replaces the error box with the list or the empty
    // note.
    reload();
}
