#pragma once

#include "features/terminal/terminal_tab.h"
#include "features/terminal/terminal_input_filter.h"
#include "features/terminal/terminal_view_dependencies.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AssistantSheet;
class QDialog;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class SnippetsButton;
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
    };

    SshTerminalView(const TerminalTab &tab, const TerminalViewDependencies &dependencies, Actions actions,
                    QWidget *parent = nullptr);
    ~SshTerminalView() override;

    void setTab(const TerminalTab &tab);
    // A grid card offers expand (or restore, when expanded); elsewhere toggle is empty
    // and the button goes.
    void setExpansion(std::function<void()> toggle, bool expanded);
    SshTerminalConnection &connection() const { return *_connection; }
    TerminalWidget *terminal() const { return _terminal; }
    // What the body shows now: "waiting", "credentialsError", "connectionError" or "terminal".
    QString bodyName() const;
    // Where the assistant panel goes; empty until the assistant fills it.
    QWidget *assistantSlot() const { return _assistant; }
    // The sheet that holds the assistant while the view is narrow; null otherwise.
    AssistantSheet *assistantSheet() const { return _sheet; }
    // The restriction dialog while it shows.
    QDialog *restrictionDialog() const;
    TmuxSessionsButton *tmuxButton() const { return _tmux; }
    SnippetsButton *snippetsButton() const { return _snippets; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildWaitingPanel();
    QWidget *buildCredentialsErrorPanel();
    QWidget *buildConnectionErrorPanel();
    void render();
    void placeAssistant();
    void toggleAssistant();
    void applyAppearance();
    bool allowInput(const QByteArray &bytes);
    void showRestrictionDialog(const QString &matched);
    void registerTab();
    void unregisterTab();
    void registerSessionWriter(bool on);

    TerminalTab _tab;
    const TerminalViewDependencies _d;
    Actions _actions;
    TerminalInputFilter _filter;
    SshTerminalConnection *_connection;
    QPointer<QDialog> _restrictionDialog;
    QLabel *_dot = nullptr;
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
    QSplitter *_split = nullptr;
    TerminalWidget *_terminal = nullptr;
    QWidget *_assistant = nullptr;
    AssistantSheet *_sheet = nullptr;
};
