#pragma once

#include "features/terminal/terminal_tab.h"

#include <QKeyCombination>
#include <optional>

// The app's keyboard shortcuts. They act only on keys that no focused widget
// handled (a terminal keeps Ctrl+W, Ctrl+K and Ctrl+[ for its program), so they are
// read from key events that reached the home screen, never through QShortcut.
struct AppShortcut {
    enum class Action {
        CloseTab,
        SwitchToTab, // value: the index
        CycleTab,    // value: the step
        FontBigger,
        FontSmaller,
        FontReset,
        ClearTerminal,
        Scroll, // value: lines, negative up
        OpenSettings,
    };
    Action action;
    int value = 0;

    bool operator==(const AppShortcut &) const = default;

    // The binding of a key with its modifiers, held exactly (Ctrl with neither Shift,
    // Alt nor Meta; the page keys with Shift alone); none for anything else.
    static std::optional<AppShortcut> forKey(QKeyCombination key);
};

// What the tab shortcuts make active, across the whole tab list in its order; none
// when nothing changes.
namespace shortcut_targets {
std::optional<QString> switchTo(const TabsState &tabs, int index);
// From the active tab by step, wrapping; the first tab when no tab is in front.
std::optional<QString> cycle(const TabsState &tabs, int step);
// The tab to close: the active id when it names a tab.
std::optional<QString> closeActive(const TabsState &tabs);
// The active tab when it is an SSH terminal.
std::optional<QString> activeSshTerminal(const TabsState &tabs);
} // namespace shortcut_targets
