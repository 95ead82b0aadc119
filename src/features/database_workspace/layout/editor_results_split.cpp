/*
 * Stacks the editor, a divider and the results, and gives the results a height of their own while
 * the editor takes what is left. Resizing, dragging and resetting all pass through
 * clampResultsHeight and end in relayout, which places the three widgets. No height is stored
 * until a drag, a reset or the first layout while visible.
 */
#include "features/database_workspace/layout/editor_results_split.h"

#include "features/database_workspace/layout/resize_handle.h"

#include <algorithm>

double EditorResultsSplit::clampResultsHeight(double available, double wanted)
{
    const double largest = available - ResizeHandle::kThickness - kMinEditor;
    // Returning here also keeps std::clamp valid, which needs its lower limit no greater than its
    // upper one.
    if (largest < kMinResults)
        return kMinResults;
    return std::clamp(wanted, double(kMinResults), largest);
}

EditorResultsSplit::EditorResultsSplit(QWidget *editor, QWidget *results, QWidget *parent)
    : QWidget(parent), _editor(editor), _results(results), _divider(new ResizeHandle(Qt::Horizontal, this))
{
    _editor->setParent(this);
    _results->setParent(this);
    connect(_divider, &DragGrip::pressed, this, [this] { setPanesTakeInput(false); });
    connect(_divider, &DragGrip::released, this, [this] { setPanesTakeInput(true); });
    _divider->measureWith([this] { return clampResultsHeight(height(), resultsHeight()); });
    // The results lie below the divider, so moving down shrinks them: 300 at the press and dy = 50
    // ask for 250.
    connect(_divider, &DragGrip::moved, this, [this](double atPress, double dy) {
        _resultsHeight = clampResultsHeight(height(), atPress - dy);
        relayout();
    });
    connect(_divider, &ResizeHandle::reset, this, &EditorResultsSplit::reset);
}

double EditorResultsSplit::resultsHeight() const
{
    // Until a height is stored, the default share follows the current height.
    return _resultsHeight.value_or(clampResultsHeight(height(), height() * kDefaultShare));
}

void EditorResultsSplit::reset()
{
    _resultsHeight = clampResultsHeight(height(), height() * kDefaultShare);
    relayout();
}

void EditorResultsSplit::resizeEvent(QResizeEvent *)
{
    relayout();
}

void EditorResultsSplit::relayout()
{
    const double clamped = clampResultsHeight(height(), resultsHeight());
    // The clamped height is kept: a smaller window shrinks it for good. Sizes before the
    // split is first shown are the layout's guesses, not the user's window.
    if (isVisible())
        _resultsHeight = clamped;
    const int results = int(clamped);
    // The editor takes the remainder, so the parts fill the height. In a window 100 high it gets 0
    // and the results, still 120, run past the bottom edge.
    const int editor = std::max(0, height() - results - ResizeHandle::kThickness);
    _editor->setGeometry(0, 0, width(), editor);
    _divider->setGeometry(0, editor, width(), ResizeHandle::kThickness);
    _results->setGeometry(0, editor + ResizeHandle::kThickness, width(), results);
}

void EditorResultsSplit::setPanesTakeInput(bool take)
{
    _editor->setAttribute(Qt::WA_TransparentForMouseEvents, !take);
    _results->setAttribute(Qt::WA_TransparentForMouseEvents, !take);
}
