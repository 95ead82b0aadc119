/*
 * Shows a terminal session's emulator in a widget and sends the user's keys, text, mouse and wheel
 * back to it. Content changes reach scheduleFrame, which paces frame; that refreshes the render
 * state and modes, works out which cells changed and asks for a paint, and paintEvent draws from
 * the same render state. The widget's size and font set the grid size, which syncSize passes to
 * the session. Selections are held in absolute line numbers derived from the current modes, so
 * they stay on their text while it scrolls. A session must be attached first; without an emulator
 * the input handlers do next to nothing.
 */
#include "features/terminal/terminal_widget.h"

#include "features/terminal/terminal_screen_reader.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>

namespace {

// Eighths of a degree per line: a notch of a common wheel (120) scrolls three lines.
constexpr int kWheelAnglePerLine = 40;

// Maps Qt keys to emulator key codes; 0 means the key has none and the caller must treat it as
// text. The function keys rely on both enums being consecutive: F5 becomes TARVEX_VT_KEY_F1 + 4.
uint32_t vtKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TARVEX_VT_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TARVEX_VT_KEY_TAB;
    case Qt::Key_Backspace: return TARVEX_VT_KEY_BACKSPACE;
    case Qt::Key_Escape: return TARVEX_VT_KEY_ESCAPE;
    case Qt::Key_Up: return TARVEX_VT_KEY_UP;
    case Qt::Key_Down: return TARVEX_VT_KEY_DOWN;
    case Qt::Key_Left: return TARVEX_VT_KEY_LEFT;
    case Qt::Key_Right: return TARVEX_VT_KEY_RIGHT;
    case Qt::Key_Insert: return TARVEX_VT_KEY_INSERT;
    case Qt::Key_Delete: return TARVEX_VT_KEY_DELETE;
    case Qt::Key_Home: return TARVEX_VT_KEY_HOME;
    case Qt::Key_End: return TARVEX_VT_KEY_END;
    case Qt::Key_PageUp: return TARVEX_VT_KEY_PAGE_UP;
    case Qt::Key_PageDown: return TARVEX_VT_KEY_PAGE_DOWN;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
            return TARVEX_VT_KEY_F1 + uint32_t(key - Qt::Key_F1);
        return 0;
    }
}

// Decides where a double click's word ends. Blanks, quotes, brackets, pipes, commas and semicolons
// split words, while slashes, dots and colons do not, so a path such as /usr/lib/a.so is taken
// whole.
bool isWordChar(uint32_t cp) { return cp > 0x20 && !QStringLiteral("\"'`()[]{}<>|,;").contains(QChar(char16_t(cp))); }

} // namespace

TerminalWidget::TerminalWidget(const TerminalConfiguration &configuration, QWidget *parent)
    : QWidget(parent), _configuration(configuration), _cols(configuration.cols), _rows(configuration.rows)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background, so paintEvent has to fill its whole damaged area itself,
    // even with no session attached.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Moves must arrive with no button held too: programs may ask for them, and they bring back
    // the pointer hidden by typing.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);

    _frameTimer.setSingleShot(true);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A missing screen or a reported rate of 1 Hz or less falls back to 60 Hz. The interval is cut
    // to whole milliseconds: 16 at 60 Hz, 6 at 144 Hz.
    const qreal hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    _frameIntervalMs = int(1000.0 / hz);
    _pacedFrameMs = _frameIntervalMs;
    connect(&_frameTimer, &QTimer::timeout, this, &TerminalWidget::pacedFrame);
    // Each paint restarts this timer, so it fires only once a full frame interval has passed
    // without painting.
    _settleTimer.setSingleShot(true);
    _settleTimer.setInterval(_frameIntervalMs);
    connect(&_settleTimer, &QTimer::timeout, this, &TerminalWidget::settleScreenImage);
    // Only the cursor's row is repainted on a blink. _lastCursorRow comes from the last
    // paintCursor and is -1 while no cursor is shown.
    connect(&_blinkTimer, &QTimer::timeout, this, [this] {
        _blinkOn = !_blinkOn;
        if (_lastCursorRow >= 0)
            update(rowRect(_lastCursorRow));
    });
    _textBlinkTimer.setInterval(600);
    connect(&_textBlinkTimer, &QTimer::timeout, this, [this] {
        _textBlinkOn = !_textBlinkOn;
        _renderer.setTextBlinkVisible(_textBlinkOn);
        // Asks the renderer whether blinking text was drawn, so a screen without such text is not
        // repainted at every tick.
        if (_renderer.takeBlinkingTextDrawn())
            update();
    });
    _textBlinkTimer.start();
}

// Detaching clears the session's view, which would otherwise still name this widget after its
// destruction.
TerminalWidget::~TerminalWidget() { detach(); }

// Moves a session into this widget. Null only detaches, and attaching the current session again
// changes nothing. A session has one view at a time, so any other widget showing it is detached
// first.
void TerminalWidget::attach(TerminalSession *session)
{
    if (session == _session)
        return;
    detach();
    if (!session)
        return;
    // Has to come before setView(this): the other widget's detach sets the session's view to null
    // while it is still that view.
    if (auto *other = qobject_cast<TerminalWidget *>(session->view()))
        other->detach();
    _session = session;
    _emulator = &session->emulator();
    session->setView(this);
    // The emulator is reached through the session, so it must not be used once the session is
    // destroyed. A null _emulator makes the event handlers return early and paintEvent draw only
    // the background.
    connect(session, &QObject::destroyed, this, [this] {
        _emulator = nullptr;
        _lastCursorRow = -1;
        update();
    });
    connect(_emulator, &TerminalEmulator::contentChanged, this, &TerminalWidget::scheduleFrame);
    connect(_emulator, &TerminalEmulator::bell, this, &TerminalWidget::bell);
    connect(_emulator, &TerminalEmulator::titleChanged, this, [this](const QString &title) {
        _title = title;
        emit titleChanged(title);
    });
    {
        // If setting the colors reports changed content, _sizing makes scheduleFrame wait for the
        // event loop instead of painting in the middle of attaching.
        const QScopedValueRollback sizing(_sizing, true);
        _emulator->setColors(_renderer.nativeColors());
    }
    if (hasFocus())
        _emulator->focus(true);
    // titleChanged reports only later changes, so a title set before this view was attached is
    // taken over here.
    if (_title != _emulator->title()) {
        _title = _emulator->title();
        emit titleChanged(_title);
    }
    // Sizes the grid before the render state is read, so that the first paint shows rows and
    // columns that fit this widget.
    syncSize();
    _emulator->updateRenderState();
    _modes = _emulator->modes();
    update();
}

// Lets go of the session and resets all state that described its screen. It may be called with
// nothing attached, as attach and the destructor do.
void TerminalWidget::detach()
{
    if (_session) {
        _session->disconnect(this);
        // Clears the view only if it is still this widget, so a view set by someone else stays in
        // place.
        if (_session->view() == this)
            _session->setView(nullptr);
    }
    if (_emulator) {
        _emulator->disconnect(this);
        if (hasFocus())
            _emulator->focus(false);
    }
    _session = nullptr;
    _emulator = nullptr;
    // Stops a frame that is still due, and the emptied _shownRows make the next session's rows
    // count as wholly changed rather than being compared with the old screen.
    _frameTimer.stop();
    _framePending = false;
    clearSelection();
    _selecting = false;
    _preedit.clear();
    _lastCursorRow = -1;
    _lastCursorCell = {-1, -1};
    _framedCursor = {-1, -1};
    _shownRows.clear();
    _modes = {};
    // With _emulator null this stops the blink timer. The cursor row is already -1, so the update
    // after it is what removes the old picture.
    updateCursorBlink();
    update();
}

void TerminalWidget::setAppearance(const TerminalAppearance &appearance)
{
    // The renderer comes first: the native colors passed to the emulator and the cell size used by
    // syncSize are both read from it.
    _renderer.setAppearance(appearance);
    _blinkTimer.setInterval(appearance.cursorBlinkIntervalMs);
    if (_emulator) {
        const QScopedValueRollback sizing(_sizing, true);
        _emulator->setColors(_renderer.nativeColors());
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, appearance.background);
    setPalette(pal);
    // The grid size follows the font.
    syncSize();
    update();
}

void TerminalWidget::paste(const QString &text)
{
    if (text.isEmpty() || !_emulator)
        return;
    // Leaves the scrollback before the text is sent, so that its effect at the prompt can be seen.
    if (_configuration.scrollToBottomOnInput)
        _emulator->scrollToBottom();
    _emulator->paste(text);
}

void TerminalWidget::clear()
{
    // The selection goes first, since its captured lines are about to be cleared.
    clearSelection();
    if (_emulator)
        _emulator->clear();
}

void TerminalWidget::scrollToTop()
{
    // Positive counts scroll back into the history; the largest int asks for more lines than a
    // scrollback holds.
    if (_emulator)
        _emulator->scrollViewport(0x7FFFFFFF);
}

void TerminalWidget::scrollToBottom()
{
    if (_emulator)
        _emulator->scrollToBottom();
}

void TerminalWidget::scrollLines(int lines)
{
    if (_emulator)
        _emulator->scrollViewport(lines);
}

// Paints the first change after a pause at once and gathers the rest. At a 16 ms pace, a change at
// 0 ms is painted immediately, while changes at 3 and 9 ms only set _framePending and are painted
// together at 16 ms.
void TerminalWidget::scheduleFrame()
{
    _framePending = true;
    if (_frameTimer.isActive())
        return;
    // While colors or size are being set, painting here would run inside that call, perhaps with
    // the grid half changed. A zero timer puts it off until control is back in the event loop.
    if (_sizing) {
        _frameTimer.start(0);
        return;
    }
    // After a quiet spell the change (a typed key's echo) is painted before anything else
    // runs, as xterm draws it: no timer and no posted paint in between. The timer then paces
    // what follows, so a flood keeps its frame rate.
    _framePending = false;
    frame(true);
    _frameTimer.start(_pacedFrameMs);
}

// With nothing pending the timer is not started again, which is what lets the next change after a
// pause be painted at once by scheduleFrame.
void TerminalWidget::pacedFrame()
{
    if (!_framePending)
        return;
    _framePending = false;
    frame();
    _frameTimer.start(_pacedFrameMs);
}

// On X11, Qt hands painted pixels to the X server through shared memory and, before it paints
// over pixels it handed over, waits for the server to have read them: a round trip through Qt's
// event thread between an echo and its paint. Asked for once the view is quiet, it is over
// before the next key.
void TerminalWidget::settleScreenImage()
{
    QBackingStore *store = backingStore();
    if (!store || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Paints nothing: beginPaint alone brings on the wait. The area is this widget's rectangle in
    // window coordinates, because the backing store belongs to the whole window.
    store->beginPaint(QRect(mapTo(window(), QPoint()), size()));
    store->endPaint();
}

// Takes in the latest content without waiting for the timer. The paint itself is still queued, as
// frame is called without now.
void TerminalWidget::renderNow()
{
    _frameTimer.stop();
    _framePending = false;
    frame();
}

// Brings the render state, modes, selection and cursor up to date, then damages only what differs
// from the last frame. With now set it paints before returning, otherwise it leaves the paint to
// the event loop.
void TerminalWidget::frame(bool now)
{
    if (!_emulator)
        return;
    // The render state and _modes are refreshed together, since topLine, the selection checks and
    // the cursor code combine values from both.
    const bool changed = _emulator->updateRenderState();
    const bool wasAlt = _modes.alt_screen;
    _modes = _emulator->modes();
    if (wasAlt != _modes.alt_screen)
        clearSelection(); // the selected text is on the other screen
    // Reversing the screen swaps colors everywhere, so cell-by-cell damage would not be enough and
    // the whole widget is updated.
    if (_renderer.screenReversed() != _modes.reverse_video) {
        _renderer.setScreenReversed(_modes.reverse_video);
        update();
    }
    updateCursorBlink();
    const QPoint cursor = cursorCell();
    uint8_t cursorVisible = 0;
    GhosttyBindings::ghostty_render_state_get(_emulator->renderState(), GHOSTTY_RENDER_STATE_DATA_CURSOR_VISIBLE,
                                              &cursorVisible);
    // The cursor moving or hiding changes no cell (a Left key's "\b"), yet is a change to paint.
    const QPoint cursorBefore = _framedCursor;
    _framedCursor = cursorVisible ? cursor : QPoint(-1, -1);
    if (!changed && _framedCursor == cursorBefore)
        return;
    // Runs before selectionMoved is worked out: a selection whose text has changed is cleared here
    // and then no longer counts as moved.
    if (changed)
        checkSelection();
    // The input method's candidate window follows the cursor, once the frame is painted: an
    // input method may take its time over it, the echo need not wait.
    const bool cursorMoved = cursor != _lastCursorCell;
    _lastCursorCell = cursor;
    const auto followCursor = qScopeGuard([&] {
        if (cursorMoved && hasFocus())
            QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    });
    const GhosttyRenderState state = _emulator->renderState();
    uint32_t dirty = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
    const int rows = _emulator->renderRows();
    // A selection moves with its lines: scrolled, its highlight leaves cells that did not change.
    const qint64 top = topLine();
    const bool selectionMoved = _selectionMode != SelectionMode::None && top != _framedTopLine;
    _framedTopLine = top;
    // Everything is repainted, but the cells are still recorded in _shownRows, or the next partial
    // frame would compare against an outdated screen.
    if (dirty == GHOSTTY_RENDER_STATE_DIRTY_FULL || selectionMoved) {
        _shownRows.assign(size_t(rows), {});
        for (int y = 0; y < rows; ++y)
            showRow(state, y);
        now ? repaint() : update();
        return;
    }
    // Only the cells that changed are drawn again, and the cursor's cell before and now: a
    // typed key's echo paints two cells instead of a row, and sends no more to the screen.
    _shownRows.resize(size_t(rows));
    QRegion damage;
    GhosttyRenderStateRowIterator iterator = nullptr;
    GhosttyBindings::ghostty_render_state_row_iterator_new(nullptr, &iterator);
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &iterator);
    for (int y = 0; GhosttyBindings::ghostty_render_state_row_iterator_next(iterator); ++y) {
        uint8_t rowDirty = 0;
        GhosttyBindings::ghostty_render_state_row_get(iterator, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &rowDirty);
        // The row flag only narrows the search; showRow then compares cells, and a flagged row
        // whose cells are all the same adds no damage.
        if (!rowDirty || y >= rows)
            continue;
        const auto [from, to] = showRow(state, y);
        // Text being composed can reach past the changed cells, so while there is any the whole
        // row is repainted.
        if (from <= to)
            damage += _preedit.isEmpty() ? cellsRect(y, from, to) : rowRect(y);
    }
    GhosttyBindings::ghostty_render_state_row_iterator_free(iterator);
    // The old cell has to lose the cursor and the new one to gain it. A hidden cursor is (-1, -1)
    // and is skipped.
    for (const QPoint &at : {cursorBefore, _framedCursor})
        if (at.y() >= 0)
            damage += _preedit.isEmpty() ? cellsRect(at.y(), at.x(), at.x()) : rowRect(at.y());
    // repaint draws before it returns, for the quick echo; update queues the area and lets Qt
    // merge it with other damage.
    now ? repaint(damage) : update(damage);
}

// Returns the first and last changed column of a row and records its cells as shown. If "abc"
// becomes "abd" the result is {2, 2}. With no change from ends up past to, which callers read as
// an empty range.
std::pair<int, int> TerminalWidget::showRow(GhosttyRenderState state, int row)
{
    uint16_t cols = 0;
    const TarvexVtCell *cells = GhosttyBindings::tarvex_vt_render_row(state, uint16_t(row), &cols);
    std::vector<TarvexVtCell> &shown = _shownRows[size_t(row)];
    const auto same = [](const TarvexVtCell &a, const TarvexVtCell &b) {
        // A cluster's text beyond its first code point is not in the cell: such a cell counts as changed.
        return a.codepoint == b.codepoint && a.fg == b.fg && a.bg == b.bg && a.flags == b.flags && a.extra == b.extra
               && !(a.flags & TARVEX_VT_FLAG_GRAPHEME);
    };
    int from = 0, to = int(cols) - 1;
    // Without an earlier copy of the same width there is nothing to compare with, and the full
    // range stands.
    if (cells && shown.size() == cols) {
        while (from <= to && same(cells[from], shown[size_t(from)]))
            ++from;
        while (to >= from && same(cells[to], shown[size_t(to)]))
            --to;
    }
    shown.assign(cells, cells + (cells ? cols : 0));
    return {from, to};
}

void TerminalWidget::updateCursorBlink()
{
    // Blinking needs an emulator, the configuration's consent, the program's request and focus;
    // losing one of them stops it.
    const bool blink = _emulator && _configuration.cursorBlinkFollowsTerminal && _modes.cursor_blink && hasFocus();
    // Called on every frame, so a running timer is left alone; starting it again each time would
    // keep the cursor from ever blinking during steady output.
    if (blink && !_blinkTimer.isActive()) {
        _blinkOn = true;
        _blinkTimer.start();
    } else if (!blink && _blinkTimer.isActive()) {
        _blinkTimer.stop();
        // The stopped cursor must be left in its shown phase, and its row repainted in case it was
        // hidden just then.
        _blinkOn = true;
        if (_lastCursorRow >= 0)
            update(rowRect(_lastCursorRow));
    }
}

void TerminalWidget::restartCursorBlink()
{
    // While typing the cursor stays shown: each key starts the blink over.
    if (!_blinkTimer.isActive())
        return;
    // Starting a running timer resets its interval, so the cursor stays visible for a full period
    // after the key.
    _blinkTimer.start();
    if (!_blinkOn && _lastCursorRow >= 0)
        update(rowRect(_lastCursorRow));
    _blinkOn = true;
}

QRect TerminalWidget::rowRect(int row) const
{
    const QSizeF cell = _renderer.cellSize();
    const int pad = _renderer.appearance().padding;
    // The extra pixel makes up for the top being rounded down. With cells 17.5 high and no
    // padding, row 3 spans 52.5 to 70, and the rectangle covers pixels 52 to 70.
    return QRect(0, pad + int(row * cell.height()), width(), int(std::ceil(cell.height())) + 1);
}

QRect TerminalWidget::cellsRect(int row, int from, int to) const
{
    // A cell beside them too: a wide character's other half, a glyph reaching over its cell.
    const QSizeF cell = _renderer.cellSize();
    const int pad = _renderer.appearance().padding;
    // With cells 8 wide and a padding of 4, column 5 alone gives 36 to 60, which is columns 4 to
    // 6.
    const int left = pad + int(std::floor((from - 1) * cell.width()));
    const int right = pad + int(std::ceil((to + 2) * cell.width()));
    return QRect(left, pad + int(row * cell.height()), right - left, int(std::ceil(cell.height())) + 1);
}

void TerminalWidget::paintEvent(QPaintEvent *event)
{
    QElapsedTimer paintTime;
    paintTime.start();
    // Drawing may take at most about half of the UI thread, so input and reading keep up.
    const auto adaptFrameRate = qScopeGuard([&] {
        _pacedFrameMs = std::max(_frameIntervalMs, int(2 * paintTime.elapsed()));
        _settleTimer.start();
    });
    QPainter painter(this);
    const TerminalAppearance &look = _renderer.appearance();
    painter.fillRect(event->rect(), _renderer.screenBackground());
    if (!_emulator)
        return;
    const GhosttyRenderState state = _emulator->renderState();
    const int rows = _emulator->renderRows();
    if (rows == 0)
        return;
    const QSizeF cell = _renderer.cellSize();
    const int pad = look.padding;
    // The damage is in widget coordinates, so the padding is taken off before dividing by the cell
    // height: with padding 4 and cells 20 high, a top of 50 is row 2. Clamping keeps damage in the
    // padding on an existing row.
    const int first = std::clamp(int((event->rect().top() - pad) / cell.height()), 0, rows - 1);
    const int last = std::clamp(int((event->rect().bottom() - pad) / cell.height()), 0, rows - 1);
    // From here on cell (0, 0) is at the origin, and the cursor and preedit painters rely on it.
    // The clip keeps wide glyphs out of the padding.
    painter.translate(pad, pad);
    painter.setClipRect(QRectF(0, 0, _emulator->renderCols() * cell.width(), rows * cell.height()));
    // The cells of the damage and one more each side, whose glyphs may reach into it.
    const int fromCol = int(std::floor((event->rect().left() - pad) / cell.width())) - 1;
    const int toCol = int((event->rect().right() - pad) / cell.width()) + 1;
    const bool anySelection = _selectionMode != SelectionMode::None;
    // With no selection an empty function is passed, so the renderer need not ask isSelected for
    // each cell.
    _renderer.paintRows(painter, state, first, last,
                        anySelection ? TerminalRenderer::SelectedFn([this](int r, int c) { return isSelected(r, c); })
                                     : TerminalRenderer::SelectedFn(),
                        fromCol, toCol);
    // The cursor is drawn over the cells, and composed text over the cursor.
    paintCursor(painter, first, last);
    if (!_preedit.isEmpty())
        paintPreedit(painter);
}

// The cursor's column and row in the rows now in view, or (-1, -1) when the render state has no
// cursor there or nothing is attached. Callers test y for a negative value.
QPoint TerminalWidget::cursorCell() const
{
    if (!_emulator)
        return {-1, -1};
    const GhosttyRenderState state = _emulator->renderState();
    uint8_t has = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE, &has);
    if (!has)
        return {-1, -1};
    uint16_t x = 0, y = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &x);
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &y);
    return {x, y};
}

void TerminalWidget::paintCursor(QPainter &painter, int first, int last)
{
    const TerminalAppearance &look = _renderer.appearance();
    const GhosttyRenderState state = _emulator->renderState();
    const QSizeF cell = _renderer.cellSize();
    uint8_t visible = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VISIBLE, &visible);
    const QPoint at = cursorCell();
    // Recorded before the returns below: the blink timer and the focus handlers need the row even
    // when this paint leaves the cursor out, or a cursor in its hidden phase would never be
    // repainted.
    _lastCursorRow = visible ? at.y() : -1;
    if (_lastCursorRow < 0)
        return;
    const uint16_t cx = uint16_t(at.x());
    const uint16_t cy = uint16_t(at.y());
    if (cy < first || cy > last || (_blinkTimer.isActive() && !_blinkOn))
        return;
    uint16_t cols = 0;
    const TarvexVtCell *row = GhosttyBindings::tarvex_vt_render_row(state, cy, &cols);
    // A wide character takes two cells, and the cursor covers both.
    const bool wide = row && cx < cols
                      && ((row[cx].flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT) == GHOSTTY_CELL_WIDE_WIDE;
    const QRectF box(cx * cell.width(), cy * cell.height(), cell.width() * (wide ? 2 : 1), cell.height());
    if (!hasFocus()) {
        painter.setPen(QPen(look.cursor, 1));
        // Without focus the cursor is an outline, whatever its shape. Moving the edges in by half
        // a pixel keeps the one-pixel pen inside the cell.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    switch (look.cursorShape) {
    case TerminalCursorShape::Bar: painter.fillRect(QRectF(box.left(), box.top(), 2, box.height()), look.cursor); break;
    case TerminalCursorShape::Underline:
        painter.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), look.cursor);
        break;
    case TerminalCursorShape::Block: {
        painter.fillRect(box, look.cursor);
        // The character under a block cursor stays readable.
        if (row && row[cx].codepoint > 0x20) {
            uint32_t points[16];
            // The count is capped at the buffer's 16 code points, so a longer cluster is cut
            // instead of being read past the end.
            const size_t n = std::min<size_t>(GhosttyBindings::tarvex_vt_render_cell_text(state, cy, cx, points, 16), 16);
            painter.setPen(look.background);
            painter.setFont(_renderer.font(row[cx].flags));
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromUcs4(reinterpret_cast<const char32_t *>(points), qsizetype(n)));
        }
        break;
    }
    }
}

// The text being composed sits over the cursor, underlined, until the input method commits it.
void TerminalWidget::paintPreedit(QPainter &painter)
{
    const QPoint at = cursorCell();
    if (at.y() < 0)
        return;
    const TerminalAppearance &look = _renderer.appearance();
    const QSizeF cell = _renderer.cellSize();
    const QFont &font = _renderer.font(0);
    // At least one cell wide, and wider if the text needs it, since the composed text is measured
    // as a string and not laid out on the grid.
    const qreal width = std::max(cell.width(), QFontMetricsF(font).horizontalAdvance(_preedit));
    const QRectF box(at.x() * cell.width(), at.y() * cell.height(), width, cell.height());
    painter.fillRect(box, look.background);
    painter.setPen(look.foreground);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, _preedit);
    painter.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), look.foreground);
}

void TerminalWidget::resizeEvent(QResizeEvent *) { syncSize(); }

void TerminalWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncSize();
}

// The grid follows the widget; the session follows the grid while the view is shown.
void TerminalWidget::syncSize()
{
    // With a width of 808, a padding of 4 and cells 10 wide, 80 columns fit. A widget too small
    // for a cell still gets a grid of 1 by 1.
    const QSizeF cell = _renderer.cellSize();
    const int pad = _renderer.appearance().padding;
    _cols = std::max(1, int((width() - 2 * pad) / cell.width()));
    _rows = std::max(1, int((height() - 2 * pad) / cell.height()));
    // A hidden view leaves the session's size alone; showEvent calls this again and catches up.
    if (_session && isVisible()) {
        const QScopedValueRollback sizing(_sizing, true);
        _session->resize(_cols, _rows);
    }
}

// Passes on Shift, Alt and Ctrl; other modifiers are dropped.
uint32_t TerminalWidget::mods(Qt::KeyboardModifiers modifiers) const
{
    uint32_t m = 0;
    if (modifiers & Qt::ShiftModifier)
        m |= TARVEX_VT_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        m |= TARVEX_VT_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        m |= TARVEX_VT_MOD_CTRL;
    return m;
}

// Tries the widget's own shortcuts, then special keys, then control characters, then plain text.
// The order matters: Ctrl+Shift+C would also match the control character branch and be sent as
// byte 3.
void TerminalWidget::keyPressEvent(QKeyEvent *event)
{
    if (!_emulator)
        return;
    const auto modifiers = event->modifiers();
    const int key = event->key();
    const bool ctrlShift = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
    if ((ctrlShift && key == Qt::Key_C)) {
        copySelection();
        return;
    }
    if ((ctrlShift && key == Qt::Key_V) || (modifiers == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        paste(QGuiApplication::clipboard()->text());
        return;
    }
    if (modifiers == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // Scrolls one line less than a page, so a line of the old page stays in view: 23 lines
        // with 24 rows.
        _emulator->scrollViewport(key == Qt::Key_PageUp ? _rows - 1 : -(_rows - 1));
        return;
    }
    // Only a key that sends something hides the pointer and brings the view to the
    // bottom: a bare Shift or Ctrl on the way to a shortcut leaves the scrollback shown.
    const auto typing = [this] {
        // Set once: Qt sends every set on to the window, a few microseconds of each echo.
        if (cursor().shape() != Qt::BlankCursor)
            setCursor(Qt::BlankCursor);
        restartCursorBlink();
        if (_configuration.scrollToBottomOnInput && _modes.viewport_offset > 0)
            _emulator->scrollToBottom();
    };
    const uint32_t m = mods(modifiers);
    // Comes before the text branch, because keys such as Return and Tab also carry text in Qt and
    // would otherwise be sent as bare characters.
    if (const uint32_t vk = vtKey(key)) {
        typing();
        // Qt reports Shift+Tab as a key of its own, Backtab. It was mapped to Tab above, so Shift
        // is always added to tell the two apart.
        _emulator->key(vk, key == Qt::Key_Backtab ? (m | TARVEX_VT_MOD_SHIFT) : m);
        return;
    }
    if ((modifiers & Qt::ControlModifier) && ((key >= Qt::Key_At && key <= Qt::Key_Underscore) || key == Qt::Key_Space)) {
        // Control characters: Ctrl+A is 1, Ctrl+[ is ESC, Ctrl+Space is NUL.
        const uint32_t control = key == Qt::Key_Space ? 0 : uint32_t(key) & 0x1F;
        const QByteArray byte(1, char(control));
        typing();
        // Alt is sent as an ESC prefix: Ctrl+Alt+A gives the bytes 1b 01.
        _session->sendInput((m & TARVEX_VT_MOD_ALT) ? QByteArray("\x1b") + byte : byte);
        return;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return;
    typing();
    // Shift is already part of the text, as in "A" for Shift+A, so only Alt is passed along.
    const uint32_t textMods = m & TARVEX_VT_MOD_ALT;
    // Going through UCS-4 keeps a character made of two UTF-16 units whole. Control codes without
    // Alt are sent as single bytes, past the emulator's character encoding.
    for (char32_t cp : text.toUcs4())
        if (cp >= 0x20 || textMods)
            _emulator->character(uint32_t(cp), textMods);
        else
            _session->sendInput(QByteArray(1, char(cp)));
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent *event)
{
    event->accept();
    if (!_emulator)
        return;
    const QString commit = event->commitString();
    // One event can both commit text and start new composition, so the commit is sent before
    // _preedit is replaced.
    if (!commit.isEmpty()) {
        if (_configuration.scrollToBottomOnInput && _modes.viewport_offset > 0)
            _emulator->scrollToBottom();
        _session->sendInput(commit.toUtf8());
    }
    // An empty string ends the composition. The whole widget is updated because the old text may
    // have been wider than the new.
    _preedit = event->preeditString();
    update();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle: {
        const QPoint at = cursorCell();
        // With the cursor scrolled out of view there is no place for a candidate window, so the
        // rectangle is empty.
        if (at.y() < 0)
            return QRect();
        const QSizeF cell = _renderer.cellSize();
        const int pad = _renderer.appearance().padding;
        return QRectF(pad + at.x() * cell.width(), pad + at.y() * cell.height(), cell.width(), cell.height())
            .toAlignedRect();
    }
    case Qt::ImFont: return _renderer.font(0);
    default: return QWidget::inputMethodQuery(query);
    }
}

// Needs an attached emulator. Positions outside the grid are clamped to its edge, so a drag that
// leaves the widget selects up to the nearest cell. With padding 4 and cells 8 wide, x = 30 is
// column 3.
QPoint TerminalWidget::cellAt(const QPointF &pos) const
{
    const QSizeF cell = _renderer.cellSize();
    const int pad = _renderer.appearance().padding;
    const int col = std::clamp(int((pos.x() - pad) / cell.width()), 0, std::max(0, _emulator->renderCols() - 1));
    const int row = std::clamp(int((pos.y() - pad) / cell.height()), 0, std::max(0, _emulator->renderRows() - 1));
    return {col, row};
}

// The absolute number of the top row in view. With 200 lines dropped, 1000 in the scrollback and a
// view 30 lines up, it is 1170. Dropped lines are counted so that a line keeps its number when
// older ones are discarded.
qint64 TerminalWidget::topLine() const
{
    return qint64(_modes.history_dropped) + _modes.scrollback_lines - _modes.viewport_offset;
}

// Holding Shift keeps the mouse for the widget, so text can be selected even while a program
// tracks the mouse.
bool TerminalWidget::reportsMouse(Qt::KeyboardModifiers modifiers) const
{
    return _modes.mouse_tracking != 0 && !(modifiers & Qt::ShiftModifier);
}

bool TerminalWidget::isSelected(int row, int col) const
{
    if (_selectionMode == SelectionMode::None)
        return false;
    const qint64 line = topLine() + row;
    CellPos a = _anchor, b = _head;
    if (_selectionMode == SelectionMode::Block) {
        return line >= std::min(a.line, b.line) && line <= std::max(a.line, b.line) && col >= std::min(a.col, b.col)
               && col <= std::max(a.col, b.col);
    }
    // The head may lie before the anchor after dragging backwards; local copies are swapped, so
    // the anchor stays where the drag began.
    if (b.line < a.line || (b.line == a.line && b.col < a.col))
        std::swap(a, b);
    if (line < a.line || line > b.line)
        return false;
    if (_selectionMode == SelectionMode::Line)
        return true;
    if (line == a.line && col < a.col)
        return false;
    if (line == b.line && col > b.col)
        return false;
    return true;
}

void TerminalWidget::startSelection(const QPointF &pos, SelectionMode mode)
{
    const QPoint cell = cellAt(pos);
    _selectionMode = mode;
    _anchor = _head = {topLine() + cell.y(), cell.x()};
    // Widens both ends over word characters within this row. A click on a blank or a bracket
    // leaves just that one cell.
    if (mode == SelectionMode::Word) {
        uint16_t cols = 0;
        const TarvexVtCell *row = GhosttyBindings::tarvex_vt_render_row(_emulator->renderState(), uint16_t(cell.y()), &cols);
        if (row && isWordChar(row[cell.x()].codepoint)) {
            int from = cell.x(), to = cell.x();
            while (from > 0 && isWordChar(row[from - 1].codepoint))
                --from;
            while (to + 1 < cols && isWordChar(row[to + 1].codepoint))
                ++to;
            _anchor.col = from;
            _head.col = to;
        }
    }
    captureSelection();
    update();
}

// Stores the text of each selected line in view, with its column range and whether it wraps.
// selectedText reads these pieces, so lines that have since scrolled out of view can still be
// copied.
void TerminalWidget::captureSelection()
{
    _selectedCols = _emulator->renderCols();
    const qint64 first = std::min(_anchor.line, _head.line);
    const qint64 last = std::max(_anchor.line, _head.line);
    // Drops pieces outside the current range, as when a drag moves back towards its anchor.
    for (auto it = _selected.begin(); it != _selected.end();)
        it = it.key() < first || it.key() > last ? _selected.erase(it) : std::next(it);
    for (int y = 0; y < _emulator->renderRows(); ++y) {
        const qint64 line = topLine() + y;
        if (line < first || line > last)
            continue;
        int from = -1, to = -1;
        for (int x = 0; x < _selectedCols; ++x)
            if (isSelected(y, x)) {
                if (from < 0)
                    from = x;
                to = x;
            }
        if (from < 0) {
            _selected.remove(line);
            continue;
        }
        _selected.insert(line, {from, to, rowText(y, from, to),
                                GhosttyBindings::tarvex_vt_render_row_wrapped(_emulator->renderState(), uint16_t(y))});
    }
}

// Ends the selection once its text is no longer what was captured. Only rows in view can be
// compared; selected lines elsewhere are checked when they scroll back in.
void TerminalWidget::checkSelection()
{
    if (_selectionMode == SelectionMode::None)
        return;
    const qint64 oldest = qint64(_modes.history_dropped);
    // A new width re-wraps the lines, so they are numbered anew.
    bool gone = _emulator->renderCols() != _selectedCols || std::min(_anchor.line, _head.line) < oldest;
    for (int y = 0; y < _emulator->renderRows() && !gone; ++y) {
        const auto piece = _selected.constFind(topLine() + y);
        gone = piece != _selected.cend() && rowText(y, piece->from, piece->to) != piece->text;
    }
    if (gone)
        clearSelection();
}

void TerminalWidget::clearSelection()
{
    if (_selectionMode == SelectionMode::None && _selected.isEmpty())
        return;
    _selectionMode = SelectionMode::None;
    _selected.clear();
    update();
}

void TerminalWidget::selectCells(int row, int col, int row2, int col2)
{
    if (!_emulator)
        return;
    // Callers can come between two frames, and topLine depends on _modes, so the modes are read
    // afresh before rows become absolute lines.
    _modes = _emulator->modes();
    _selectionMode = SelectionMode::Character;
    _anchor = {topLine() + row, col};
    _head = {topLine() + row2, col2};
    captureSelection();
    update();
}

void TerminalWidget::selectAll()
{
    if (!_emulator)
        return;
    _modes = _emulator->modes();
    // Takes the rows now in view as whole lines; the scrollback beyond them is not included.
    _selectionMode = SelectionMode::Line;
    _anchor = {topLine(), 0};
    _head = {topLine() + _emulator->renderRows() - 1, _emulator->renderCols() - 1};
    captureSelection();
    update();
}

QString TerminalWidget::rowText(int row, int from, int to)
{
    return TerminalScreenReader::rowText(_emulator->renderState(), row, from, to);
}

QStringList TerminalWidget::visibleLines()
{
    QStringList lines;
    if (!_emulator)
        return lines;
    for (int y = 0; y < _emulator->renderRows(); ++y)
        lines << rowText(y, 0, _emulator->renderCols() - 1);
    return lines;
}

QString TerminalWidget::selectedText()
{
    if (_selectionMode == SelectionMode::None || !_emulator)
        return {};
    QStringList lines;
    bool joinNext = false;
    for (const SelectedPiece &piece : std::as_const(_selected)) {
        // If "foo ba" wraps and the next row holds "r", the result is the single line "foo bar". A
        // block keeps one line per row, as its pieces are not continuous text.
        if (joinNext && !lines.isEmpty())
            lines.last() += piece.text;
        else
            lines << piece.text;
        // A wrapped row continues on the next one without a line break.
        joinNext = _selectionMode != SelectionMode::Block && piece.wrapped;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalWidget::copySelection()
{
    const QString text = selectedText();
    // Without selected text the clipboard keeps what it had.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// A program that tracks the mouse gets the press; otherwise the middle button pastes the selection
// clipboard and the left one starts selecting.
void TerminalWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (!_emulator)
        return;
    const QPoint cell = cellAt(event->position());
    if (reportsMouse(event->modifiers())) {
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        _emulator->mouseButton(cell.y(), cell.x(), button, true, mods(event->modifiers()));
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Each press within the double-click interval of the one before raises the count: 1 sets an
    // anchor, 2 takes a word, 3 or more take the line.
    _clickCount = _lastClick.isValid() && _lastClick.elapsed() < QApplication::doubleClickInterval() ? _clickCount + 1 : 1;
    _lastClick.start();
    _selecting = true;
    if (_clickCount >= 3)
        startSelection(event->position(), SelectionMode::Line);
    else if (_clickCount == 2)
        startSelection(event->position(), SelectionMode::Word);
    else if (event->modifiers() & Qt::AltModifier)
        startSelection(event->position(), SelectionMode::Block);
    else {
        // Only the anchor is set and the mode stays None, so a click without a drag selects
        // nothing. The first move picks the mode.
        clearSelection();
        _anchor = _head = {topLine() + cell.y(), cell.x()};
    }
}

// Qt delivers the second press of a double click as this event instead of a press; without
// forwarding it the count would miss one.
void TerminalWidget::mouseDoubleClickEvent(QMouseEvent *event) { mousePressEvent(event); }

void TerminalWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (cursor().shape() == Qt::BlankCursor)
        setCursor(Qt::IBeamCursor);
    if (!_emulator)
        return;
    const QPoint cell = cellAt(event->position());
    if (reportsMouse(event->modifiers())) {
        // From level 3 up, moves are always reported; at level 2 only while a button is held.
        if (_modes.mouse_tracking >= 3 || (_modes.mouse_tracking == 2 && event->buttons()))
            _emulator->mouseMove(cell.y(), cell.x(), mods(event->modifiers()));
        return;
    }
    if (!_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // After a double or triple click the mode is already Word or Line and is kept; only the head
    // follows the pointer.
    if (_selectionMode == SelectionMode::None)
        _selectionMode = (event->modifiers() & Qt::AltModifier) ? SelectionMode::Block : SelectionMode::Character;
    _head = {topLine() + cell.y(), cell.x()};
    captureSelection();
    update();
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_emulator)
        return;
    if (reportsMouse(event->modifiers())) {
        const QPoint cell = cellAt(event->position());
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        _emulator->mouseButton(cell.y(), cell.x(), button, false, mods(event->modifiers()));
        return;
    }
    _selecting = false;
    // Only platforms with a separate selection clipboard, such as X11, get the text on release;
    // the ordinary clipboard is left to copySelection.
    if (_selectionMode != SelectionMode::None && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

// Small deltas (touchpads, fine-grained wheels) add up until they make a whole line; a
// change of direction starts afresh.
int TerminalWidget::wheelLines(const QWheelEvent *event)
{
    const auto restart = [](auto &rest, auto delta) {
        if ((rest > 0 && delta < 0) || (rest < 0 && delta > 0))
            rest = 0;
        rest += delta;
    };
    const int pixels = event->pixelDelta().y();
    if (pixels != 0) {
        // With cells 20 high, two deltas of 12 pixels make 24: one line, with 4 kept for the next
        // event.
        restart(_wheelPixels, qreal(pixels));
        const int lines = int(_wheelPixels / _renderer.cellSize().height());
        _wheelPixels -= lines * _renderer.cellSize().height();
        return lines;
    }
    restart(_wheelAngle, event->angleDelta().y());
    // Division truncates towards zero, so both directions act alike: 50 gives 1 line and keeps 10,
    // -50 gives -1 and keeps -10.
    const int lines = _wheelAngle / kWheelAnglePerLine;
    _wheelAngle -= lines * kWheelAnglePerLine;
    return lines;
}

void TerminalWidget::wheelEvent(QWheelEvent *event)
{
    if (!_emulator)
        return;
    const int steps = wheelLines(event);
    if (steps == 0)
        return;
    const QPoint cell = cellAt(event->position());
    if (reportsMouse(event->modifiers())) {
        for (int i = 0; i < std::abs(steps); ++i) {
            // The wheel is reported as button 4 for up and 5 for down, one press per line.
            _emulator->mouseButton(cell.y(), cell.x(), steps > 0 ? 4 : 5, true, mods(event->modifiers()));
        }
        return;
    }
    if (_modes.alt_screen) {
        // Alternate scroll: the wheel sends arrow keys to full-screen programs.
        for (int i = 0; i < std::abs(steps); ++i)
            _emulator->key(steps > 0 ? TARVEX_VT_KEY_UP : TARVEX_VT_KEY_DOWN, 0);
        return;
    }
    _emulator->scrollViewport(steps);
}

void TerminalWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (_emulator)
        _emulator->focus(true);
    updateCursorBlink();
    // The cursor changes between filled and outlined with the focus, so its row is redrawn even
    // when it does not blink.
    if (_lastCursorRow >= 0)
        update(rowRect(_lastCursorRow));
}

void TerminalWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (_emulator)
        _emulator->focus(false);
    updateCursorBlink();
    if (_lastCursorRow >= 0)
        update(rowRect(_lastCursorRow));
}
