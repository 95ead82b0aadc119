#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

// What a terminal view hands the assistant's panel for its tab.
struct AssistantPanelRequest {
    QString tabId;
    // Puts a command into the tab's terminal input, never runs it; answers what was put
    // in (the first line alone when the terminal cannot take several; empty: nothing).
    std::function<QString(const QString &command)> insertCommand;
    // Types approved diagnostic commands into the tab's shell and answers the captured
    // output; empty where the view cannot run them (a local frame).
    std::function<QCoro::Task<QString>(QString slashCommand, QStringList commands)> runDiagnostics;
};

// Builds the assistant's panel for a tab; set by the assistant feature. Without one the
// slot stays empty.
using AssistantPanelFactory = std::function<QWidget *(const AssistantPanelRequest &request)>;

// The place beside (or below) a terminal where the assistant's panel shows while the
// tab's panel is open. The panel is made when it opens and goes when it closes; what
// outlives it is in the tab's assistant state.
class AssistantSlot : public QWidget {
    Q_OBJECT
public:
    AssistantSlot(const AssistantPanelFactory &factory, AssistantPanelRequest request, QWidget *parent = nullptr);

    void setOpen(bool open);
    QWidget *panel() const { return _panel; }

private:
    const AssistantPanelFactory &_factory;
    AssistantPanelRequest _request;
    QPointer<QWidget> _panel;
};
