/*
 * Turns the cells of the terminal's render state back into text. cursorLine brings that state up
 * to date, finds the cursor's row, widens it to the block of rows the terminal wrapped together
 * and joins what rowText returns for each. looksLikePrompt is a separate test on a plain string
 * and touches no terminal.
 */
#include "features/terminal/terminal_screen_reader.h"

#include "features/terminal/terminal_session.h"
#include "features/terminal/terminal_widget.h"

#include <QRegularExpression>
#include <algorithm>

QString TerminalScreenReader::rowText(GhosttyRenderState state, int row, int from, int to)
{
    uint16_t cols = 0;
    const TarvexVtCell *cells = GhosttyBindings::tarvex_vt_render_row(state, uint16_t(row), &cols);
    QString text;
    if (!cells)
        return text;
    for (int x = std::max(0, from); x <= std::min<int>(to, cols - 1); ++x) {
        const auto wide = (cells[x].flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT;
        // A wide character takes two cells and the second holds no text of its own; without the
        // skip it would add a space after the character.
        if (wide == GHOSTTY_CELL_WIDE_SPACER_TAIL)
            continue;
        uint32_t points[16];
        // The count is cut to 16 so that fromUcs4 stays inside the buffer.
        const size_t n = std::min<size_t>(
            GhosttyBindings::tarvex_vt_render_cell_text(state, uint16_t(row), uint16_t(x), points, 16), 16);
        text += n ? QString::fromUcs4(reinterpret_cast<const char32_t *>(points), qsizetype(n)) : QStringLiteral(" ");
    }
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

std::optional<TerminalScreenLine> TerminalScreenReader::cursorLine(TerminalSession &session)
{
    TerminalEmulator &emulator = session.emulator();
    emulator.waitUntilParsed();
    // A view draws what it copies; copying behind its back would leave rows undrawn.
    if (auto *view = qobject_cast<TerminalWidget *>(session.view()))
        view->renderNow();
    else
        emulator.updateRenderState();
    const GhosttyRenderState state = emulator.renderState();
    uint8_t has = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_HAS_VALUE, &has);
    if (!has)
        return std::nullopt;
    uint16_t x = 0, y = 0;
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &x);
    GhosttyBindings::ghostty_render_state_get(state, GHOSTTY_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &y);
    const int cols = emulator.renderCols();
    const int rows = emulator.renderRows();
    int first = y;
    // A row's wrapped flag says it runs on into the next row. With the cursor on row 4 and rows 3
    // and 4 flagged, first becomes 3 and last becomes 5.
    while (first > 0 && GhosttyBindings::tarvex_vt_render_row_wrapped(state, uint16_t(first - 1)))
        --first;
    int last = y;
    while (last + 1 < rows && GhosttyBindings::tarvex_vt_render_row_wrapped(state, uint16_t(last)))
        ++last;
    TerminalScreenLine line;
    for (int row = first; row <= last; ++row) {
        QString text = rowText(state, row, 0, cols - 1);
        // A wrapped row is full: blanks at its end belong to the line.
        if (row < last)
            text = text.leftJustified(cols, QLatin1Char(' '));
        // Must run before the row is appended, while line.text holds just the rows above. The last
        // row has lost its trailing blanks, so the cursor is held to the end of the text: column
        // 10 on a row reading "ls" adds 2.
        if (row == y)
            line.cursor = line.text.size() + std::min<qsizetype>(x, text.size());
        line.text += text;
    }
    return line;
}

bool TerminalScreenReader::looksLikePrompt(const QString &beforeCursor)
{
    static const QRegularExpression prompt(QStringLiteral("[$#%>]\\s?$"));
    return prompt.match(beforeCursor).hasMatch();
}
