#pragma once

#include "features/workspaces/workspace_grid_layout.h"

#include <QPointer>
#include <QScrollArea>

class TerminalSurface;

// The tiled grid of a workspace's terminals: the tabs' own surfaces, moved in as cards
// (never made anew), in a vertical scroll list whose scroll bar always shows. With a
// card expanded the others stay inside, hidden, their sessions running.
class WorkspaceGridView : public QScrollArea {
    Q_OBJECT
public:
    explicit WorkspaceGridView(QWidget *parent = nullptr);

    // The cards in tab order, the expanded tab (or none) and the grid settings.
    void setCards(const QList<TerminalSurface *> &surfaces, const std::optional<QString> &expanded,
                  const WorkspaceGridSettings &settings);
    // The surface widgets' new parent while they are cards.
    QWidget *content() const { return widget(); }
    const WorkspaceGridLayout &currentLayout() const { return _layout; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<QPointer<TerminalSurface>> _surfaces;
    std::optional<QString> _expanded;
    WorkspaceGridSettings _settings;
    WorkspaceGridLayout _layout;
};
