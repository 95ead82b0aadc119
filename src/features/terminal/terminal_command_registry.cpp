/*
 * Keeps a set of callbacks per tab id and runs them on request. An entry can be filled in two
 * steps, in either order, so each call checks both that the tab is known and that its callback is
 * set.
 */
#include "features/terminal/terminal_command_registry.h"

#include "features/terminal/terminal_context_registry.h"

void TerminalCommandRegistry::registerActions(const QString &tabId, Action clear, ScrollAction scrollUp,
                                              ScrollAction scrollDown)
{
    // Finds or creates the entry, so an input handler registered earlier survives; only these
    // three actions are replaced.
    Entry &entry = _entries[tabId];
    entry.clear = std::move(clear);
    entry.scrollUp = std::move(scrollUp);
    entry.scrollDown = std::move(scrollDown);
}

void TerminalCommandRegistry::registerInput(const QString &tabId, InputHandler handler)
{
    _entries[tabId].input = std::move(handler);
}

void TerminalCommandRegistry::unregister(const QString &tabId)
{
    _entries.remove(tabId);
    _contexts.clear(tabId);
}

void TerminalCommandRegistry::scrollUp(const QString &tabId, int lines) const
{
    // constFind adds no entry for an unknown tab. The callback is tested too, since a tab with
    // only registerInput done has an empty one, and calling that would throw.
    const auto entry = _entries.constFind(tabId);
    if (lines > 0 && entry != _entries.cend() && entry->scrollUp)
        entry->scrollUp(lines);
}

void TerminalCommandRegistry::scrollDown(const QString &tabId, int lines) const
{
    const auto entry = _entries.constFind(tabId);
    if (lines > 0 && entry != _entries.cend() && entry->scrollDown)
        entry->scrollDown(lines);
}

void TerminalCommandRegistry::clear(const QString &tabId) const
{
    const auto entry = _entries.constFind(tabId);
    if (entry != _entries.cend() && entry->clear)
        entry->clear();
}

void TerminalCommandRegistry::insertInput(const QString &tabId, const QString &text) const
{
    const auto entry = _entries.constFind(tabId);
    if (entry != _entries.cend() && entry->input)
        entry->input(text);
}
