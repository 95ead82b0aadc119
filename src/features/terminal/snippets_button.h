#pragma once

#include "core/task_scope.h"
#include "features/terminal/snippet_runner.h"

#include <QToolButton>
#include <functional>

class SettingsNotifier;
class SnippetsNotifier;
class SshTerminalConnection;

// The terminal toolbar's "Snippets" button: a menu of the user's snippets that fit the
// host's system; choosing one runs it in the terminal through the SnippetRunner (the
// shared host's snippet right, the confirmation, the command restrictions, the audit).
// Enabled while the connection is up.
class SnippetsButton : public QToolButton {
    Q_OBJECT
public:
    struct Dependencies {
        SnippetsNotifier &snippets;
        SnippetRunner &runner;
        SshTerminalConnection &connection;
        SettingsNotifier &settings;
        // A line of the snippet is restricted: the view's restriction dialog.
        std::function<void(const QString &matched)> showBlocked;
        std::function<void()> focusTerminal;
    };

    explicit SnippetsButton(Dependencies dependencies, QWidget *parent = nullptr);

    void refresh();
    // Runs one snippet as the menu does.
    QCoro::Task<> run(Snippet snippet);

private:
    QCoro::Task<> showMenu();

    Dependencies _d;
    TaskScope _tasks;
};
