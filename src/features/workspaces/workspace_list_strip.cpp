/*
 * Shows the account's workspaces as a row of chips and passes what the user does with them to
 * callbacks. A change of the workspaces' state, of the language or of the palette leads to render,
 * which builds a new set of chips from the current state and hands it to the row. The strip
 * changes no workspace itself: an action goes out through the callbacks, and the result comes back
 * as the next change of state.
 */
#include "features/workspaces/workspace_list_strip.h"

#include "l10n/localization_scope.h"
#include "features/workspaces/workspaces_notifier.h"
#include "features/workspaces/scrollable_tab_row.h"
#include "features/workspaces/tab_chip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QToolButton>

WorkspaceListStrip::WorkspaceListStrip(WorkspacesNotifier &workspaces, Actions actions, QWidget *parent)
    : QWidget(parent),
      _workspaces(workspaces),
      _actions(std::move(actions)),
      _loading(new QProgressBar),
      _row(new ScrollableTabRow),
      _add(new QToolButton)
{
    setObjectName(QStringLiteral("workspaceListStrip"));
    setFixedHeight(36);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 1);
    layout->setSpacing(6);
    _loading->setObjectName(QStringLiteral("workspacesLoading"));
    // An equal minimum and maximum of 0 makes the bar a busy indicator without a percentage.
    _loading->setRange(0, 0);
    _loading->setTextVisible(false);
    _loading->setFixedHeight(2);
    layout->addWidget(_loading, 1, Qt::AlignVCenter);
    layout->addWidget(_row, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedSize(1, 20);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    _add->setObjectName(QStringLiteral("addWorkspace"));
    _add->setAutoRaise(true);
    _add->setFocusPolicy(Qt::NoFocus);
    _add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(_add, &QToolButton::clicked, this, [this] { _actions.add(); });
    layout->addWidget(_add);
    followLocale(this, [this] {
        _add->setText(l10n().addWorkspace());
        _add->setIcon(lineIcon(LineIcon::Plus, palette().color(QPalette::WindowText), 14));
        render();
    });
    connect(&_workspaces, &Notifier::changed, this, &WorkspaceListStrip::render);
}

void WorkspaceListStrip::render()
{
    const WorkspacesState &state = _workspaces.state();
    // Chips already there stay during a reload; the bar replaces the row just while there is
    // nothing to show.
    const bool loading = state.isLoading && state.workspaces.isEmpty();
    _loading->setVisible(loading);
    _row->setVisible(!loading);
    const std::optional<Workspace> selected = state.selectedWorkspace();
    const bool removable = state.workspaces.size() > 1;
    QList<QWidget *> chips;
    for (const Workspace &workspace : state.workspaces) {
        TabChip::Spec spec{QStringLiteral("workspace-") + QString::number(workspace.id), workspace.name,
                           LineIcon::Workspace};
        spec.selected = selected && selected->id == workspace.id;
        spec.minWidth = 130;
        spec.maxWidth = 220;
        // The callbacks hold a copy of the workspace, so they stay valid when the state's list is
        // replaced; the next render makes new ones.
        spec.select = [this, workspace] { _actions.select(workspace); };
        spec.rename = [this, workspace] { _actions.rename(workspace); };
        spec.remove = [this, workspace] { _actions.remove(workspace); };
        spec.removable = removable;
        spec.dropAt = [this, workspace](QPoint global) {
            // The list is read at the time of the drop, not when the chip was made. The index
            // passed on is that of the chip under the pointer: with A, B, C, dropping A on C moves
            // it to 2. A drop beside the chips does nothing.
            const QList<Workspace> &all = _workspaces.state().workspaces;
            for (int i = 0; i < all.size(); ++i) {
                auto *chip = _row->findChild<TabChip *>(QStringLiteral("workspace-") + QString::number(all.at(i).id));
                if (chip && chip->isVisible() && chip->rect().contains(chip->mapFromGlobal(global))) {
                    _actions.move(workspace, i);
                    return;
                }
            }
        };
        spec.closeTooltip =
            removable ? l10n().deleteWorkspace() : l10n().lastWorkspaceCannotBeDeleted();
        chips.append(new TabChip(spec));
    }
    _row->setChips(chips);
}

// The chips are drawn in the look's colours.
void WorkspaceListStrip::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The plus is drawn into the icon in a fixed colour, so a new palette needs a new icon.
        _add->setIcon(lineIcon(LineIcon::Plus, palette().color(QPalette::WindowText), 14));
        render();
    }
}

void WorkspaceListStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    paintStripLine(this);
}
