#pragma once

#include "features/terminal/terminal_tab.h"
#include "core/errors.h"
#include "core/task_scope.h"
#include "features/terminal/shell_mode_tracker.h"
#include "features/terminal/terminal_input_filter.h"
#include "features/terminal/terminal_view_dependencies.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AssistantSheet;
class AssistantSlot;
class QDialog;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SnippetsButton;
class TerminalHeaderRow;
class SshTerminalConnection;
class TerminalWidget;
class TmuxSessionsButton;

// The screen of one SSH terminal tab: a toolbar with the connection's status, a
// banner on shared hosts, and a body that is the wait for credentials, the reason
// they could not be had, the failed or ended connection with its retry, or the
// terminal (with the assistant panel beside it when open, or in a sheet over it when
// the view is narrow). Every byte typed, pasted or inserted passes the tab's
// TerminalInputFilter before the host sees it; a line the shared host's restrictions
// forbid shows "Command prohibited" instead.
class SshTerminalView : public QWidget {
    Q_OBJECT
public:
    // Optional actions of the frame that places the view.
    struct Actions {
        std::function<void()> close;
        std::function<void()> toggleExpand;
        bool expanded = false;
        // The widgets and the connection wait until the view is first shown or build()
        // is called.
        bool deferred = false;
    };

    SshTerminalView(const TerminalTab &tab, const TerminalViewDependencies &dependencies, Actions actions,
                    QWidget *parent = nullptr);
    ~SshTerminalView() override;

    void setTab(const TerminalTab &tab);
    // Makes the widgets of a deferred view and starts its connection; nothing when done.
    void build();
    bool built() const { return _body != nullptr; }
    // A grid card offers expand (or restore, when expanded); elsewhere toggle is empty
    // and the button goes.
    void setExpansion(std::function<void()> toggle, bool expanded);
    SshTerminalConnection &connection() const { return *_connection; }
    // Null until the view is built.
    TerminalWidget *terminal() const { return _terminal; }
    // What the body shows now: "waiting", "credentialsError", "connectionError" or "terminal".
    QString bodyName() const;
    // Where the assistant panel goes while the tab's panel is open.
    AssistantSlot *assistantSlot() const { return _assistant; }
    // Puts an assistant command into the terminal input, never runs it: a leading "$ " of
    // each line goes; several lines go as one bracketed paste when the program takes
    // them, else only the first line. Answers what was put in (empty: nothing).
    QString insertAssistantCommand(const QString &command);
    // Types approved diagnostic commands into the shell, each through the input path
    // (restrictions, audit), only while the shell waits at its prompt; answers the
    // captured output. Fails when nothing can run, when a command was blocked or when
    // the shell left its prompt.
    QCoro::Task<QString> runDiagnostics(QString slashCommand, QStringList commands);
    // The sheet that holds the assistant while the view is narrow; null otherwise.
    AssistantSheet *assistantSheet() const { return _sheet; }
    // The restriction dialog while it shows.
    QDialog *restrictionDialog() const;
    TmuxSessionsButton *tmuxButton() const { return _tmux; }
    SnippetsButton *snippetsButton() const { return _snippets; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildWaitingPanel();
    QWidget *buildCredentialsErrorPanel();
    QWidget *buildConnectionErrorPanel();
    QWidget *buildEndedBar();
    void render();
    void placeAssistant();
    void toggleAssistant();
    void applyAppearance();
    bool allowInput(const QByteArray &bytes);
    void showRestrictionDialog(const QString &matched);
    void registerTab();
    void unregisterTab();
    void registerSessionWriter(bool on);
    // Why the shell cannot take typed commands now; none when it can.
    std::optional<FailureKind> notAtPromptReason() const;
    void auditDiagnostic(const QString &type, const QString &message, QJsonObject metadata, const QString &status);

    TerminalTab _tab;
    const TerminalViewDependencies _d;
    Actions _actions;
    TerminalInputFilter _filter;
    SshTerminalConnection *_connection;
    QPointer<QDialog> _restrictionDialog;
    QVBoxLayout *_layout = nullptr;
    TerminalHeaderRow *_header = nullptr;
    QLabel *_status = nullptr;
    QToolButton *_aiToggle = nullptr;
    QToolButton *_expand = nullptr;
    SnippetsButton *_snippets = nullptr;
    TmuxSessionsButton *_tmux = nullptr;
    QLabel *_banner = nullptr;
    QStackedWidget *_body = nullptr;
    QLabel *_credentialsReason = nullptr;
    QLabel *_errorTitle = nullptr;
    QLabel *_errorDetail = nullptr;
    QWidget *_endedBar = nullptr;
    QLabel *_endedText = nullptr;
    QSplitter *_split = nullptr;
    TerminalWidget *_terminal = nullptr;
    AssistantSlot *_assistant = nullptr;
    AssistantSheet *_sheet = nullptr;
    ShellModeTracker _shellModes;
    // Last: its tasks see the view gone before any other member goes.
    TaskScope _tasks;
};
