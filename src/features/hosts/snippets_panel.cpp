/*
 * Shows the account's snippets grouped by operating system and rebuilds every row whenever the
 * list, the layout, the language or a group's collapsed state changes. The snippets stay in the
 * account's list; of the display state, the panel itself keeps only _collapsed. Row keys starting
 * with "os:" or "snippet:" lead a click back to its group or snippet. Editing opens a dialog,
 * while duplicating and deleting share one coroutine that asks first and then calls the list.
 */
#include "features/hosts/snippets_panel.h"

#include "core/async.h"
#include "core/error_sink.h"
#include "core/errors.h"
#include "features/hosts/snippet_dialog.h"
#include "inventory/account_lists.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"
#include "settings/settings_notifier.h"
#include "ui/app_toast.h"
#include "ui/confirm_dialog.h"
#include "ui/flow_layout.h"
#include "ui/panel_items.h"

#include <algorithm>

namespace {

// An empty command is taken to mean that the content was not opened, so the row shows the reason
// instead.
QString commandText(const Snippet &snippet)
{
    return snippet.command.isEmpty() ? SnippetsPanel::encryptedLabel(snippet) : snippet.command;
}

} // namespace

SnippetsPanel::SnippetsPanel(HostsDependencies dependencies, QWidget *parent)
    : RecordPanel(parent), _d(dependencies)
{
    setObjectName(QStringLiteral("snippetsPanel"));
    connect(&_d.lists.snippets(), &Notifier::changed, this, &SnippetsPanel::refresh);
    connect(&_d.viewLayout, &Notifier::changed, this, &SnippetsPanel::refresh);
    // Everything after the first colon is the group's name: "os:linux" gives "linux".
    connect(view(), &RecordListView::groupToggled, this,
            [this](const QString &key) { toggleGroup(key.section(QLatin1Char(':'), 1)); });
    connect(view(), &RecordListView::menuRequested, this, [this](const QString &key, QPoint position) {
        // The list is searched at the time of the click, so a snippet that has gone since the last
        // redraw opens no menu.
        for (const Snippet &snippet : _d.lists.snippets().state())
            if (QStringLiteral("snippet:%1").arg(snippet.id) == key)
                _tasks.start(showContextMenu(this, position, menuItems(snippet)), QStringLiteral("snippets"),
                             QStringLiteral("snippets.contextMenu"));
    });
    followLocale(this, [this] { refresh(); });
}

QList<SnippetsPanel::Group> SnippetsPanel::groupByOs(const QList<Snippet> &snippets)
{
    QList<Group> groups;
    // This order is the order of the groups on screen. A snippet whose normalized system is none
    // of these four appears in no group, so a new system has to be added here as well.
    for (const QString &os : {QStringLiteral("all"), QStringLiteral("macos"), QStringLiteral("linux"), QStringLiteral("windows")}) {
        Group group{os, {}};
        for (const Snippet &snippet : snippets)
            if (snippet_os::normalize(snippet.os) == os)
                group.snippets.append(snippet);
        // The stable sort keeps the list's own order for names that differ only in case, such as
        // "Deploy" and "deploy".
        std::stable_sort(group.snippets.begin(), group.snippets.end(),
                         [](const Snippet &a, const Snippet &b) { return a.name.toLower() < b.name.toLower(); });
        if (!group.snippets.isEmpty())
            groups.append(group);
    }
    return groups;
}

QString SnippetsPanel::encryptedLabel(const Snippet &snippet)
{
    // A locked vault is tested first, so it wins for shared snippets too. Of the rest, only a
    // shared snippet with a decryption error asks for sharing again; the same error on an own
    // snippet gives the general label.
    if (snippet.decryptError == QStringLiteral("vault_locked"))
        return QStringLiteral("Vault locked");
    if (!snippet.isTeamSnippet || !snippet.decryptError)
        return QStringLiteral("Encrypted snippet");
    return QStringLiteral("Re-share required");
}

QColor SnippetsPanel::osColor(const QString &os)
{
    if (os == QLatin1String("linux"))
        return QColor(QStringLiteral("#22C55E"));
    if (os == QLatin1String("windows"))
        return QColor(QStringLiteral("#3B82F6"));
    // "all", macOS and any unknown system share this colour.
    return QColor(QStringLiteral("#6366F1"));
}

void SnippetsPanel::toggleGroup(const QString &os)
{
    // remove() tells whether the name was in the set, so one call both tests and expands: the
    // first toggle of "linux" inserts it, the second removes it.
    if (!_collapsed.remove(os))
        _collapsed.insert(os);
    refresh();
}

void SnippetsPanel::refresh()
{
    const QList<Snippet> &snippets = _d.lists.snippets().state();
    if (snippets.isEmpty()) {
        showInstead(makeEmptyText(l10n().snippetsEmptyText()));
        return;
    }
    view()->setGrid(_d.viewLayout.state() == QLatin1String("grid"), {200, 160});
    QList<RecordEntry> entries;
    for (const Group &group : groupByOs(snippets)) {
        RecordEntry header;
        header.key = QStringLiteral("os:") + group.os;
        header.icon = LineIcon::Terminal;
        header.iconColor = osColor(group.os);
        header.title = snippet_os::label(group.os);
        // The state is kept by system name outside the rows, so it survives each rebuild, even
        // when a group disappears for a while and comes back.
        header.collapsed = _collapsed.contains(group.os);
        header.hasMenu = false;
        // A group of an OS has a snippet at least: no empty text.
        appendGroup(entries, std::move(header), group.snippets, QString(),
                    [this](const Snippet &snippet) { return snippetEntry(snippet); });
    }
    showRecords(std::move(entries));
}

RecordEntry SnippetsPanel::snippetEntry(const Snippet &snippet) const
{
    RecordEntry entry;
    entry.key = QStringLiteral("snippet:%1").arg(snippet.id);
    entry.icon = LineIcon::Code;
    entry.iconColor = QColor(QStringLiteral("#6366F1"));
    entry.title = snippet.name;
    entry.subtitle = commandText(snippet);
    entry.monoSubtitle = true;
    entry.indent = 20;
    if (snippet.isTeamSnippet)
        entry.tags.append(projectTag(snippet.projectName));
    entry.tags.append({snippet_os::label(snippet.os), osColor(snippet_os::normalize(snippet.os)), false});
    // Agrees with menuItems(), which returns nothing for a shared snippet; the two conditions must
    // stay the same.
    entry.hasMenu = !snippet.isTeamSnippet;
    return entry;
}

QList<ContextMenuItem> SnippetsPanel::menuItems(const Snippet &snippet)
{
    if (snippet.isTeamSnippet)
        return {};
    const AppLocalizations &t = l10n();
    // The actions hold copies of the snippet, since the list may change while the menu is open.
    return {{t.edit(), [this, snippet] { editSnippet(snippet); }},
            {t.duplicate(), [this, snippet] { duplicateSnippet(snippet); }},
            ContextMenuItem::divider(),
            {t.delete_(), [this, snippet] { deleteSnippet(snippet); }, true}};
}

void SnippetsPanel::editSnippet(const Snippet &snippet)
{
    auto *dialog = new SnippetDialog(_d, snippet, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void SnippetsPanel::duplicateSnippet(const Snippet &snippet)
{
    _tasks.start(confirmAndRun(l10n().duplicateSnippetConfirm(snippet.name), QStringLiteral("snippets.duplicate"),
                               snippet.id, true),
                 QStringLiteral("snippets"), QStringLiteral("snippets.duplicate"));
}

void SnippetsPanel::deleteSnippet(const Snippet &snippet)
{
    _tasks.start(confirmAndRun(l10n().deleteSnippetConfirm(snippet.name), QStringLiteral("snippets.delete"),
                               snippet.id, false),
                 QStringLiteral("snippets"), QStringLiteral("snippets.delete"));
}

// The parameters are by value because the coroutine goes on after its caller has returned. Only
// the id is kept, not the snippet, and operation names the action in a failure report.
QCoro::Task<> SnippetsPanel::confirmAndRun(QString message, QString operation, qint64 id, bool duplicate)
{
    const TaskScope::Guard guard = _tasks.guard();
    const bool confirmed = co_await guard(askConfirm(this, message));
    if (!confirmed)
        co_return;
    try {
        // There is no redraw after either call: the panel follows the list's changed signal
        // instead.
        if (duplicate)
            co_await guard(_d.lists.snippets().duplicate(id));
        else
            co_await guard(_d.lists.snippets().remove(id));
    } catch (const std::exception &failure) {
        reportFailure(failure, QStringLiteral("snippets"), operation, {{QStringLiteral("snippet_id"), id}});
        AppToast::error(this, _d.settings.state(), failureText(failure));
    }
}
