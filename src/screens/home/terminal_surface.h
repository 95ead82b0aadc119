#pragma once

#include "core/task_scope.h"
#include "models/terminal_tab.h"

#include <QFrame>

class LocalPtyService;
class QLabel;
class QToolButton;
class TerminalSession;
class TerminalWidget;
class SettingsNotifier;

// The live surface of one open tab. It lives as long as its tab, whatever view or
// layout is in front: hidden, its terminal keeps its session and its program. In the
// terminal grid it is framed with a title bar and a close button.
class TerminalSurface : public QFrame {
    Q_OBJECT
public:
    TerminalSurface(const TerminalTab &tab, LocalPtyService &localPty, SettingsNotifier &settings,
                    QWidget *parent = nullptr);
    ~TerminalSurface() override;

    const QString &tabId() const { return _tabId; }
    void setTitle(const QString &title);
    // Framed: a grid cell with its own title bar and close button.
    void setFramed(bool framed);
    bool framed() const { return _framed; }
    // The terminal view of a terminal tab; null for other kinds (their views come later).
    TerminalWidget *terminal() const { return _terminal; }
    TerminalSession *session() const { return _session; }

signals:
    void closeRequested(const QString &tabId);

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> startLocalShell(LocalPtyService &localPty);
    void applyAppearance();

    QString _tabId;
    SettingsNotifier &_settings;
    bool _framed = false;
    QWidget *_titleBar;
    QLabel *_title;
    TerminalSession *_session = nullptr;
    TerminalWidget *_terminal = nullptr;
    // Last: its tasks see the surface gone before any other member goes.
    TaskScope _tasks;
};
