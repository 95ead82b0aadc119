#include "vt_terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using tarvex::vt::Row;

namespace {

GhosttyTerminalImpl *self(void *user) { return static_cast<GhosttyTerminalImpl *>(user); }

uint32_t colorFromVterm(const VTermColor &c, bool isForeground)
{
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return TARVEX_VT_COLOR_DEFAULT;
    if (VTERM_COLOR_IS_INDEXED(&c))
        return TARVEX_VT_COLOR_PALETTE | c.indexed.idx;
    return TARVEX_VT_COLOR_RGB | (uint32_t(c.rgb.red) << 16) | (uint32_t(c.rgb.green) << 8) | c.rgb.blue;
}

void defaultColors(GhosttyRenderStateColors &colors)
{
    static const uint32_t base[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                      0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                      0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    auto rgb = [](uint32_t v) {
        return GhosttyColorRgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    colors.size = sizeof(GhosttyRenderStateColors);
    colors.background = rgb(0x000000);
    colors.foreground = rgb(0xe5e5e5);
    colors.cursor_has_value = false;
    for (int i = 0; i < 16; ++i)
        colors.palette[i] = rgb(base[i]);
    static const uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        colors.palette[16 + i] = {levels[(i / 36) % 6], levels[(i / 6) % 6], levels[i % 6]};
    for (int i = 0; i < 24; ++i) {
        uint8_t g = uint8_t(8 + 10 * i);
        colors.palette[232 + i] = {g, g, g};
    }
}

// ---- libvterm state callbacks ----

int onPutglyph(VTermGlyphInfo *info, VTermPos pos, void *user)
{
    auto *t = self(user);
    auto &screen = t->screen();
    if (pos.row < 0 || pos.row >= t->rows || pos.col < 0 || pos.col >= t->cols)
        return 1;
    Row &row = screen.rows[pos.row];
    const int width = info->width;

    if (pos.col == 0 && t->lastGlyphAtEdge && t->movesSinceGlyph <= 1 && pos.row > 0
        && (t->lastGlyphRow == pos.row - 1 || t->lastGlyphRow == pos.row)) {
        Row &prev = screen.rows[pos.row - 1];
        prev.wrap = true;
        prev.changed = t->generation;
    }
    t->lastGlyphAtEdge = pos.col + std::max(width, 1) >= t->cols;
    t->lastGlyphRow = pos.row;
    t->movesSinceGlyph = 0;

    TarvexVtCell *cells = row.cells.data();
    // Overwriting half of a wide glyph leaves the other half blank.
    const uint16_t wideBits = cells[pos.col].flags & TARVEX_VT_FLAG_WIDE_MASK;
    if (wideBits == (GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT) && pos.col > 0)
        cells[pos.col - 1] = t->blank();
    else if (wideBits == (GHOSTTY_CELL_WIDE_WIDE << TARVEX_VT_FLAG_WIDE_SHIFT) && width < 2
             && pos.col + 1 < t->cols)
        cells[pos.col + 1] = t->blank();

    TarvexVtCell cell = t->pen;
    cell.codepoint = info->chars[0];
    if (info->protected_cell)
        cell.flags |= TARVEX_VT_FLAG_PROTECTED;
    if (!row.extras.empty())
        row.dropExtras(pos.col, pos.col + 1);
    if (info->chars[0] && info->chars[1]) {
        std::u32string marks;
        for (int i = 1; info->chars[i]; ++i)
            marks.push_back(info->chars[i]);
        row.extras.push_back({uint16_t(pos.col), std::move(marks)});
        cell.flags |= TARVEX_VT_FLAG_GRAPHEME;
    }
    if (width == 2) {
        cell.flags |= GHOSTTY_CELL_WIDE_WIDE << TARVEX_VT_FLAG_WIDE_SHIFT;
        if (pos.col + 1 < t->cols) {
            TarvexVtCell tail = t->pen;
            tail.codepoint = 0;
            tail.flags |= GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT;
            cells[pos.col + 1] = tail;
        }
    }
    cells[pos.col] = cell;
    row.changed = t->generation;
    return 1;
}

int onMovecursor(VTermPos pos, VTermPos oldpos, int visible, void *user)
{
    auto *t = self(user);
    t->cursor = pos;
    t->cursorVisible = visible;
    ++t->movesSinceGlyph;
    auto &rows = t->screen().rows;
    if (oldpos.row >= 0 && oldpos.row < t->rows)
        rows[oldpos.row].changed = t->generation;
    if (pos.row >= 0 && pos.row < t->rows)
        rows[pos.row].changed = t->generation;
    return 1;
}

int onScrollrect(VTermRect rect, int downward, int rightward, void *user)
{
    auto *t = self(user);
    auto &rows = t->screen().rows;
    const TarvexVtCell blank = t->blank();
    const int top = rect.start_row, bottom = rect.end_row, height = bottom - top;
    const bool fullWidth = rect.start_col == 0 && rect.end_col == t->cols;

    if (downward != 0 && fullWidth) {
        const int n = std::min(std::abs(downward), height);
        if (downward > 0) {
            // Lines leaving the top of the primary screen go to the scrollback.
            for (int i = 0; i < n; ++i) {
                if (top == 0 && !t->altScreen)
                    t->pushToScrollback(rows[top + i]);
                rows[top + i].reset(t->cols, blank);
            }
            std::rotate(rows.begin() + top, rows.begin() + top + n, rows.begin() + bottom);
        } else {
            for (int i = 0; i < n; ++i)
                rows[bottom - 1 - i].reset(t->cols, blank);
            std::rotate(rows.begin() + top, rows.begin() + bottom - n, rows.begin() + bottom);
        }
        for (int r = top; r < bottom; ++r)
            rows[r].changed = t->generation;
        return 1;
    }

    // Partial-width scrolls (margins, insert/delete characters): move cells.
    const int left = rect.start_col, right = rect.end_col, width = right - left;
    if (downward != 0) {
        const int n = std::min(std::abs(downward), height);
        if (downward > 0)
            for (int r = top; r < bottom; ++r) {
                if (r + n < bottom)
                    std::copy(rows[r + n].cells.begin() + left, rows[r + n].cells.begin() + right,
                              rows[r].cells.begin() + left);
                else
                    rows[r].fill(left, right, blank);
            }
        else
            for (int r = bottom - 1; r >= top; --r) {
                if (r - n >= top)
                    std::copy(rows[r - n].cells.begin() + left, rows[r - n].cells.begin() + right,
                              rows[r].cells.begin() + left);
                else
                    rows[r].fill(left, right, blank);
            }
    }
    if (rightward != 0) {
        const int n = std::min(std::abs(rightward), width);
        for (int r = top; r < bottom; ++r) {
            auto *cells = rows[r].cells.data();
            rows[r].dropExtras(left, right);
            if (rightward > 0) {
                std::memmove(cells + left, cells + left + n, sizeof(TarvexVtCell) * (width - n));
                rows[r].fill(right - n, right, blank);
            } else {
                std::memmove(cells + left + n, cells + left, sizeof(TarvexVtCell) * (width - n));
                rows[r].fill(left, left + n, blank);
            }
        }
    }
    for (int r = top; r < bottom; ++r)
        rows[r].changed = t->generation;
    return 1;
}

int onErase(VTermRect rect, int selective, void *user)
{
    auto *t = self(user);
    auto &rows = t->screen().rows;
    const TarvexVtCell blank = t->blank();
    for (int r = std::max(rect.start_row, 0); r < std::min<int>(rect.end_row, t->rows); ++r) {
        Row &row = rows[r];
        if (selective) {
            for (int c = rect.start_col; c < std::min<int>(rect.end_col, t->cols); ++c)
                if (!(row.cells[c].flags & TARVEX_VT_FLAG_PROTECTED)) {
                    row.cells[c] = blank;
                    row.dropExtras(c, c + 1);
                }
        } else {
            row.fill(rect.start_col, rect.end_col, blank);
        }
        if (rect.end_col >= t->cols)
            row.wrap = false;
        row.changed = t->generation;
    }
    return 1;
}

int onInitpen(void *user)
{
    self(user)->pen = TarvexVtCell{};
    return 1;
}

int onSetpenattr(VTermAttr attr, VTermValue *val, void *user)
{
    auto &pen = self(user)->pen;
    auto flag = [&](uint16_t bit) {
        pen.flags = val->boolean ? (pen.flags | bit) : (pen.flags & ~bit);
    };
    switch (attr) {
    case VTERM_ATTR_BOLD: flag(TARVEX_VT_FLAG_BOLD); break;
    case VTERM_ATTR_ITALIC: flag(TARVEX_VT_FLAG_ITALIC); break;
    case VTERM_ATTR_BLINK: flag(TARVEX_VT_FLAG_BLINK); break;
    case VTERM_ATTR_REVERSE: flag(TARVEX_VT_FLAG_INVERSE); break;
    case VTERM_ATTR_STRIKE: flag(TARVEX_VT_FLAG_STRIKE); break;
    case VTERM_ATTR_UNDERLINE: {
        // libvterm: 1 single, 2 double, 3 curly.
        uint16_t kind = uint16_t(std::clamp(val->number, 0, 3));
        pen.flags = (pen.flags & ~TARVEX_VT_FLAG_UNDERLINE_MASK) | (kind << TARVEX_VT_FLAG_UNDERLINE_SHIFT);
        break;
    }
    case VTERM_ATTR_FOREGROUND: pen.fg = colorFromVterm(val->color, true); break;
    case VTERM_ATTR_BACKGROUND: pen.bg = colorFromVterm(val->color, false); break;
    default: break;
    }
    return 1;
}

int onSettermprop(VTermProp prop, VTermValue *val, void *user)
{
    auto *t = self(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: t->cursorVisible = val->boolean; break;
    case VTERM_PROP_CURSORBLINK: t->cursorBlink = val->boolean; break;
    case VTERM_PROP_REVERSE:
        t->reverseVideo = val->boolean;
        ++t->layoutGeneration;
        break;
    case VTERM_PROP_MOUSE: t->mouseTracking = uint8_t(val->number); break;
    case VTERM_PROP_CURSORSHAPE:
        t->cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE
                             ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE
                         : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT
                             ? GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR
                             : GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
        break;
    case VTERM_PROP_ALTSCREEN:
        if (bool(val->boolean) != t->altScreen) {
            t->altScreen = val->boolean;
            if (t->altScreen)
                for (auto &row : t->alt.rows)
                    row.reset(t->cols, TarvexVtCell{});
            t->viewportOffset = 0;
            ++t->layoutGeneration;
        }
        break;
    case VTERM_PROP_TITLE:
        t->title = val->string ? val->string : "";
        if (t->onTitleChanged)
            t->onTitleChanged(t, nullptr);
        break;
    default: break;
    }
    return 1;
}

int onBell(void *user)
{
    auto *t = self(user);
    if (t->onBell)
        t->onBell(t, nullptr);
    return 1;
}

int onResize(int rows, int cols, VTermPos *delta, void *user)
{
    auto *t = self(user);
    const uint16_t newRows = uint16_t(rows), newCols = uint16_t(cols);
    // Shrinking: keep the cursor line on screen by moving top lines into the scrollback.
    if (newRows < t->rows) {
        auto &active = t->screen().rows;
        int excess = std::max(0, t->cursor.row - (newRows - 1));
        for (int i = 0; i < excess && !t->altScreen; ++i)
            t->pushToScrollback(active[i]);
        active.erase(active.begin(), active.begin() + excess);
        delta->row -= excess;
    } else if (newRows > t->rows && !t->altScreen) {
        // Growing: bring scrollback lines back above the screen.
        int extra = newRows - t->rows;
        while (extra > 0 && t->scrollback.size() > 0) {
            Row row;
            t->scrollback.popNewest(row);
            t->primary.rows.insert(t->primary.rows.begin(), std::move(row));
            ++delta->row;
            --extra;
        }
    }
    t->cols = newCols;
    t->rows = newRows;
    t->primary.resize(newCols, newRows, TarvexVtCell{});
    t->alt.resize(newCols, newRows, TarvexVtCell{});
    t->viewportOffset = 0;
    ++t->layoutGeneration;
    return 1;
}

int onSetlineinfo(int, const VTermLineInfo *, const VTermLineInfo *, void *) { return 1; }

const VTermStateCallbacks stateCallbacks = {
    onPutglyph, onMovecursor, onScrollrect, nullptr, onErase, onInitpen,
    onSetpenattr, onSettermprop, onBell, onResize, onSetlineinfo,
};

// ---- Sequences libvterm leaves to us ----

void answer(GhosttyTerminalImpl *t, const std::string &bytes) { t->writeToPty(bytes.data(), bytes.size()); }

GhosttyDeviceAttributes deviceAttributes(GhosttyTerminalImpl *t)
{
    GhosttyDeviceAttributes da{};
    da.primary_conformance_level = 62;
    da.secondary_terminal_type = 1;
    if (t->onDeviceAttributes) {
        GhosttyDeviceAttributes asked{};
        if (t->onDeviceAttributes(t, nullptr, &asked))
            da = asked;
    }
    return da;
}

std::string primaryDeviceAttributes(GhosttyTerminalImpl *t)
{
    auto da = deviceAttributes(t);
    std::string out = "\x1b[?" + std::to_string(da.primary_conformance_level);
    for (int i = 0; i < std::min<int>(da.primary_feature_count, 16); ++i)
        out += ";" + std::to_string(da.primary_features[i]);
    return out + "c";
}

std::string secondaryDeviceAttributes(GhosttyTerminalImpl *t)
{
    auto da = deviceAttributes(t);
    return "\x1b[>" + std::to_string(da.secondary_terminal_type) + ";"
           + std::to_string(da.secondary_firmware_version) + ";" + std::to_string(da.secondary_cartridge) + "c";
}

int fallbackControl(unsigned char control, void *user)
{
    auto *t = self(user);
    if (control == 0x05 && t->onEnquiry) {
        GhosttyString s = t->onEnquiry(t, nullptr);
        if (s.ptr && s.len)
            t->writeToPty(reinterpret_cast<const char *>(s.ptr), s.len);
        return 1;
    }
    return 0;
}

int fallbackCsi(const char *leader, const long args[], int argcount, const char *intermed, char command,
                void *user)
{
    auto *t = self(user);
    const char lead = leader ? leader[0] : 0;
    if (intermed && intermed[0])
        return 0;
    const long first = argcount > 0 ? CSI_ARG(args[0]) : CSI_ARG_MISSING;
    if (command == 'q' && lead == '>') {
        if (t->onXtversion) {
            GhosttyString s = t->onXtversion(t, nullptr);
            if (s.ptr && s.len)
                answer(t, "\x1bP>|" + std::string(reinterpret_cast<const char *>(s.ptr), s.len) + "\x1b\\");
        }
        return 1;
    }
    if (command == 't' && !lead && (first == 18 || first == 14) && t->onSize) {
        GhosttySizeReportSize size{t->rows, t->cols, 0, 0};
        if (t->onSize(t, nullptr, &size)) {
            if (first == 18)
                answer(t, "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t");
            else
                answer(t, "\x1b[4;" + std::to_string(size.rows * size.cell_height) + ";"
                              + std::to_string(size.columns * size.cell_width) + "t");
        }
        return 1;
    }
    if (command == 'n' && lead == '?' && first == 996 && t->onColorScheme) {
        uint32_t scheme = 0;
        if (t->onColorScheme(t, nullptr, &scheme))
            answer(t, scheme == GHOSTTY_COLOR_SCHEME_LIGHT ? "\x1b[?997;2n" : "\x1b[?997;1n");
        return 1;
    }
    return 0;
}

const VTermParserCallbacks fallbacks = {nullptr, fallbackControl, nullptr, fallbackCsi, nullptr, nullptr, nullptr};

void outputCallback(const char *bytes, size_t len, void *user)
{
    auto *t = self(user);
    // libvterm answers device-attribute requests itself; ours are configurable.
    std::string_view out(bytes, len);
    if (out == "\x1b[?1;2c" || out == "\x9b?1;2c") {
        answer(t, primaryDeviceAttributes(t));
        return;
    }
    if (out == "\x1b[>0;100;0c" || out == "\x9b>0;100;0c") {
        answer(t, secondaryDeviceAttributes(t));
        return;
    }
    t->writeToPty(bytes, len);
}

} // namespace

GhosttyTerminalImpl::GhosttyTerminalImpl(uint16_t c, uint16_t r, size_t maxScrollback)
    : cols(c), rows(r), scrollback(maxScrollback)
{
    defaultColors(colors);
    primary.resize(cols, rows, TarvexVtCell{});
    alt.resize(cols, rows, TarvexVtCell{});
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, outputCallback, this);
    state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &stateCallbacks, this);
    vterm_state_set_unrecognised_fallbacks(state, &fallbacks, this);
    vterm_state_set_bold_highbright(state, 0);
    vterm_state_reset(state, 1);
}

GhosttyTerminalImpl::~GhosttyTerminalImpl() { vterm_free(vt); }

TarvexVtCell GhosttyTerminalImpl::blank() const
{
    TarvexVtCell cell{};
    cell.bg = pen.bg;
    return cell;
}

void GhosttyTerminalImpl::pushToScrollback(Row &row)
{
    scrollback.push(row);
    if (viewportOffset > 0) {
        // Keep the lines the user is reading in place.
        viewportOffset = std::min<uint32_t>(viewportOffset + 1, scrollback.size());
        ++layoutGeneration;
    }
}

void GhosttyTerminalImpl::writeToPty(const char *bytes, size_t len)
{
    if (onWritePty && len > 0)
        onWritePty(this, nullptr, reinterpret_cast<const uint8_t *>(bytes), len);
}

void GhosttyTerminalImpl::feed(const uint8_t *bytes, size_t len)
{
    ++generation;
    vterm_input_write(vt, reinterpret_cast<const char *>(bytes), len);
    // libvterm drops CSI sequences with the '=' leader, so the tertiary device-attribute
    // request (CSI = c) is looked for here.
    const char *text = reinterpret_cast<const char *>(bytes);
    for (const char *p = text; (p = static_cast<const char *>(memmem(p, len - size_t(p - text), "\x1b[=", 3)));) {
        p += 3;
        const size_t left = len - size_t(p - text);
        if ((left >= 1 && p[0] == 'c') || (left >= 2 && p[0] == '0' && p[1] == 'c')) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "\x1bP!|%08X\x1b\\", deviceAttributes(this).tertiary_unit_id);
            answer(this, buf);
        }
    }
}

void GhosttyTerminalImpl::resize(uint16_t c, uint16_t r)
{
    if (c == cols && r == rows)
        return;
    ++generation;
    vterm_set_size(vt, r, c);
    // libvterm reports the resize only to a state that has seen one; make sure the grid follows.
    if (cols != c || rows != r) {
        VTermPos delta{0, 0};
        onResize(r, c, &delta, this);
    }
}

void GhosttyTerminalImpl::clear()
{
    ++generation;
    ++layoutGeneration;
    scrollback.clear();
    viewportOffset = 0;
    auto &rowsRef = screen().rows;
    const int keep = std::clamp(cursor.row, 0, rows - 1);
    std::swap(rowsRef[0], rowsRef[keep]);
    for (int r = 1; r < rows; ++r)
        rowsRef[r].reset(cols, TarvexVtCell{});
    VTermPos pos{0, cursor.col};
    // Move libvterm's cursor to the kept line.
    char seq[32];
    int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", 1, pos.col + 1);
    vterm_input_write(vt, seq, size_t(n));
}

uint32_t GhosttyTerminalImpl::scrollViewport(int32_t delta)
{
    if (altScreen)
        return 0;
    int64_t next = int64_t(viewportOffset) + delta;
    next = std::clamp<int64_t>(next, 0, int64_t(scrollback.size()));
    if (uint32_t(next) != viewportOffset) {
        viewportOffset = uint32_t(next);
        ++generation;
        ++layoutGeneration;
    }
    return viewportOffset;
}

void GhosttyTerminalImpl::paste(const uint8_t *utf8, size_t len)
{
    vterm_keyboard_start_paste(vt);
    // Line feeds become carriage returns, as a typed Enter would send.
    std::string text(reinterpret_cast<const char *>(utf8), len);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            text.erase(i + 1, 1);
        else if (text[i] == '\n')
            text[i] = '\r';
    }
    writeToPty(text.data(), text.size());
    vterm_keyboard_end_paste(vt);
}

const Row &GhosttyTerminalImpl::viewportRow(int y) const
{
    const auto &rowsRef = altScreen ? alt.rows : primary.rows;
    if (viewportOffset == 0)
        return rowsRef[y];
    const int64_t line = int64_t(scrollback.size()) - viewportOffset + y;
    if (line < int64_t(scrollback.size()))
        return scrollback.at(size_t(line));
    return rowsRef[size_t(line - int64_t(scrollback.size()))];
}

bool GhosttyTerminalImpl::wrapContinuation(int y) const
{
    if (viewportOffset == 0 && y == 0)
        return scrollback.size() > 0 && !altScreen && scrollback.at(scrollback.size() - 1).wrap;
    if (y == 0) {
        const int64_t line = int64_t(scrollback.size()) - viewportOffset - 1;
        return line >= 0 && scrollback.at(size_t(line)).wrap;
    }
    return viewportRow(y - 1).wrap;
}
