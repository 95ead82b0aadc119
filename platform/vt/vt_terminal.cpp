#include "vt_terminal.h"

#include "vt_unicode.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

using tarvex::vt::isBlank;
using tarvex::vt::kWide;
using tarvex::vt::kWideHead;
using tarvex::vt::kWideTail;
using tarvex::vt::Row;
using tarvex::vt::RowTokens;
using tarvex::vt::wideOf;

namespace {

// Where the row's history bytes go on for a cell written in the pen (fgWord, styleWord): after
// a style token when the pen is not the one they end in.
[[gnu::always_inline]] inline uint8_t *tokensInPen(RowTokens &t, uint64_t fgWord, uint64_t styleWord)
{
    uint8_t *o = t.bytes.data() + t.size;
    const uint32_t fg = uint32_t(fgWord >> 32);
    if (fg != t.fg || styleWord != t.style)
        o = tarvex::vt::putPen(o, fg, styleWord, t.fg, t.style);
    return o;
}

// A run of n ASCII cells from column x at o, the end of the row's history bytes.
[[gnu::always_inline]] inline void appendAscii(RowTokens &t, uint8_t *o, int x, int n, const uint8_t *bytes)
{
    t.size = uint32_t(o + n - t.bytes.data());
    t.cells = uint16_t(x + n);
    tarvex::vt::copyBytes(o, bytes, size_t(n));
}

// The same after the tokens of the run's pen (fgWord, styleWord), which is not the one the
// row's bytes end in.
[[gnu::noinline]] void asciiTokensInPen(RowTokens &t, int x, int n, const uint8_t *bytes, uint64_t fgWord,
                                        uint64_t styleWord)
{
    appendAscii(t, tokensInPen(t, fgWord & ~uint64_t(0xFFFFFFFF), styleWord), x, n, bytes);
}

// A grid larger than this is refused rather than allocated (65535 x 256).
constexpr size_t kMaxCells = size_t(1) << 24;
// Bytes parsed between chances for a waiting caller to take the lock (a piece also ends
// once its work reaches kPieceWork: see pieceFull).
constexpr size_t kFeedPiece = 4096;

void defaultColors(GhosttyRenderStateColors &colors)
{
    static const uint32_t base[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                      0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                      0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    auto rgb = [](uint32_t v) { return GhosttyColorRgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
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
        const uint8_t g = uint8_t(8 + 10 * i);
        colors.palette[232 + i] = {g, g, g};
    }
}

} // namespace

void GhosttyTerminalImpl::checkSize(uint16_t c, uint16_t r)
{
    if (size_t(c) * r > kMaxCells)
        throw std::bad_alloc();
}

GhosttyTerminalImpl::GhosttyTerminalImpl(uint16_t c, uint16_t r, size_t maxScrollback)
    : cols(c), rows(r), scrollback(maxScrollback, c)
{
    checkSize(c, r);
    defaultColors(baseColors);
    colors = baseColors;
    primary.resize(cols, rows, TarvexVtCell{});
    for (Row &r : primary.unordered())
        r.startTokens(cols);
    alt.resize(cols, rows, TarvexVtCell{});
    resetMargins();
    tabStops.assign(cols, false);
    for (int x = 8; x < cols; x += 8)
        tabStops[size_t(x)] = true;
}

TarvexVtCell GhosttyTerminalImpl::blank() const
{
    TarvexVtCell cell{};
    cell.bg = pen.bg;
    return cell;
}

void GhosttyTerminalImpl::writeToPty(const char *bytes, size_t len)
{
    if (onWritePty && len > 0)
        onWritePty(this, nullptr, reinterpret_cast<const uint8_t *>(bytes), len);
}

void GhosttyTerminalImpl::feed(const uint8_t *bytes, size_t len, std::unique_lock<std::recursive_mutex> &held)
{
    struct Hold {
        int &count;
        explicit Hold(int &c) : count(c) { ++count; }
        ~Hold() { --count; }
    } hold(holds);
    for (size_t at = 0, n = 0; at < len; at += n) {
        // Only an outermost hold can let go: a nested one would keep the lock anyway.
        if (at > 0 && holds == 1 && waiting.load(std::memory_order_relaxed) > 0) {
            --holds;
            held.unlock();
            while (waiting.load() > 0)
                std::this_thread::yield();
            held.lock();
            ++holds;
        }
        // A sequence or character cut in two at the end goes on in the next piece (read a byte
        // at a time there, once a piece; looking ahead for a better place would read bytes
        // well before the parser does).
        n = feedPiece(bytes + at, std::min(kFeedPiece, len - at));
    }
}

size_t GhosttyTerminalImpl::feedPiece(const uint8_t *bytes, size_t len)
{
    ++generation;
    const bool wasAlt = altScreen;
    const int oldY = cursor.y;
    pieceWork = 0;
    len = size_t(parser.feed(bytes, len, *this) - bytes);
    if (cursor.y != oldY || wasAlt != altScreen) {
        if (wasAlt == altScreen && oldY < rows)
            touch(oldY);
        touch(cursor.y);
    }
    return len;
}

// ---- Printing ----

void GhosttyTerminalImpl::putAscii(Row &r, int x, int n, int edge, const uint8_t *bytes)
{
    // A cell is two words: the code point beside the foreground, and the rest of the pen.
    static_assert(sizeof(TarvexVtCell) == 16 && offsetof(TarvexVtCell, codepoint) == 0);
    uint64_t penWords[2];
    std::memcpy(penWords, &pen, sizeof penWords);
    const uint64_t fgWord = penWords[0] & ~uint64_t(0xFFFFFFFF), styleWord = penWords[1];
    TarvexVtCell *const cells = r.cells.data() + x;
    for (int i = 0; i < n; ++i) {
        const uint64_t words[2] = {fgWord | bytes[i], styleWord};
        std::memcpy(static_cast<void *>(cells + i), words, sizeof words);
    }
    // (x + n is the edge's next column at most: within the row)
    if (x + n > r.written)
        r.written = uint16_t(x + n);
    r.changed = generation;
    const uint8_t lastByte = bytes[n - 1]; // (read once: the stores above could alias it)
    last = {true, x + n - 1, cursor.y, lastByte, 0};
    repeatable = lastByte;
    if (x + n > edge) {
        cursor.x = edge;
        cursor.pendingWrap = true;
    } else {
        cursor.x = x + n;
    }
    if (r.tokens.valid)
        asciiTokens(r.tokens, x, n, bytes); // (last: nothing is kept across the call)
}

void GhosttyTerminalImpl::asciiTokens(RowTokens &t, int x, int n, const uint8_t *bytes)
{
    if (x != t.cells) {
        t.valid = false;
        return;
    }
    uint64_t penWords[2];
    std::memcpy(penWords, &pen, sizeof penWords);
    // (A run in another pen out of line, the copy last: a run in the pen the row's bytes end
    // in, most runs, keeps no register.)
    if (uint32_t(penWords[0] >> 32) != t.fg || penWords[1] != t.style) [[unlikely]] {
        asciiTokensInPen(t, x, n, bytes, penWords[0], penWords[1]);
        return;
    }
    appendAscii(t, t.bytes.data() + t.size, x, n, bytes);
}

void GhosttyTerminalImpl::printAscii(const uint8_t *bytes, size_t len)
{
    // Most runs fit in the row before the edge, over no half of a wide character, in a row
    // with no marks: written with nothing to save across a call.
    if (charsets[gl] == CharsetAscii && singleShift < 0 && !modes.insert && modes.autowrap && !cursor.pendingWrap) {
        const int x = cursor.x, edge = rightEdge();
        if (len - 1 < size_t(edge - x + 1)) { // (none: the general case, which writes nothing)
            const int n = int(len);
            Row &r = screen()[size_t(cursor.y)];
            const TarvexVtCell *cells = r.cells.data();
            if (wideOf(cells[x]) != kWideTail && (x + n >= cols || wideOf(cells[x + n]) != kWideTail)
                && r.extras.empty()) [[likely]] {
                putAscii(r, x, n, edge, bytes);
                return;
            }
        }
    }
    printAsciiRows(bytes, len);
}

void GhosttyTerminalImpl::printAsciiRows(const uint8_t *bytes, size_t len)
{
    if (charsets[gl] != CharsetAscii || singleShift >= 0 || modes.insert || !modes.autowrap) {
        for (size_t i = 0; i < len; ++i)
            print(bytes[i]);
        return;
    }
    auto &rs = screen();
    while (len > 0) {
        if (cursor.pendingWrap) [[unlikely]]
            wrapLine();
        const int edge = rightEdge();
        const int x = cursor.x;
        const int n = int(std::min<size_t>(len, size_t(edge - x + 1)));
        Row &r = rs[size_t(cursor.y)];
        const TarvexVtCell *cells = r.cells.data();
        // A wide character is cut only where a right half lies at either end of the run.
        if (wideOf(cells[x]) == kWideTail || (x + n < cols && wideOf(cells[x + n]) == kWideTail)) [[unlikely]] {
            r.cutAt(x, blank());
            r.cutAt(x + n, blank());
        }
        if (!r.extras.empty()) [[unlikely]]
            r.dropExtras(x, x + n);
        putAscii(r, x, n, edge, bytes);
        bytes += n;
        len -= size_t(n);
    }
}

void GhosttyTerminalImpl::print(uint32_t cp)
{
    if (cp < 0x80) {
        const Charset set = charsets[singleShift >= 0 ? singleShift : gl];
        singleShift = -1;
        if (set == CharsetDecSpecial)
            cp = tarvex::vt::decSpecialGraphic(uint8_t(cp));
        else if (set == CharsetUk && cp == '#')
            cp = 0xA3;
    }
    const int width = tarvex::vt::codepointWidth(cp);
    if (last.valid) {
        const bool joins = !modes.graphemeClusters ? width == 0
                           : tarvex::vt::clustersApart(last.cp, cp)
                               ? false
                               : !graphemeBreaks(last.cp, cp, &last.graphemeState);
        if ((joins || width == 0) && joinCluster(cp))
            return;
    }
    if (width == 0)
        return; // a mark with nothing to join
    putCell(cp, width);
    repeatable = cp;
}

namespace {

// The first column at or after col whose cell has marks; INT_MAX for none.
int firstMarkFrom(const Row &r, int col)
{
    int at = INT_MAX;
    for (const tarvex::vt::CellExtra &e : r.extras)
        if (e.col >= col && e.col < at)
            at = e.col;
    return at;
}

} // namespace

const uint8_t *GhosttyTerminalImpl::printText(const uint8_t *p, const uint8_t *end)
{
    using tarvex::vt::factsOf;
    using tarvex::vt::kSeparable;
    if (charsets[gl] != CharsetAscii || singleShift >= 0 || modes.insert || !modes.autowrap)
        return p; // a character at a time
    constexpr uint8_t kStarts = kSeparable | tarvex::vt::kLeadsCluster;
    constexpr ptrdiff_t kShortAscii = 16; // a longer ASCII stretch goes to printAscii
    auto &rs = screen();
    // The stretch being written in a row: its first column, the next one, where marks lie.
    Row *r = nullptr;
    TarvexVtCell *cells = nullptr;
    int from = 0, x = 0, edge = 0, nextMark = INT_MAX, lastAt = 0;
    uint32_t lastCp = 0;               // the last code point
    int32_t clusterState = 0;          // of the cluster at lastAt
    bool joinable = last.valid;        // (last.valid as print will see it)
    // A cell is two words, as in printAscii: the code point beside the foreground, and the rest
    // of the pen (the wide flags at bit 32). The pen is read where cells are written (held
    // across the loop, its words took registers every other path needs).
    auto penWords = [&](uint64_t &fgWord, uint64_t &styleWord) {
        uint64_t words[2];
        std::memcpy(words, &pen, sizeof words);
        fgWord = words[0] & ~uint64_t(0xFFFFFFFF);
        styleWord = words[1];
    };
    auto put = [](TarvexVtCell *cell, uint64_t first, uint64_t second) {
        const uint64_t words[2] = {first, second};
        std::memcpy(static_cast<void *>(cell), words, sizeof words);
    };
    auto marksFrom = [&](int col) { return firstMarkFrom(*r, col); };
    auto open = [&]() __attribute__((always_inline)) {
        if (cursor.pendingWrap)
            wrapLine();
        r = &rs[size_t(cursor.y)];
        cells = r->cells.data();
        from = x = cursor.x;
        edge = rightEdge();
        if (x != r->tokens.cells)
            r->tokens.valid = false; // not where its history bytes end
        if (wideOf(cells[x]) == kWideTail)
            r->cutAt(x, blank());
        nextMark = r->extras.empty() ? INT_MAX : marksFrom(x);
    };
    auto close = [&]() __attribute__((always_inline)) {
        if (!r)
            return;
        if (x > from) {
            // The right half of a wide character whose left half was written over.
            if (x < cols && wideOf(cells[x]) == kWideTail) {
                cells[x] = blank();
                r->tokens.valid = false;
            }
            r->tokens.cells = uint16_t(x);
            r->wrote(x);
            r->changed = generation;
            last = {joinable, lastAt, cursor.y, lastCp, clusterState};
            repeatable = cells[lastAt].codepoint; // (the cluster's first code point, for REP)
            cursor.pendingWrap = x > edge;
            cursor.x = x > edge ? edge : x;
        }
        r = nullptr;
    };
    // Whether a new cluster starts after what was printed last, whatever comes.
    bool apart = !last.valid || (factsOf(last.cp) & kSeparable);
    // What joins the cluster at lastAt, written in this stretch, from p on: where that ended.
    auto grow = [&] {
        Growing g{r, lastAt, x, edge, nextMark, lastCp, clusterState, apart};
        const uint8_t *const joined = growCluster(p, end, g);
        x = g.x;
        nextMark = g.nextMark;
        lastCp = g.lastCp;
        clusterState = g.state;
        apart = g.apart;
        return joined;
    };
    bool inAscii = false;       // the byte before was printable ASCII
    while (p < end) {
        const uint8_t b = *p;
        uint32_t cp = b;
        int width = 1;
        const uint8_t *next = p + 1;
        if (b - 0x20u < 0x5Fu) {
            // A short ASCII stretch (a space between words): as many cells as the row holds at once.
            const uint8_t *const stop = tarvex::vt::asciiRunEnd(p, std::min(end, p + kShortAscii));
            if (!inAscii && stop - p == kShortAscii)
                break;
            if (!r || x > edge) {
                close();
                open();
            }
            const int n = int(std::min<ptrdiff_t>(stop - p, edge + 1 - x));
            if (x + n > nextMark) [[unlikely]] {
                r->dropExtras(x, x + n);
                nextMark = marksFrom(x + n);
            }
            uint64_t fgWord, styleWord;
            penWords(fgWord, styleWord);
            for (int i = 0; i < n; ++i)
                put(cells + x + i, fgWord | p[i], styleWord);
            if (RowTokens &t = r->tokens; t.valid) {
                uint8_t *o = tokensInPen(t, fgWord, styleWord);
                if (end - p >= kShortAscii)
                    std::memcpy(o, p, kShortAscii);
                else
                    tarvex::vt::copyBytes(o, p, size_t(n));
                t.size = uint32_t(o + n - t.bytes.data());
            }
            lastAt = x + n - 1;
            lastCp = p[n - 1];
            clusterState = 0;
            joinable = apart = inAscii = true;
            x += n;
            p += n;
            continue;
        } else if (b >= 0x80) {
            next = tarvex::vt::decodeWhole(p, end, cp);
            if (!next)
                break;
            if (cp < 0xA0) {
                p = next; // a C1 control decoded from UTF-8: nothing
                inAscii = false;
                continue;
            }
            const uint8_t facts = factsOf(cp);
            width = facts & 3;
            if (joinable && (!width || !(facts & kStarts) || !apart)) {
                // What may join the cluster before it: joined here when that cluster was written
                // in this stretch and the join needs no more than the cell after it, as print
                // would join it; anything else goes the whole way.
                inAscii = false;
                if (r && x > from && modes.graphemeClusters) {
                    if (const uint8_t *joined = grow(); joined != p) {
                        p = joined;
                        continue;
                    }
                }
                p = next;
                close();
                print(cp);
                apart = !last.valid || (factsOf(last.cp) & kSeparable);
                joinable = last.valid;
                continue;
            }
            if (!width) {
                inAscii = false; // a mark with nothing to join: nothing
                p = next;
                continue;
            }
            apart = facts & kSeparable;
        } else if (b == 0x0D || (b == 0x0A && !modes.newline)) {
            // A line's end, as execute takes it; the next line's text goes on here.
            close();
            last.valid = joinable = false;
            b == 0x0D ? carriageReturn() : lineFeed();
            apart = true;
            inAscii = false;
            p = next;
            if (pieceFull()) [[unlikely]]
                break;
            continue;
        } else if (b == 0x1B && end - p > 2 && p[1] == '[') {
            // A colour change between words: the pen changes, the stretch goes on.
            bool background = false;
            int rgb[3];
            uint8_t prefix = 0;
            const bool truecolour = (next = tarvex::vt::readTruecolourSgr(p + 2, end, background, rgb));
            // The reset that ends a coloured word or line, read at once too.
            const bool reset = !truecolour && (p[2] == 'm' || (p[2] == '0' && end - p > 3 && p[3] == 'm'));
            if (reset)
                next = p + (p[2] == 'm' ? 3 : 4);
            else if (!truecolour && (!(next = tarvex::vt::readWholeCsi(p + 2, end, textParams, prefix)) || prefix
                                     || next[-1] != 'm'))
                break;
            // A right half after the stretch whose left half was written over goes blank in the
            // pen before, as it would where the stretch ended.
            if (r && x > from && x < cols && wideOf(cells[x]) == kWideTail) {
                cells[x] = blank();
                r->tokens.valid = false;
            }
            if (truecolour)
                (background ? pen.bg : pen.fg) = tarvex::vt::rgbColor(rgb[0], rgb[1], rgb[2]);
            else if (reset)
                resetPen();
            else if (textParams.count != 1 || !plainRendition(textParams.value[0]))
                selectGraphicRendition(textParams);
            last.valid = joinable = false;
            apart = true;
            inAscii = false;
            p = next;
            continue;
        } else {
            break;
        }
        if (!r || x + width > edge + 1) {
            if (!r || x > edge) {
                close();
                open();
            }
            if (x + width > edge + 1) {
                close(); // a wide character at the edge
                print(cp);
                apart = !last.valid || (factsOf(last.cp) & kSeparable);
                joinable = last.valid;
                inAscii = false;
                p = next;
                continue;
            }
        }
        if (x + width > nextMark) [[unlikely]] {
            r->dropExtras(x, x + width);
            nextMark = marksFrom(x + width);
        }
        uint64_t fgWord, styleWord;
        penWords(fgWord, styleWord);
        if (width == 2) {
            put(cells + x, fgWord | cp, styleWord | uint64_t(kWide) << 32);
            put(cells + x + 1, fgWord, styleWord | uint64_t(kWideTail) << 32);
        } else {
            put(cells + x, fgWord | cp, styleWord);
        }
        uint8_t *tokens = nullptr; // where the history bytes of what follows in the stretch go
        if (RowTokens &t = r->tokens; t.valid) {
            uint8_t *o = tokensInPen(t, fgWord, styleWord);
            const uint32_t token = tarvex::vt::shortToken(cp, width == 2);
            std::memcpy(o, &token, 4);
            tokens = o + 3;
            t.size = uint32_t(tokens - t.bytes.data());
            t.wide = t.wide || width == 2;
        }
        lastAt = x;
        lastCp = cp;
        clusterState = 0;
        joinable = true;
        x += width;
        inAscii = false;
        p = next;
        if (width == 2 && apart && p < end && (*p & 0xF0) == 0xE0) {
            // A word of CJK, kana or Hangul: three-byte characters of two columns that no rule
            // joins to the one before, as many as the bytes, the row and its marks leave room for
            // (anything else the loop above takes: an overlong form or a surrogate is neither wide
            // nor separable, nor is a code point whose facts are not worked out yet).
            const uint64_t headWord = styleWord | uint64_t(kWide) << 32, tailWord = styleWord | uint64_t(kWideTail) << 32;
            const uint8_t *q = p;
            TarvexVtCell *cell = cells + x;
            uint32_t c = cp;
            // (Four bytes read at a time: a character's three and the byte after it. The bounds are
            // compared rather than divided: GCC lays this out as cold code, with idiv.)
            const TarvexVtCell *const cellEnd = cells + std::min(edge + 1, nextMark);
            while (end - q >= 4 && cellEnd - cell >= 2) {
                uint32_t w;
                std::memcpy(&w, q, sizeof w);
                if ((w & 0xC0C0F0u) != 0x8080E0u)
                    break;
                const uint32_t next3 = (w & 0x0Fu) << 12 | (w & 0x3F00u) >> 2 | (w & 0x3F0000u) >> 16;
                if ((tarvex::vt::factTable[next3].load(std::memory_order_relaxed) & (3 | kSeparable)) != (2 | kSeparable))
                    break;
                c = next3;
                put(cell, fgWord | c, headWord);
                put(cell + 1, fgWord, tailWord);
                if (tokens) {
                    // (Three bytes a character, as in the text: the token's place is the text's.)
                    const uint32_t token = tarvex::vt::kShortWide | c << 8;
                    std::memcpy(tokens + (q - p), &token, 4);
                }
                cell += 2;
                q += 3;
            }
            if (q > p) {
                if (tokens)
                    r->tokens.size += uint32_t(q - p);
                x = int(cell - cells);
                lastAt = x - 2;
                lastCp = c;
                p = q;
            }
        }
        // A skin tone, a joiner and the emoji after it, a flag's second half, VS16: what may
        // join the character just written, joined as above.
        if (p < end && *p >= 0xC2 && modes.graphemeClusters)
            p = grow();
    }
    close();
    return p;
}

// The history bytes of a cluster that grew: the marks after the cell's own token (the row's
// last), a wide token for it when it widened.
void GhosttyTerminalImpl::joinTokens(Row &r, int col, uint32_t cp, size_t had, bool widened)
{
    RowTokens &t = r.tokens;
    if (!t.marksFit(cols, col)) {
        t.valid = false;
        return;
    }
    uint8_t *const bytes = t.bytes.data();
    if (had == 0) {
        bytes[t.size] = tarvex::vt::kMarks;
        bytes[t.size + 1] = 0;
        t.size += 2;
    }
    const size_t marks = std::min(had + 1, tarvex::vt::kMaxMarks);
    if (had < tarvex::vt::kMaxMarks) {
        ++bytes[t.size - 3 * had - 1];
        std::memcpy(bytes + t.size, &cp, 4);
        t.size += 3;
    }
    if (widened) {
        // Its token, three bytes before its marks, turns wide (an ASCII one is a byte: stale).
        if (r.cells[size_t(col)].codepoint < 0x80) {
            t.valid = false;
            return;
        }
        bytes[t.size - 3 * marks - 5] += tarvex::vt::kShortWide - tarvex::vt::kShortCode;
        t.wide = true;
    }
}

bool GhosttyTerminalImpl::addToCluster(Row &r, int col, uint32_t cp, int columns, bool room)
{
    TarvexVtCell &cell = r.cells[size_t(col)];
    auto *extra = !r.extras.empty() && r.extras.back().col == col ? &r.extras.back() : r.extraAt(col);
    if (!extra)
        extra = &r.extras.emplace_back(uint16_t(col));
    extra->marks.push_back(cp); // (a flood of marks stops at kMaxMarks)
    cell.flags |= TARVEX_VT_FLAG_GRAPHEME;
    const bool widen = room && modes.graphemeClusters && widens(cp, columns, cell.codepoint);
    if (widen)
        widenCluster(r, col, true);
    r.tokens.valid = false; // (a join outside the text path)
    return widen;
}

void GhosttyTerminalImpl::widenCluster(Row &r, int col, bool nextMarked)
{
    TarvexVtCell &cell = r.cells[size_t(col)];
    const int at = col + 1;
    TarvexVtCell &next = r.cells[size_t(at)];
    if (wideOf(next) == kWide && at + 1 < cols)
        r.set(at + 1, blank());
    if (nextMarked)
        r.dropExtras(at, at + 1);
    cell.flags |= kWide;
    next = tarvex::vt::wideTailOf(cell);
    r.wrote(at + 1);
}

bool GhosttyTerminalImpl::joinGrowing(Growing &g, tarvex::vt::Marks *&marks, bool room, uint32_t cp, uint8_t facts,
                                      int columns)
{
    Row &r = *g.row;
    TarvexVtCell &cell = r.cells[size_t(g.at)];
    if (!marks) [[likely]] // (most clusters get their first mark here)
        marks = &r.extras.emplace_back(uint16_t(g.at)).marks;
    const size_t had = marks->size();
    marks->push_back(cp); // (a flood of marks stops at kMaxMarks)
    cell.flags |= TARVEX_VT_FLAG_GRAPHEME;
    const bool widen = room && widens(cp, columns, cell.codepoint);
    if (widen) {
        // (The next cell's marks are those at nextMark: the first at x or after. Dropping them
        // moves the cluster's own, still the row's newest.)
        const bool nextMarked = g.nextMark == g.x;
        widenCluster(r, g.at, nextMarked);
        if (nextMarked) {
            g.nextMark = firstMarkFrom(r, g.x + 1);
            marks = &r.extras.back().marks;
        }
        ++g.x;
    }
    if (r.tokens.valid)
        joinTokens(r, g.at, cp, had, widen);
    g.lastCp = cp;
    g.apart = facts & tarvex::vt::kSeparable;
    return widen;
}

const uint8_t *GhosttyTerminalImpl::growCluster(const uint8_t *p, const uint8_t *end, Growing &g)
{
    // (No room once it has taken the next cell.)
    bool room = g.room();
    tarvex::vt::Marks *marks = g.marks();
    // What emoji text joins most, read by its bytes and decided without graphemeBreak: a skin
    // tone, VS16, a joiner and the pictograph after it, a flag's second half.
    for (int32_t from = g.state ? g.state : tarvex::vt::freshEmojiState(g.lastCp); end - p >= 4;) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        uint32_t cp;
        int length = 3;
        if ((w & 0xC0C0FFFFu) == 0x80809FF0u) {
            cp = 0x1F000 | (w >> 10 & 0xFC0) | (w >> 24 & 0x3F); // F0 9F xx xx: U+1F000-U+1FFFF
            length = 4;
        } else if ((w & 0xFFFFFFu) == 0x8D80E2u) {
            cp = 0x200D;
        } else if ((w & 0xFFFFFFu) == 0x8FB8EFu) {
            cp = 0xFE0F;
        } else {
            break;
        }
        const uint8_t facts = tarvex::vt::factsOf(cp);
        const int32_t after = tarvex::vt::emojiJoin(from, cp, facts);
        if (after < 0)
            break;
        const int columns = joinedColumns(cp, facts, room);
        if (columns < 0)
            break;
        if (joinGrowing(g, marks, room, cp, facts, columns))
            room = false;
        g.state = from = after;
        p += length;
    }
    // Anything else, or from another state, the whole way.
    return end - p >= 2 && *p >= 0xC2 ? growClusterOnward(p, end, g) : p;
}

const uint8_t *GhosttyTerminalImpl::growClusterOnward(const uint8_t *p, const uint8_t *end, Growing &g)
{
    using tarvex::vt::factsOf;
    constexpr uint8_t kStarts = tarvex::vt::kSeparable | tarvex::vt::kLeadsCluster;
    bool room = g.room();
    tarvex::vt::Marks *marks = g.marks();
    while (end - p >= 2 && *p >= 0xC2) {
        uint32_t cp;
        const uint8_t *const next = tarvex::vt::decodeWhole(p, end, cp);
        if (!next || cp < 0xA0)
            break;
        const uint8_t facts = factsOf(cp);
        const int width = facts & 3;
        // (apart and a character that starts a cluster: clustersApart, no rule asked.)
        const bool startsApart = g.apart && (facts & kStarts);
        if (startsApart && width)
            break; // a cluster of its own
        const int columns = joinedColumns(cp, facts, room);
        if (columns < 0)
            break;
        if (!startsApart) {
            const int32_t before = g.state;
            if (graphemeBreaks(g.lastCp, cp, &g.state) && width) {
                g.state = before; // (the caller asks again)
                break;
            }
        }
        if (joinGrowing(g, marks, room, cp, facts, columns))
            room = false;
        p = next;
    }
    return p;
}

bool GhosttyTerminalImpl::joinCluster(uint32_t cp)
{
    if (last.y >= rows || last.x >= cols)
        return false;
    Row &r = row(last.y);
    const TarvexVtCell &cell = r.cells[size_t(last.x)];
    if (!cell.codepoint)
        return false;
    // The cluster can grow to two columns when the cursor is on the cell right after it.
    const bool room = wideOf(cell) != kWide && !cursor.pendingWrap && cursor.y == last.y
                      && cursor.x == last.x + 1 && cursor.x <= rightEdge();
    const int columns = joinedColumns(cp, tarvex::vt::factsOf(cp), room);
    if (columns < 0)
        return false;
    r.changed = generation;
    if (addToCluster(r, last.x, cp, columns, room)) {
        if (cursor.x >= rightEdge())
            cursor.pendingWrap = modes.autowrap;
        else
            ++cursor.x;
    }
    last.cp = cp;
    return true;
}

void GhosttyTerminalImpl::putCell(uint32_t cp, int width)
{
    if (cursor.pendingWrap && modes.autowrap)
        wrapLine();
    cursor.pendingWrap = false;
    int edge = rightEdge();
    if (width == 2 && edge == leftEdge())
        width = 1; // a one-column region cannot hold it
    if (width == 2 && cursor.x >= edge) {
        if (!modes.autowrap)
            return;
        Row &r = row(cursor.y);
        TarvexVtCell head = blank();
        head.flags |= kWideHead;
        r.cutAt(cursor.x, blank());
        r.cutAt(cursor.x + 1, blank());
        r.dropExtras(cursor.x, cursor.x + 1);
        r.set(cursor.x, head);
        wrapLine();
        edge = rightEdge();
    }
    Row &r = row(cursor.y);
    const int x = cursor.x;
    if (modes.insert)
        r.insertCells(x, width, edge + 1, blank());
    r.cutAt(x, blank());
    r.cutAt(x + width, blank());
    TarvexVtCell *cells = r.cells.data();
    if (!r.extras.empty())
        r.dropExtras(x, x + width);
    r.tokens.valid = false;
    TarvexVtCell cell = pen;
    cell.codepoint = cp;
    if (width == 2) {
        cell.flags |= kWide;
        TarvexVtCell tail = pen;
        tail.flags |= kWideTail;
        cells[x + 1] = tail;
    }
    cells[x] = cell;
    r.wrote(x + width);
    r.changed = generation;
    last = {true, x, cursor.y, cp, 0};
    if (x + width > edge) {
        cursor.x = edge;
        cursor.pendingWrap = modes.autowrap;
    } else {
        cursor.x = x + width;
    }
}

void GhosttyTerminalImpl::repeat(int n)
{
    if (!repeatable)
        return;
    if (repeatable >= 0x80) {
        n = charactersThatShow(n, std::max(tarvex::vt::codepointWidth(repeatable), 1));
        for (int k = 0; k < n; ++k)
            print(repeatable);
        return;
    }
    // ASCII printed straight, the cursor inside the side margins, at or above the region's end.
    const bool plain = charsets[gl] == CharsetAscii && singleShift < 0 && !modes.insert && modes.autowrap
                       && cursor.x >= left && cursor.x <= right && cursor.y >= top && cursor.y <= bottom;
    const int perRow = right - left + 1;
    bool fills;
    if (plain && regionFilledByLastRepeat()) {
        // Every row of the region holds this character in this pen, the last one up to the
        // cursor: what shows depends on the count only by where in a row it ends.
        const int m = cursor.pendingWrap ? perRow : cursor.x - left;
        const int p = (m + n - 1) % perRow + 1;
        n = p > m ? p - m : p + perRow - m;
        fills = true;
    } else {
        const int ahead = charactersAhead(1);
        n = charactersThatShow(n, 1);
        fills = plain && int64_t(n) - ahead > int64_t(bottom - top + 1) * perRow;
    }
    uint8_t run[256];
    std::memset(run, int(repeatable), sizeof run);
    for (int rest = n; rest > 0; rest -= int(sizeof run))
        printAscii(run, std::min<size_t>(size_t(rest), sizeof run));
    if (fills && cursor.y == bottom) {
        repeatFill = {generation, layoutGeneration, pen, cursor.x, cursor.y, left, right, top, bottom,
                      cursor.pendingWrap, repeatable};
        ++generation; // whatever changes after this in the same piece gets a later stamp
    } else {
        repeatFill.stamp = 0;
    }
}

bool GhosttyTerminalImpl::regionFilledByLastRepeat()
{
    const RepeatFill &f = repeatFill;
    if (!f.stamp || f.layout != layoutGeneration || f.cp != repeatable || f.x != cursor.x || f.y != cursor.y
        || f.pendingWrap != cursor.pendingWrap || f.left != left || f.right != right || f.top != top
        || f.bottom != bottom || std::memcmp(&f.pen, &pen, sizeof pen) != 0 || screen().moved > f.stamp)
        return false;
    const auto &lines = screen().unordered();
    return std::all_of(lines.begin(), lines.end(), [&](const Row &r) { return r.changed <= f.stamp; });
}

// Characters of this width that fit from where the next one goes to the end of the screen
// (or of the scroll region).
int GhosttyTerminalImpl::charactersAhead(int width) const
{
    const int l = leftEdge(), r = rightEdge();
    if (l == r)
        width = 1; // a one-column region prints it narrow
    int x = cursor.x, y = cursor.y;
    const int last = y <= bottom ? bottom : rows - 1;
    if (!modes.autowrap)
        return (r - x + 1) / width;
    if (cursor.pendingWrap) {
        x = l;
        y = std::min(y + 1, last);
    }
    return (r - x + 1) / width + (last - y) * ((r - l + 1) / width);
}

// Past the characters that fit before the end, each row's worth scrolls a line (into the
// history at the top of the screen); once every row has scrolled, further whole rows of the
// same character leave the screen as it was: those are dropped, the rest (the row the last
// one ends in) printed, so a huge count costs at most two screens.
int GhosttyTerminalImpl::charactersThatShow(int n, int width) const
{
    const int ahead = charactersAhead(width);
    if (n <= ahead || !modes.autowrap)
        return std::min(n, ahead);
    const int l = leftEdge(), r = rightEdge();
    const int64_t perRow = l == r ? 1 : (r - l + 1) / width;
    const int64_t screenful = int64_t(rows) * perRow;
    const int64_t beyond = n - ahead;
    return beyond <= screenful ? n : int(ahead + screenful + (beyond - screenful) % perRow);
}

void GhosttyTerminalImpl::wrapLine()
{
    row(cursor.y).wrap = true;
    touch(cursor.y);
    cursor.pendingWrap = false;
    cursor.x = leftEdge();
    lineFeed();
}

// ---- Cursor movement and scrolling ----

void GhosttyTerminalImpl::lineFeed()
{
    ++pieceWork;
    cursor.pendingWrap = false;
    if (cursor.y == bottom && top == 0 && bottom == rows - 1 && left == 0 && right == cols - 1)
        scrollScreenUp();
    else if (cursor.y == bottom)
        scroll(1);
    else if (cursor.y < rows - 1)
        ++cursor.y;
}

void GhosttyTerminalImpl::reverseIndex()
{
    cursor.pendingWrap = false;
    if (cursor.y == top)
        scroll(-1);
    else if (cursor.y > 0)
        --cursor.y;
}

void GhosttyTerminalImpl::carriageReturn()
{
    cursor.x = leftEdge();
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::backspace()
{
    cursor.pendingWrap = false;
    if (cursor.x > leftEdge())
        --cursor.x;
}

void GhosttyTerminalImpl::tab(int n)
{
    const int edge = rightEdge();
    while (n-- > 0 && cursor.x < edge) {
        ++cursor.x;
        while (cursor.x < edge && !tabStops[size_t(cursor.x)])
            ++cursor.x;
    }
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::backTab(int n)
{
    const int edge = leftEdge();
    while (n-- > 0 && cursor.x > edge) {
        --cursor.x;
        while (cursor.x > edge && !tabStops[size_t(cursor.x)])
            --cursor.x;
    }
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::pushToScrollback(const Row &r)
{
    scrollback.push(r);
    if (viewportOffset > 0) {
        // Keep the lines the user is reading in place.
        viewportOffset = std::min<uint32_t>(viewportOffset + 1, uint32_t(scrollback.size()));
        ++layoutGeneration;
    }
}

// A line feed at the bottom of the whole screen: by far the most common scroll.
void GhosttyTerminalImpl::scrollScreenUp()
{
    auto &rs = screen();
    Row &r = rs[0];
    if (!altScreen)
        pushToScrollback(r);
    if (pen.bg) {
        r.reset(cols, blank());
    } else {
        r.clear();
        if (!altScreen)
            r.startTokens(cols);
    }
    rs.rotateUpOne();
    rs.moved = generation;
}

void GhosttyTerminalImpl::rotateRows(int from, int to, int n)
{
    auto &rs = screen();
    auto reverse = [&](int a, int b) {
        while (a < b)
            std::swap(rs[size_t(a++)], rs[size_t(b--)]);
    };
    const int k = n >= 0 ? n : (to - from + 1) + n;
    reverse(from, from + k - 1);
    reverse(from + k, to);
    reverse(from, to);
}

void GhosttyTerminalImpl::scroll(int n, bool toHistory)
{
    auto &rs = screen();
    if (n == 1 && toHistory && top == 0 && bottom == rows - 1 && left == 0 && right == cols - 1) {
        scrollScreenUp();
        return;
    }
    const int height = bottom - top + 1;
    n = std::clamp(n, -height, height);
    const int count = std::abs(n);
    const TarvexVtCell b = blank();
    if (left == 0 && right == cols - 1) {
        // Whole rows: the ones that leave are emptied and come back in at the other end.
        const bool keep = toHistory && n > 0 && top == 0 && !altScreen;
        for (int i = 0; i < count; ++i) {
            Row &r = rs[size_t(n > 0 ? top + i : bottom - i)];
            if (keep)
                pushToScrollback(r);
            r.reset(cols, b);
            if (!altScreen && isBlank(b))
                r.startTokens(cols);
        }
        if (n > 0 && top == 0 && bottom == rows - 1) {
            rs.rotateUp(size_t(n));
            rs.moved = generation; // every row changed its line
            return;
        }
        rotateRows(top, bottom, n);
    } else {
        // Only the columns inside the margins move: a wide character across a margin is cut.
        for (int y = top; y <= bottom; ++y) {
            rs[size_t(y)].cutAt(left, b);
            rs[size_t(y)].cutAt(right + 1, b);
        }
        for (int i = 0; i < height; ++i) {
            const int y = n > 0 ? top + i : bottom - i;
            const int from = y + n;
            Row &r = rs[size_t(y)];
            if (from >= top && from <= bottom)
                r.copyRange(rs[size_t(from)], left, right + 1);
            else
                r.fill(left, right + 1, b);
        }
    }
    for (int y = top; y <= bottom; ++y)
        rs[size_t(y)].changed = generation;
}

void GhosttyTerminalImpl::scrollFromCursor(int n)
{
    if (cursor.y < top || cursor.y > bottom || cursor.x < left || cursor.x > right)
        return;
    const int savedTop = top;
    top = cursor.y;
    scroll(n, false); // deleted lines are gone, not history
    top = savedTop;
    cursor.x = left;
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::shiftChars(int n)
{
    if (cursor.x < left || cursor.x > right)
        return;
    Row &r = row(cursor.y);
    if (n > 0)
        r.insertCells(cursor.x, n, right + 1, blank());
    else
        r.deleteCells(cursor.x, -n, right + 1, blank());
    touch(cursor.y);
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::eraseChars(int n)
{
    Row &r = row(cursor.y);
    const int end = std::min<int>(cols, cursor.x + std::max(n, 1));
    r.fill(cursor.x, end, blank());
    r.repairWide(cursor.x - 1, blank());
    r.repairWide(end, blank());
    touch(cursor.y);
    cursor.pendingWrap = false;
}

namespace {

void eraseRange(Row &r, int from, int to, const TarvexVtCell &b, bool selective)
{
    if (!selective) {
        r.fill(from, to, b);
    } else {
        to = std::min<int>(to, int(r.cells.size()));
        for (int c = std::max(from, 0); c < to; ++c)
            if (!(r.cells[size_t(c)].flags & TARVEX_VT_FLAG_PROTECTED)) {
                r.set(c, b);
                r.dropExtras(c, c + 1);
            }
    }
    r.repairWide(from - 1, b);
    r.repairWide(to, b);
}

} // namespace

void GhosttyTerminalImpl::eraseInLine(int mode, bool selective)
{
    Row &r = row(cursor.y);
    if ((mode == 0 || mode == 2) && !selective && !pen.bg && r.extras.empty()) [[likely]] {
        // To the row's end in the default background, no marks in the row (most erases):
        // the cells written from there go, and a wide character whose right half goes.
        const int from = mode == 0 ? cursor.x : 0;
        if (from < r.tokens.cells)
            r.tokens.valid = false; // (past their end the cells are blank already)
        if (from < r.written) {
            std::memset(static_cast<void *>(r.cells.data() + from), 0, sizeof(TarvexVtCell) * size_t(r.written - from));
            r.written = uint16_t(from);
        }
        if (from > 0 && wideOf(r.cells[size_t(from - 1)]) == kWide)
            r.cells[size_t(from - 1)] = TarvexVtCell{};
        r.wrap = false;
        r.changed = generation;
        cursor.pendingWrap = false;
        return;
    }
    const TarvexVtCell b = blank();
    switch (mode) {
    case 0:
        eraseRange(r, cursor.x, cols, b, selective);
        r.wrap = false;
        break;
    case 1: eraseRange(r, 0, cursor.x + 1, b, selective); break;
    case 2:
        eraseRange(r, 0, cols, b, selective);
        r.wrap = false;
        break;
    default: return;
    }
    touch(cursor.y);
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::eraseInDisplay(int mode, bool selective)
{
    cursor.pendingWrap = false;
    int from = 0, to = rows; // the rows erased whole
    switch (mode) {
    case 0:
        eraseInLine(0, selective);
        from = cursor.y + 1;
        break;
    case 1:
        eraseInLine(1, selective);
        to = cursor.y;
        break;
    case 2: break;
    case 3:
        // (An empty history at the bottom stays as it is: nothing to lay out again.)
        if (scrollback.lines() > 0 || viewportOffset > 0) {
            scrollback.clear();
            viewportOffset = 0;
            ++layoutGeneration;
        }
        return;
    default: return;
    }
    // Rows that are clear already stay as they are (nothing to do or to repaint), all of them
    // found so in one pass first: an erase flood on a clear screen.
    const TarvexVtCell b = blank();
    if (isBlank(b) && (mode == 2 ? screen().isClear() : screen().isClear(size_t(from), size_t(to))))
        return;
    for (int y = from; y < to; ++y) {
        Row &r = row(y);
        if (isBlank(b) && r.isClear())
            continue;
        eraseRange(r, 0, cols, b, selective);
        r.wrap = false;
        r.semantic = 0;
        r.changed = generation;
    }
}

void GhosttyTerminalImpl::moveTo(int x, int y)
{
    cursor.x = std::clamp(x, 0, cols - 1);
    cursor.y = std::clamp(y, 0, rows - 1);
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::moveToOrigin(int x, int y)
{
    if (!modes.originMode) {
        moveTo(x, y);
        return;
    }
    cursor.x = std::clamp(x + left, left, right);
    cursor.y = std::clamp(y + top, top, bottom);
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::moveBy(int dx, int dy)
{
    if (dy < 0)
        cursor.y = std::max(cursor.y + dy, cursor.y >= top ? top : 0);
    else if (dy > 0)
        cursor.y = std::min(cursor.y + dy, cursor.y <= bottom ? bottom : rows - 1);
    if (dx < 0)
        cursor.x = std::max(cursor.x + dx, cursor.x >= left ? left : 0);
    else if (dx > 0)
        cursor.x = std::min(cursor.x + dx, cursor.x <= right ? right : cols - 1);
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::setMargins(int topRow, int bottomRow)
{
    topRow = std::max(topRow, 1);
    bottomRow = bottomRow <= 0 ? rows : std::min<int>(bottomRow, rows);
    if (topRow >= bottomRow)
        return;
    top = topRow - 1;
    bottom = bottomRow - 1;
    moveToOrigin(0, 0);
}

void GhosttyTerminalImpl::setLeftRightMargins(int leftCol, int rightCol)
{
    leftCol = std::max(leftCol, 1);
    rightCol = rightCol <= 0 ? cols : std::min<int>(rightCol, cols);
    if (leftCol >= rightCol)
        return;
    left = leftCol - 1;
    right = rightCol - 1;
    moveToOrigin(0, 0);
}

void GhosttyTerminalImpl::resetMargins()
{
    top = 0;
    bottom = rows - 1;
    left = 0;
    right = cols - 1;
}

void GhosttyTerminalImpl::saveCursor()
{
    Saved &s = saved[altScreen ? 1 : 0];
    s.cursor = cursor;
    s.pen = pen;
    s.originMode = modes.originMode;
    s.autowrap = modes.autowrap;
    std::copy(std::begin(charsets), std::end(charsets), s.charsets);
    s.gl = gl;
}

void GhosttyTerminalImpl::restoreCursor()
{
    const Saved &s = saved[altScreen ? 1 : 0];
    cursor = s.cursor;
    pen = s.pen;
    modes.originMode = s.originMode;
    modes.autowrap = s.autowrap;
    std::copy(std::begin(s.charsets), std::end(s.charsets), charsets);
    gl = s.gl;
    clampCursor();
}

void GhosttyTerminalImpl::clampCursor()
{
    if (cursor.x >= cols) {
        cursor.x = cols - 1;
        cursor.pendingWrap = false;
    }
    cursor.y = std::clamp(cursor.y, 0, rows - 1);
    cursor.x = std::max(cursor.x, 0);
}

void GhosttyTerminalImpl::switchScreen(bool toAlt, bool clearAlt)
{
    if (toAlt == altScreen)
        return;
    altScreen = toAlt;
    if (clearAlt)
        for (auto &r : alt.unordered())
            r.reset(cols, TarvexVtCell{});
    viewportOffset = 0;
    last.valid = false;
    ++layoutGeneration;
    for (auto &r : screen().unordered())
        r.changed = generation;
}

void GhosttyTerminalImpl::softReset()
{
    modes.cursorVisible = true;
    modes.insert = false;
    modes.originMode = false;
    modes.autowrap = true;
    modes.cursorKeysApp = false;
    modes.keypadApp = false;
    modes.leftRightMargins = false;
    resetMargins();
    std::fill(std::begin(charsets), std::end(charsets), CharsetAscii);
    gl = 0;
    singleShift = -1;
    pen = TarvexVtCell{};
    saved[0] = saved[1] = Saved{};
    cursor.pendingWrap = false;
}

void GhosttyTerminalImpl::hardReset()
{
    const bool wasReversed = modes.reverseVideo;
    if (altScreen)
        switchScreen(false, false);
    modes = Modes{};
    softReset();
    cursorShape = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    for (auto *s : {&primary, &alt})
        for (auto &r : s->unordered()) {
            r.reset(cols, TarvexVtCell{});
            r.changed = generation;
        }
    cursor = Cursor{};
    tabStops.assign(cols, false);
    for (int x = 8; x < cols; x += 8)
        tabStops[size_t(x)] = true;
    titleStack.clear();
    colors = baseColors;
    last.valid = false;
    repeatable = 0;
    mouseHeld = 0;
    if (wasReversed)
        ++layoutGeneration;
    ++layoutGeneration;
}

void GhosttyTerminalImpl::screenAlignment()
{
    resetMargins();
    modes.originMode = false;
    TarvexVtCell e{};
    e.codepoint = 'E';
    auto &lines = screen().unordered();
    auto sinceAligned = [&](const Row &r) { return r.changed <= alignedStamp; };
    const bool untouched = alignedStamp && alignedLayout == layoutGeneration && screen().moved <= alignedStamp
                           && std::all_of(lines.begin(), lines.end(), sinceAligned);
    if (!untouched) {
        for (auto &r : lines) {
            r.reset(cols, e);
            r.changed = generation;
        }
        // Whatever changes after this in the same piece gets a later stamp.
        alignedStamp = generation++;
        alignedLayout = layoutGeneration;
    }
    moveTo(0, 0);
}

// ---- Size, viewport, clearing ----

void GhosttyTerminalImpl::clear()
{
    ++generation;
    ++layoutGeneration;
    scrollback.clear();
    viewportOffset = 0;
    auto &rs = screen();
    std::swap(rs[0], rs[size_t(cursor.y)]);
    for (int y = 1; y < rows; ++y)
        rs[size_t(y)].reset(cols, TarvexVtCell{});
    rs[0].wrap = false;
    cursor.y = 0;
    last.valid = false;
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

void GhosttyTerminalImpl::setBaseColors(const GhosttyRenderStateColors &c)
{
    baseColors = c;
    baseColors.size = sizeof(GhosttyRenderStateColors);
    colors = baseColors;
    ++layoutGeneration;
}

bool GhosttyTerminalImpl::synchronizedOutputHeld() const
{
    // A program that never ends its update does not freeze the view for long.
    return modes.synchronizedOutput
           && std::chrono::steady_clock::now() - synchronizedSince < std::chrono::milliseconds(500);
}

const Row &GhosttyTerminalImpl::viewportRow(int y) const
{
    const auto &rs = altScreen ? alt : primary;
    if (viewportOffset == 0)
        return rs[size_t(y)];
    const int64_t line = int64_t(scrollback.size()) - viewportOffset + y;
    if (line < int64_t(scrollback.size())) {
        // History is packed; unpack the lines the viewport shows.
        viewCache.resize(rows);
        scrollback.load(size_t(line), viewCache[size_t(y)], cols);
        return viewCache[size_t(y)];
    }
    return rs[size_t(line - int64_t(scrollback.size()))];
}

bool GhosttyTerminalImpl::wrapContinuation(int y) const
{
    const int64_t line = int64_t(scrollback.size()) - viewportOffset + y - 1;
    if (line < 0 || altScreen)
        return y > 0 && (altScreen ? alt : primary)[size_t(y - 1)].wrap;
    if (line < int64_t(scrollback.size()))
        return scrollback.wrapped(size_t(line));
    return primary[size_t(line - int64_t(scrollback.size()))].wrap;
}
