// Resizing: the primary screen and its scrollback are re-wrapped (soft-wrapped lines rejoin
// and wrap again at the new width; the cursor stays on its character); the alternate
// screen is cut or padded, its program redraws it.
#include "vt_terminal.h"

#include <algorithm>

using namespace tarvex::vt;

namespace {

// A row one column wide holding a wide character: its right half has no room.
bool lonelyWide(const Row &row) { return row.cells.size() == 1 && wideOf(row.cells[0]) == kWide; }

// One logical line: the cells of rows joined by soft wraps.
struct Line {
    std::vector<TarvexVtCell> cells;
    std::vector<CellExtra> extras; // col is the offset in the line
    uint8_t semantic = 0;
};

void appendRow(Line &line, const Row &row)
{
    size_t used = row.cells.size();
    if (row.wrap) {
        // A wide character that did not fit left an empty head at the end.
        if (used > 0 && wideOf(row.cells[used - 1]) == kWideHead)
            --used;
    } else {
        used = row.used();
    }
    const size_t base = line.cells.size();
    line.cells.insert(line.cells.end(), row.cells.begin(), row.cells.begin() + long(used));
    if (lonelyWide(row))
        line.cells.push_back(wideTailOf(row.cells[0])); // the line keeps both halves
    for (const auto &e : row.extras)
        if (e.col < used)
            line.extras.push_back({uint16_t(std::min<size_t>(base + e.col, 0xFFFF)), e.marks});
    if (base == 0)
        line.semantic = row.semantic;
}

// Wraps one logical line into rows of `cols`; `offset` (a cell of the line) is mapped to
// its row index (counted from `first`) and column.
void rewrap(const Line &line, uint16_t cols, std::vector<Row> &out, long offset, long *cursorRow, int *cursorCol)
{
    const size_t first = out.size();
    if (offset > 0 && offset < long(line.cells.size()) && wideOf(line.cells[size_t(offset)]) == kWideTail)
        --offset; // on the right half of a wide character: stay with it
    out.emplace_back();
    out.back().cells.assign(cols, TarvexVtCell{});
    out.back().semantic = line.semantic;
    int x = 0;
    size_t nextExtra = 0;
    std::vector<size_t> order(line.extras.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return line.extras[a].col < line.extras[b].col; });
    auto newRow = [&] {
        out.back().wrap = true;
        out.emplace_back();
        out.back().cells.assign(cols, TarvexVtCell{});
        x = 0;
    };
    for (size_t i = 0; i < line.cells.size(); ++i) {
        const TarvexVtCell &c = line.cells[i];
        const uint16_t w = wideOf(c);
        if (w == kWideTail)
            continue;
        const bool wide = w == kWide;
        // A wide character keeps its width at one column too, without room for its right half.
        const int span = wide ? std::min<int>(2, cols) : 1;
        if (x + span > cols) {
            if (wide && x < cols) {
                TarvexVtCell head{};
                head.flags = kWideHead;
                out.back().set(x, head);
            }
            newRow();
        }
        if (long(i) == offset) {
            *cursorRow = long(out.size() - 1 - first);
            *cursorCol = x;
        }
        Row &r = out.back();
        TarvexVtCell cell = c;
        if (!wide)
            cell.flags &= uint16_t(~kWideBits);
        r.set(x, cell);
        while (nextExtra < order.size() && line.extras[order[nextExtra]].col < i)
            ++nextExtra;
        if (nextExtra < order.size() && line.extras[order[nextExtra]].col == i)
            r.extras.push_back({uint16_t(x), line.extras[order[nextExtra]].marks});
        if (span == 2) {
            TarvexVtCell tail = i + 1 < line.cells.size() && wideOf(line.cells[i + 1]) == kWideTail
                                    ? line.cells[i + 1]
                                    : TarvexVtCell{};
            tail.flags = uint16_t((tail.flags & ~kWideBits) | kWideTail);
            r.set(x + 1, tail);
        }
        x += span;
    }
    if (offset >= long(line.cells.size()) && *cursorRow < 0) {
        // The cursor is past the text (after a prompt, say): as far past it as before.
        long col = x + (offset - long(line.cells.size()));
        while (col > cols) {
            newRow();
            out[out.size() - 2].wrap = false;
            col -= cols;
        }
        // col == cols: at the edge with the wrap still pending.
        *cursorRow = long(out.size() - 1 - first);
        *cursorCol = int(col);
    }
}

} // namespace

void GhosttyTerminalImpl::reflowPrimary(uint16_t newCols, uint16_t newRows, Cursor &cur)
{
    // The screen rows down to the last with content or the cursor.
    auto &screenRows = primary.ordered();
    int end = cur.y;
    for (int y = rows - 1; y > end; --y)
        if (screenRows[size_t(y)].used() > 0) {
            end = y;
            break;
        }
    std::vector<Row> out;
    long cursorRow = cur.y;
    int cursorCol = cur.x;
    bool pendingWrap = cur.pendingWrap;
    if (newCols == cols) {
        // Only the height changes: rows move between the screen and the history as they are.
        for (int y = 0; y <= end; ++y)
            out.push_back(std::move(screenRows[size_t(y)]));
    } else {
        // The history's lines keep their text and break anew (Scrollback::setWidth); the
        // screen's lines, with the one the history ends in if it runs on, are re-wrapped here.
        std::vector<Row> source;
        scrollback.popNewest(scrollback.openRows(), source);
        const int cursorAt = cur.y + int(source.size());
        for (int y = 0; y <= end; ++y)
            source.push_back(std::move(screenRows[size_t(y)]));
        scrollback.setWidth(newCols);

        std::vector<Line> lines;
        long cursorLine = -1, cursorOffset = 0;
        Line current;
        bool open = false;
        for (size_t y = 0; y < source.size(); ++y) {
            const Row &row = source[y];
            if (int(y) == cursorAt) {
                // A pending wrap is past the cell at the cursor: both halves of a lonely wide one.
                const int past = !cur.pendingWrap ? 0 : lonelyWide(row) ? 2 : 1;
                cursorLine = long(lines.size());
                cursorOffset = long(current.cells.size()) + cur.x + past;
            }
            appendRow(current, row);
            open = true;
            if (!row.wrap) {
                lines.push_back(std::move(current));
                current = Line{};
                open = false;
            }
        }
        if (open)
            lines.push_back(std::move(current));
        cursorRow = -1;
        cursorCol = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t before = out.size();
            long row = -1;
            int col = 0;
            rewrap(lines[i], newCols, out, long(i) == cursorLine ? cursorOffset : -1, &row, &col);
            if (long(i) == cursorLine) {
                cursorRow = long(before) + row;
                cursorCol = col;
            }
        }
        if (cursorRow < 0) {
            out.emplace_back();
            out.back().cells.assign(newCols, TarvexVtCell{});
            cursorRow = long(out.size()) - 1;
        }
        pendingWrap = false;
    }
    // The screen is the last rows up to the cursor line, taken back from the history when
    // the screen grows; what is above it goes to the history.
    const long history = long(scrollback.size());
    const long last = history + std::max<long>(cursorRow, long(out.size()) - 1);
    const long screenEnd = std::min<long>(last, history + cursorRow + newRows - 1);
    const long screenTop = std::max<long>(0, screenEnd - newRows + 1);
    long outTop = screenTop - history; // out's index of the screen's top row
    if (outTop < 0) {
        std::vector<Row> back;
        scrollback.popNewest(size_t(-outTop), back);
        out.insert(out.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        outTop = 0;
    } else {
        for (long i = 0; i < outTop; ++i)
            scrollback.push(out[size_t(i)]);
    }
    screenRows.clear();
    for (long i = outTop; i <= outTop + screenEnd - screenTop && i < long(out.size()); ++i)
        screenRows.push_back(std::move(out[size_t(i)]));
    while (screenRows.size() < newRows) {
        screenRows.emplace_back();
        screenRows.back().cells.assign(newCols, TarvexVtCell{});
    }
    cur.y = int(cursorRow + history - screenTop);
    cur.pendingWrap = pendingWrap;
    cur.x = cursorCol;
    if (cur.x >= newCols) {
        cur.x = newCols - 1;
        cur.pendingWrap = true;
    }
}

void GhosttyTerminalImpl::resize(uint16_t c, uint16_t r)
{
    if (c == cols && r == rows)
        return;
    checkSize(c, r);
    ++generation;
    Cursor &primaryCursor = altScreen ? saved[0].cursor : cursor;
    reflowPrimary(c, r, primaryCursor);

    // The alternate screen keeps its top rows and the cursor's line.
    auto &altRows = alt.ordered();
    if (r < rows) {
        const int drop = altScreen ? std::clamp(cursor.y - (r - 1), 0, rows - r) : 0;
        altRows.erase(altRows.begin(), altRows.begin() + drop);
        if (altScreen)
            cursor.y -= drop;
    }
    alt.resize(c, r, TarvexVtCell{});

    cols = c;
    rows = r;
    for (auto *s : {&primary, &alt})
        for (auto &row : s->unordered())
            row.changed = generation;
    const size_t oldStops = tabStops.size();
    tabStops.resize(cols, false);
    for (size_t x = (oldStops + 7) / 8 * 8; x < cols; x += 8)
        tabStops[x] = true;
    resetMargins();
    clampCursor();
    for (auto &s : saved) {
        s.cursor.y = std::clamp(s.cursor.y, 0, rows - 1);
        if (s.cursor.x >= cols) {
            s.cursor.x = cols - 1;
            s.cursor.pendingWrap = false;
        }
    }
    last.valid = false;
    mouseRow = mouseCol = -1;
    viewportOffset = 0;
    viewCache.clear();
    ++layoutGeneration;
}
