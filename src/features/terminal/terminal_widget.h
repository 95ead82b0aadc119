#pragma once

// The terminal view: shows the terminal session attached to it, turns keys, input-method
// text, pastes and the mouse into input for its program, and sizes the session to its grid.
#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_renderer.h"
#include "features/terminal/terminal_setup.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

class TerminalWidget : public QWidget {
    Q_OBJECT
public:
    explicit TerminalWidget(const TerminalConfiguration &configuration, QWidget *parent = nullptr);
    ~TerminalWidget() override;

    // Shows the session from now on; the view it had before lets it go.
    void attach(TerminalSession *session);
    // Lets the session go; its program and screen stay as they are.
    void detach();
    TerminalSession *session() const { return _session; }

    void setAppearance(const TerminalAppearance &appearance);
    const TerminalAppearance &appearance() const { return _renderer.appearance(); }

    // Text pasted as the user would paste it (bracketed when the program asked for it).
    void paste(const QString &text);
    void clear();
    void scrollToTop();
    void scrollToBottom();
    // Moves the view that many lines back into the scrollback (negative: forward).
    void scrollLines(int lines);

    int columns() const { return _cols; }
    int rows() const { return _rows; }
    QString title() const { return _title; }
    bool cursorBlinking() const { return _blinkTimer.isActive(); }

    // Text of the visible rows, trailing blanks removed.
    QStringList visibleLines();
    QString selectedText();
    void selectAll();
    void copySelection();
    // Selects from cell (row, col) to cell (row2, col2) of the viewport, inclusive.
    void selectCells(int row, int col, int row2, int col2);

    // Paints the next frame now instead of at the next refresh tick.
    void renderNow();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void titleChanged(const QString &title);
    void bell();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    enum class SelectionMode { None, Character, Word, Line, Block };
    struct CellPos {
        qint64 line = 0; // counted from the first line the terminal ever had
        int col = 0;
    };
    // The selected cells of one line and the text they held when selected.
    struct SelectedPiece {
        int from = 0;
        int to = 0;
        QString text;
        bool wrapped = false;
    };

    void scheduleFrame();
    // A change that came while the frame timer ran is drawn when it runs out.
    void pacedFrame();
    // Takes the changed rows; `now` paints them before returning instead of on a later turn.
    void frame(bool now = false);
    void settleScreenImage();
    void syncSize();
    // The cursor's cell in the viewport, (-1, -1) when it is not on screen.
    QPoint cursorCell() const;
    void paintCursor(QPainter &painter, int first, int last);
    void paintPreedit(QPainter &painter);
    int wheelLines(const QWheelEvent *event);
    void updateCursorBlink();
    void restartCursorBlink();
    QRect rowRect(int row) const;
    // Cells [from, to] of a row, with a cell more each side.
    QRect cellsRect(int row, int from, int to) const;
    // Remembers a row as the render state has it now; returns the columns that differ from
    // what was remembered, [first, second] (none when first > second; all when nothing was).
    std::pair<int, int> showRow(GhosttyRenderState state, int row);
    QPoint cellAt(const QPointF &pos) const;
    qint64 topLine() const;
    bool isSelected(int row, int col) const;
    void startSelection(const QPointF &pos, SelectionMode mode);
    // Keeps the text of the selected cells now on screen, for copying once they scrolled away.
    void captureSelection();
    // Drops the selection once its text left the scrollback or was written over.
    void checkSelection();
    void clearSelection();
    QString rowText(int row, int from, int to);
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    uint32_t mods(Qt::KeyboardModifiers modifiers) const;

    TerminalConfiguration _configuration;
    QPointer<TerminalSession> _session;
    TerminalEmulator *_emulator = nullptr; // the attached session's
    TerminalRenderer _renderer;
    TarvexVtModes _modes{};
    QString _title;
    int _cols;
    int _rows;
    QTimer _frameTimer;
    QTimer _settleTimer; // a frame after the last paint
    bool _framePending = false;
    bool _sizing = false; // the grid follows the widget's size or colours: no painting in between
    int _frameIntervalMs = 16;
    // The pace while changes keep coming: longer than a refresh when painting is slow.
    int _pacedFrameMs = 16;
    QTimer _blinkTimer;
    bool _blinkOn = true;
    QTimer _textBlinkTimer; // SGR 5 text
    bool _textBlinkOn = true;
    int _lastCursorRow = -1;
    std::vector<std::vector<TarvexVtCell>> _shownRows; // each row as last taken from the render state
    QPoint _lastCursorCell{-1, -1};
    QPoint _framedCursor{-1, -1}; // where the last frame showed the cursor, (-1, -1) hidden
    qint64 _framedTopLine = -1; // the history line at the top of the last frame
    QString _preedit; // text the input method is composing
    // What the wheel or touchpad moved short of a whole line.
    int _wheelAngle = 0;
    qreal _wheelPixels = 0;

    SelectionMode _selectionMode = SelectionMode::None;
    CellPos _anchor;
    CellPos _head;
    QMap<qint64, SelectedPiece> _selected; // by line
    int _selectedCols = 0;
    bool _selecting = false;
    QElapsedTimer _lastClick;
    int _clickCount = 0;
};
