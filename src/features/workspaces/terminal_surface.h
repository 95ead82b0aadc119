#pragma once

#include "core/task_scope.h"
#include "inventory/snippet.h"
#include "features/terminal/terminal_tab.h"
#include "features/terminal/terminal_view_dependencies.h"

#include <QFrame>

class AssistantSlot;
class BrowserTabView;
class FrameBody;
class QLabel;
class QToolButton;
class QVBoxLayout;
class SftpBrowser;
class SshTerminalView;
class TerminalSession;
class TerminalWidget;

// The live surface of one open tab. It lives as long as its tab, whatever view or
// layout is in front: hidden or moved to another parent, its terminal keeps its session
// and its program. A local shell sits in its frame (header with the assistant,
// snippets, settings, expand and close; the assistant panel beside the terminal); in a
// grid every card has a border and offers expand.
class TerminalSurface : public QFrame {
    Q_OBJECT
public:
    // With deferView an SSH tab's view makes its widgets and connects when first shown or
    // built.
    TerminalSurface(const TerminalTab &tab, const TerminalViewDependencies &dependencies, QWidget *parent = nullptr,
                    bool deferView = false);
    ~TerminalSurface() override;

    const QString &tabId() const { return _tabId; }
    // The tab record changed (title, session id, credentials, assistant panel).
    void setTab(const TerminalTab &tab);
    // Framed: a grid card with a border.
    void setFramed(bool framed);
    // In a grid the card offers expand (restore when expanded) and its close closes the
    // tab; elsewhere neither (the tab strip closes it).
    void setExpansion(bool inGrid, bool expanded);
    bool framed() const { return _framed; }
    // A framed card that holds the focus has an accent border.
    bool focusMarked() const { return _focusMarked; }
    // The terminal view of a terminal tab; null for other kinds and for an SSH view not
    // built yet.
    TerminalWidget *terminal() const;
    TerminalSession *session() const { return _session; }
    SshTerminalView *sshView() const { return _ssh; }
    BrowserTabView *browserView() const { return _browser; }
    SftpBrowser *sftpBrowser() const { return _sftp; }
    // The local frame's snippets button; null for other kinds.
    QToolButton *snippetsButton() const { return _snippets; }
    // What choosing a snippet from the local frame's menu does: every snippet of the
    // account, no connection needed, pasted into the shell with one line feed.
    QCoro::Task<> runLocalSnippet(Snippet snippet);

signals:
    void closeRequested(const QString &tabId);
    void expandToggled(const QString &tabId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLocalShell(QVBoxLayout *layout);
    void buildSftp(const TerminalTab &tab, QVBoxLayout *layout);
    QWidget *buildLocalHeader();
    void renderFrame();
    QCoro::Task<> startLocalShell();
    QCoro::Task<> showLocalSnippets();
    void registerLocalShell();
    void applyAppearance();
    void applyFrameStyle();

    QString _tabId;
    const TerminalViewDependencies _d;
    bool _framed = false;
    bool _focusMarked = false;
    bool _inGrid = false;
    bool _expanded = false;
    bool _aiPanelOpen = false;
    QToolButton *_aiToggle = nullptr;
    QToolButton *_snippets = nullptr;
    QToolButton *_expand = nullptr;
    FrameBody *_body = nullptr;
    AssistantSlot *_assistant = nullptr;
    TerminalSession *_session = nullptr;
    TerminalWidget *_terminal = nullptr;
    SshTerminalView *_ssh = nullptr;
    BrowserTabView *_browser = nullptr;
    SftpBrowser *_sftp = nullptr;
    // The SFTP tab's host as last given; its audit events name it.
    Host _sftpHost;
    // Last: its tasks see the surface gone before any other member goes.
    TaskScope _tasks;
};
