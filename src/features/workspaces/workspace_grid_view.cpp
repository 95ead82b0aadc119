/*
 * Puts borrowed terminal surfaces into a scrolled content widget and positions them as cards.
 * setCards takes in the surfaces and remembers the expanded tab and the settings; place then
 * computes the layout and applies it, and runs again on each resize with what was remembered. The
 * surfaces are held by guarded pointers, since one may be deleted or given another parent between
 * two calls.
 */
#include "features/workspaces/workspace_grid_view.h"

#include "features/workspaces/terminal_surface.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

WorkspaceGridView::WorkspaceGridView(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("workspaceGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("workspaceGridContent"));
    setWidget(content);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
}

void WorkspaceGridView::setCards(const QList<TerminalSurface *> &surfaces, const std::optional<QString> &expanded,
                                 const WorkspaceGridSettings &settings)
{
    const QList<QPointer<TerminalSurface>> before = std::exchange(_surfaces, {});
    TerminalSurface *added = nullptr;
    for (TerminalSurface *surface : surfaces) {
        if (surface->parentWidget() != widget())
            surface->setParent(widget());
        _surfaces.append(surface);
        // With several new cards, the last in tab order is the one scrolled to.
        if (!before.contains(surface))
            added = surface;
    }
    _expanded = expanded;
    _settings = settings;
    place();
    // A tab opened into the shown grid is scrolled to; a grid filled anew starts at the top.
    const bool grew = !before.isEmpty() && std::all_of(before.begin(), before.end(), [&](const auto &card) {
        return card && _surfaces.contains(card);
    });
    // Going from A, B to A, B, C counts as growth and scrolls to C; going to B, C does not, as A
    // is gone.
    if (grew && added && added->isVisibleTo(widget()))
        ensureWidgetVisible(added, 0, 0);
}

void WorkspaceGridView::place()
{
    // A card the panel has moved elsewhere since is no longer the grid's.
    _surfaces.removeIf([this](const QPointer<TerminalSurface> &surface) {
        return !surface || surface->parentWidget() != widget();
    });
    QStringList ids;
    for (const QPointer<TerminalSurface> &surface : _surfaces)
        ids.append(surface->tabId());
    _layout = WorkspaceGridLayout::compute(QSizeF(width(), height()), ids, _expanded, _settings);
    // The content is sized by hand because the scroll area does not resize it; rounding up keeps
    // the last fraction of a pixel reachable: 812.3 becomes 813.
    widget()->resize(viewport()->width(), int(std::ceil(_layout.contentHeight)));
    int i = 0;
    for (const QPointer<TerminalSurface> &surface : _surfaces) {
        const std::optional<QRectF> card = _layout.cards.value(i++);
        surface->setFramed(true);
        surface->setExpansion(true, _layout.expanded == surface->tabId());
        if (!card) {
            surface->hide();
            continue;
        }
        surface->setGeometry(card->toRect());
        surface->show();
    }
}

void WorkspaceGridView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    place();
}
