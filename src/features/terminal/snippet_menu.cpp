/*
 * Turns snippets into menu rows, waits for the choice and maps the chosen row's key back to its
 * snippet. The key is the snippet's id as text, so ids must differ within one list.
 */
#include "features/terminal/snippet_menu.h"

#include "l10n/localization_scope.h"
#include "features/terminal/toolbar_menu.h"

#include <QWidget>
#include <algorithm>

QCoro::Task<std::optional<Snippet>> chooseSnippet(QWidget *button, QList<Snippet> snippets)
{
    QList<ToolbarMenuEntry> entries;
    for (const Snippet &snippet : snippets) {
        ToolbarMenuEntry entry;
        entry.key = QString::number(snippet.id);
        entry.title = snippet.name;
        // simplified() folds line feeds into spaces, so a command of several lines shows as one:
        // "cd /tmp", "ls" reads "cd /tmp ls".
        entry.enabled = !snippet.command.trimmed().isEmpty();
        entry.subtitle = entry.enabled ? snippet.command.simplified() : l10n().snippetCommandUnavailable();
        entry.marked = snippet.confirmBeforeRun;
        entries.append(entry);
    }
    if (entries.isEmpty())
        entries.append(ToolbarMenuEntry::note(l10n().noSnippetsAvailable()));
    const int windowHeight = button->window() ? button->window()->height() : 600;
    // 62% of the window height within limits: 1000 gives 620, cut to 520; 300 gives 186, raised to
    // 220; the fallback of 600 gives 372.
    const int maxHeight = std::clamp(int(windowHeight * 0.62), 220, 520);
    const std::optional<QString> chosen = co_await chooseFromToolbarMenu(button, entries, 280, 360, maxHeight);
    if (!chosen)
        co_return std::nullopt;
    const auto found = std::find_if(snippets.begin(), snippets.end(),
                                    [&](const Snippet &snippet) { return QString::number(snippet.id) == *chosen; });
    if (found == snippets.end())
        co_return std::nullopt;
    co_return *found;
}
