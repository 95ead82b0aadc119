#pragma once

#include "extension/feature.h"
#include "features/home/home_screen_dependencies.h"

#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// The content area's panel of the selected view under a header bar with the view's
// title and the header actions the view asks for (add menu or button, layout switch,
// refresh). The workspace panel is made when the workspaces view is first selected (or
// first asked for) and stays alive behind every other view from then on; the other
// panels are made when their view is selected.
class ContentPanel : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // setAddHidden: the panel hides the header's labelled add button while true.
        std::function<QWidget *(const QString &view, std::function<void(bool)> setAddHidden)> buildPanel;
        std::function<QWidget *(QWidget *parent)> makeWorkspacePanel;
        // Where a header action runs: the frame, its tasks and the current panel.
        std::function<FeatureContext()> context;
    };

    ContentPanel(const HomeScreenDependencies &dependencies, Hooks hooks, QWidget *parent = nullptr);

    QWidget *headerBar() const { return _header; }
    QLabel *title() const { return _title; }
    QWidget *currentPanel() const { return _panel; }
    QString currentView() const { return _view; }
    // Made on the first call.
    QWidget *workspacePanel();
    // The header's buttons by name: "addMenu", "addButton", "labelledAdd", "layoutList",
    // "layoutGrid", "refresh"; null when the view does not show it.
    QWidget *headerButton(const QString &name) const;


protected:
    void changeEvent(QEvent *event) override;

private:
    void render();
    void rebuildHeader();
    void runAddAction(const QString &type);
    QToolButton *addMenuButton(const QList<FeatureAddMenuEntry> &entries);
    QWidget *layoutToggle();

    const HomeScreenDependencies &_d;
    Hooks _hooks;
    QString _view;
    QWidget *_header;
    QLabel *_title;
    QHBoxLayout *_headerButtons;
    QWidget *_area;
    QVBoxLayout *_areaLayout;
    QWidget *_panel = nullptr;
    QWidget *_workspacePanel = nullptr;
    // The panel shows a sub-view without the view's add button (a project's detail).
    bool _addHidden = false;
};
