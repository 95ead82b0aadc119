#pragma once

#include <QHash>
#include <QString>
#include <functional>

class TerminalContextRegistry;

// What other parts of the app do to a tab's terminal without holding its view: the
// shortcuts scroll and clear it, the assistant inserts text. The view registers its
// actions when it starts and unregisters when it goes; the last registration wins.
class TerminalCommandRegistry {
public:
    using Action = std::function<void()>;
    using ScrollAction = std::function<void(int lines)>;
    using InputHandler = std::function<void(const QString &text)>;

    explicit TerminalCommandRegistry(TerminalContextRegistry &contexts) : _contexts(contexts) {}

    void registerActions(const QString &tabId, Action clear, ScrollAction scrollUp, ScrollAction scrollDown);
    void registerInput(const QString &tabId, InputHandler handler);
    // Removes every entry of the tab and its transcript.
    void unregister(const QString &tabId);

    // Nothing for a count of 0 or less, or a tab without a view.
    void scrollUp(const QString &tabId, int lines) const;
    void scrollDown(const QString &tabId, int lines) const;
    void clear(const QString &tabId) const;
    void insertInput(const QString &tabId, const QString &text) const;

private:
    struct Entry {
        Action clear;
        ScrollAction scrollUp;
        ScrollAction scrollDown;
        InputHandler input;
    };

    TerminalContextRegistry &_contexts;
    QHash<QString, Entry> _entries;
};
