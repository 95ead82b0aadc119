/*
 * Turns a pressed key combination into an action with an optional number, and works out which tab
 * such an action lands on. The two halves meet in that number: the value made for a tab action is
 * the index or step the tab lookups take. Nothing here changes a tab or keeps state, and an empty
 * result means there is nothing to do.
 */
#include "features/home/app_shortcuts.h"

std::optional<AppShortcut> AppShortcut::forKey(QKeyCombination combination)
{
    using A = AppShortcut::Action;
    // The keypad flag says where the key is, not which modifier is held.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    const int key = combination.key();
    if (modifiers == Qt::ShiftModifier) {
        if (key == Qt::Key_PageUp)
            return AppShortcut{A::Scroll, -10};
        if (key == Qt::Key_PageDown)
            return AppShortcut{A::Scroll, 10};
        return std::nullopt;
    }
    if (modifiers != Qt::ControlModifier)
        return std::nullopt;
    // Ctrl+1 gives index 0 and Ctrl+9 gives index 8; whether such a tab exists is left to
    // switchTo.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return AppShortcut{A::SwitchToTab, key - Qt::Key_1};
    switch (key) {
    case Qt::Key_W:
        return AppShortcut{A::CloseTab};
    case Qt::Key_BracketLeft:
        return AppShortcut{A::CycleTab, -1};
    case Qt::Key_BracketRight:
        return AppShortcut{A::CycleTab, 1};
    case Qt::Key_Equal:
        return AppShortcut{A::FontBigger};
    case Qt::Key_Minus:
        return AppShortcut{A::FontSmaller};
    case Qt::Key_0:
        return AppShortcut{A::FontReset};
    case Qt::Key_K:
        return AppShortcut{A::ClearTerminal};
    case Qt::Key_Comma:
        return AppShortcut{A::OpenSettings};
    default:
        return std::nullopt;
    }
}

namespace shortcut_targets {

std::optional<QString> switchTo(const TabsState &tabs, int index)
{
    // With three tabs, Ctrl+9 arrives as index 8 and ends here instead of reading past the list.
    if (index < 0 || index >= tabs.tabs.size())
        return std::nullopt;
    return tabs.tabs.at(index).tabId;
}

std::optional<QString> cycle(const TabsState &tabs, int step)
{
    const int count = int(tabs.tabs.size());
    if (count == 0)
        return std::nullopt;
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (tabs.tabs.at(i).tabId == tabs.activeTabId)
            index = i;
    // The remainder of a negative number is negative in C++, hence the added count: from tab 0 of
    // 3 by -1, -1 + 3 gives 2, the last tab.
    const int next = index < 0 ? 0 : ((index + step) % count + count) % count;
    return tabs.tabs.at(next).tabId;
}

std::optional<QString> closeActive(const TabsState &tabs)
{
    if (!tabs.tab(tabs.activeTabId))
        return std::nullopt;
    return tabs.activeTabId;
}

std::optional<QString> activeSshTerminal(const TabsState &tabs)
{
    const TerminalTab *tab = tabs.tab(tabs.activeTabId);
    if (!tab || tab->type != QLatin1String("ssh"))
        return std::nullopt;
    return tab->tabId;
}

} // namespace shortcut_targets
