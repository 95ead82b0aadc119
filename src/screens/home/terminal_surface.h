#pragma once

#include "core/task_scope.h"
#include "models/terminal_tab.h"
#include "widgets/terminal/terminal_view_dependencies.h"

#include <QFrame>

class BrowserTabView;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SshTerminalView;
class TerminalSession;
class TerminalWidget;

// The live surface of one open tab. It lives as long as its tab, whatever view or
// layout is in front: hidden, its terminal keeps its session and its program. In the
// terminal grid it is framed with a title bar and a close button.
class TerminalSurface : public QFrame {
    Q_OBJECT
public:
    TerminalSurface(const TerminalTab &tab, const TerminalViewDependencies &dependencies, QWidget *parent = nullptr);
    ~TerminalSurface() override;

    const QString &tabId() const { return _tabId; }
    // The tab record changed (title, session id, credentials, assistant panel).
    void setTab(const TerminalTab &tab);
    // Framed: a grid cell with its own title bar and close button.
    void setFramed(bool framed);
    bool framed() const { return _framed; }
    // The terminal view of a terminal tab; null for other kinds.
    TerminalWidget *terminal() const { return _terminal; }
    TerminalSession *session() const { return _session; }
    SshTerminalView *sshView() const { return _ssh; }
    BrowserTabView *browserView() const { return _browser; }

signals:
    void closeRequested(const QString &tabId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLocalShell(QVBoxLayout *layout);
    QCoro::Task<> startLocalShell();
    void applyAppearance();

    QString _tabId;
    const TerminalViewDependencies _d;
    bool _framed = false;
    QWidget *_titleBar;
    QLabel *_title;
    TerminalSession *_session = nullptr;
    TerminalWidget *_terminal = nullptr;
    SshTerminalView *_ssh = nullptr;
    BrowserTabView *_browser = nullptr;
    // Last: its tasks see the surface gone before any other member goes.
    TaskScope _tasks;
};
