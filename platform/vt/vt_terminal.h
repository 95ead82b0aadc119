// One terminal: the parser's sink, screen state with xterm semantics, and the grids.
#pragma once

#include "tarvex_vt.h"
#include "vt_grid.h"
#include "vt_parser.h"
#include "vt_scrollback.h"
#include "vt_unicode.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct GhosttyTerminalImpl {
    GhosttyTerminalImpl(uint16_t cols, uint16_t rows, size_t maxScrollback);
    GhosttyTerminalImpl(const GhosttyTerminalImpl &) = delete;
    GhosttyTerminalImpl &operator=(const GhosttyTerminalImpl &) = delete;

    // Parses bytes in pieces; between pieces the lock goes to any caller waiting for it.
    void feed(const uint8_t *bytes, size_t len, std::unique_lock<std::recursive_mutex> &held);
    void resize(uint16_t cols, uint16_t rows);
    void clear();
    uint32_t scrollViewport(int32_t delta);
    void setBaseColors(const GhosttyRenderStateColors &colors);

    // Input encoding (vt_input.cpp).
    void key(uint32_t key, uint32_t mods);
    void character(uint32_t codepoint, uint32_t mods);
    void paste(const uint8_t *utf8, size_t len);
    void mouseButton(int row, int col, int button, bool pressed, uint32_t mods);
    void mouseMove(int row, int col, uint32_t mods);
    void focus(bool focused);

    const tarvex::vt::Row &viewportRow(int y) const;
    bool wrapContinuation(int y) const;
    bool synchronizedOutputHeld() const;

    // ---- Parser sink ----
    void printAscii(const uint8_t *bytes, size_t len);
    // printAscii's general case: runs that wrap, cut a wide character, drop marks, or go
    // through print (another character set, insert mode, no autowrap).
    [[gnu::noinline]] void printAsciiRows(const uint8_t *bytes, size_t len);
    // n ASCII cells in the pen at x of row r (no wide character or marks in the way), the
    // cursor after them (a wrap pending past the edge).
    [[gnu::always_inline]] inline void putAscii(tarvex::vt::Row &r, int x, int n, int edge, const uint8_t *bytes);
    // The history bytes of n ASCII cells putAscii wrote at x in the pen.
    [[gnu::noinline]] void asciiTokens(tarvex::vt::RowTokens &t, int x, int n, const uint8_t *bytes);
    void print(uint32_t cp);
    // Text as print would take it a character at a time: UTF-8, short ASCII stretches, colour
    // changes (SGR) and line ends (CR, LF) between them, written a row's stretch at a time
    // while no grapheme rule can join a character to the one before; what may join goes
    // through print. Answers where it stopped (at p: nothing taken, the byte path reads it).
    const uint8_t *printText(const uint8_t *p, const uint8_t *end);
    void execute(uint8_t control)
    {
        // Line ends come with nearly every line of output; other controls take the switch.
        if (control == 0x0D || (control == 0x0A && !modes.newline)) {
            last.valid = false;
            control == 0x0D ? carriageReturn() : lineFeed();
            return;
        }
        executeControl(control);
    }
    void executeControl(uint8_t control);
    // Work done in the piece being parsed: a line feed (a row) counts one, any other control
    // or sequence but a colour change kSequenceWork (a screen or two at most: ED, DECALN, REP,
    // IL). The parser stops once it reaches kPieceWork, and the lock can go to a waiting caller.
    static constexpr int kSequenceWork = 8, kPieceWork = 256;
    int pieceWork = 0;
    bool pieceFull() const { return pieceWork >= kPieceWork; }
    void esc(const uint8_t *inter, int interCount, uint8_t final);
    void csi(const tarvex::vt::Params &p, uint8_t prefix, const uint8_t *inter, int interCount, uint8_t final);
    void markedCsi(const tarvex::vt::Params &p, uint8_t prefix, const uint8_t *inter, int interCount, uint8_t final);
    void steppedCsi(const tarvex::vt::Params &p, uint8_t final, int n);
    void osc(const char *data, size_t len, bool bel);
    void dcs(const tarvex::vt::Params &p, uint8_t prefix, const uint8_t *inter, int interCount, uint8_t final,
             const char *data, size_t len);

    enum Charset : uint8_t { CharsetAscii, CharsetDecSpecial, CharsetUk };
    enum MouseEncoding : uint8_t { MouseX10, MouseUtf8, MouseSgr, MouseUrxvt, MouseSgrPixels };

    struct Cursor {
        int x = 0;
        int y = 0;
        bool pendingWrap = false;
    };
    struct Saved {
        Cursor cursor;
        TarvexVtCell pen{};
        bool originMode = false;
        bool autowrap = true;
        Charset charsets[4] = {CharsetAscii, CharsetAscii, CharsetAscii, CharsetAscii};
        uint8_t gl = 0;
    };
    // Modes a program can set; the defaults are what the app turns on at start.
    struct Modes {
        bool insert = false;             // IRM
        bool newline = false;            // LNM
        bool sendReceive = true;         // SRM (no local echo)
        bool cursorKeysApp = false;      // DECCKM
        bool keypadApp = false;          // DECKPAM / DECNKM
        bool reverseVideo = false;       // DECSCNM
        bool originMode = false;         // DECOM
        bool autowrap = true;            // DECAWM
        bool cursorBlink = true;         // 12
        bool cursorVisible = true;       // DECTCEM
        bool leftRightMargins = false;   // DECLRMM
        bool focusEvents = false;        // 1004
        bool alternateScroll = true;     // 1007
        bool altSpecialKeys = true;      // 1035
        bool altSendsEscape = true;      // 1036
        bool bracketedPaste = false;     // 2004
        bool synchronizedOutput = false; // 2026
        bool graphemeClusters = true;    // 2027
        uint8_t mouseTracking = 0;       // 0 off, 1 clicks, 2 drags, 3 all motion
        bool mouseX10 = false;           // 9: presses only, no modifiers
        MouseEncoding mouseEncoding = MouseX10;
    };

    std::recursive_mutex lock;
    std::atomic<int> waiting{0}; // callers blocked on the lock (TerminalLock)
    int holds = 0;               // nested holds of the lock by its owner
    uint16_t cols;
    uint16_t rows;
    tarvex::vt::Parser parser;
    tarvex::vt::Screen primary;
    tarvex::vt::Screen alt;
    tarvex::vt::Scrollback scrollback;
    bool altScreen = false;
    uint32_t viewportOffset = 0;
    mutable std::vector<tarvex::vt::Row> viewCache; // unpacked history rows in the viewport

    Cursor cursor;
    TarvexVtCell pen{};
    Modes modes;
    Saved saved[2]; // primary, alternate
    Charset charsets[4] = {CharsetAscii, CharsetAscii, CharsetAscii, CharsetAscii};
    uint8_t gl = 0;          // which of G0..G3 prints
    int8_t singleShift = -1; // SS2/SS3: G2 or G3 for the next character only
    int top = 0, bottom = 0, left = 0, right = 0; // margins, inclusive
    std::vector<bool> tabStops;
    uint8_t cursorShape = GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK;
    std::string title;
    std::vector<std::string> titleStack;
    std::chrono::steady_clock::time_point synchronizedSince;

    // The cell the last printed code point went to, for joining combining marks and clusters.
    struct LastPrinted {
        bool valid = false;
        int x = 0, y = 0;
        uint32_t cp = 0;
        int32_t graphemeState = 0;
    } last;
    uint32_t repeatable = 0; // the last graphic character, for REP
    // What the last REP that filled the scroll region with its character left: while no row has
    // changed since, another REP of it prints at most a row (a REP flood costs a row a REP).
    struct RepeatFill {
        uint64_t stamp = 0, layout = 0;
        TarvexVtCell pen{};
        int x = 0, y = 0, left = 0, right = 0, top = 0, bottom = 0;
        bool pendingWrap = false;
        uint32_t cp = 0;
    } repeatFill;
    tarvex::vt::GraphemeBreaks graphemeBreaks;
    tarvex::vt::Params textParams; // an SGR read inside text (printText)

    // Underline colours by slot; cells carry the slot in their extra bits.
    std::vector<uint32_t> underlineColors{0};
    std::unordered_map<uint32_t, uint16_t> underlineSlots;

    // Mouse: the last cell reported and the button held, for motion reports.
    int mouseRow = -1, mouseCol = -1, mouseHeld = 0;

    // Damage: every change stamps the rows it touches with the current generation.
    uint64_t generation = 1;
    uint64_t layoutGeneration = 1; // size, screen switch, viewport or colours changed
    // The last DECALN's stamp and layout: a screen no row of which changed since needs no second one.
    uint64_t alignedStamp = 0, alignedLayout = 0;

    GhosttyRenderStateColors baseColors{}; // from the view
    GhosttyRenderStateColors colors{};     // base with the program's OSC changes

    GhosttyTerminalWritePtyFn onWritePty = nullptr;
    GhosttyTerminalBellFn onBell = nullptr;
    GhosttyTerminalTitleChangedFn onTitleChanged = nullptr;
    GhosttyTerminalSizeFn onSize = nullptr;
    GhosttyTerminalColorSchemeFn onColorScheme = nullptr;
    GhosttyTerminalDeviceAttributesFn onDeviceAttributes = nullptr;
    GhosttyTerminalEnquiryFn onEnquiry = nullptr;
    GhosttyTerminalXtversionFn onXtversion = nullptr;

    void writeToPty(const char *bytes, size_t len);
    void writeToPty(const std::string &bytes) { writeToPty(bytes.data(), bytes.size()); }

    // ---- Screen operations (vt_terminal.cpp) ----
    // Answers the bytes parsed: fewer when its work reached the bound first.
    size_t feedPiece(const uint8_t *bytes, size_t len);
    tarvex::vt::Screen &screen() { return altScreen ? alt : primary; }
    tarvex::vt::Row &row(int y) { return screen()[size_t(y)]; }
    void touch(int y) { screen()[size_t(y)].changed = generation; }
    // Rotates rows [from, to] up by n (n < 0: down) through the ring's order.
    void rotateRows(int from, int to, int n);
    TarvexVtCell blank() const;
    void putCell(uint32_t cp, int width);
    // REP: the last graphic character again, as often as it changes the screen.
    void repeat(int n);
    int charactersAhead(int width) const;
    // Of n characters of this width, as many as leave the screen as all n would.
    int charactersThatShow(int n, int width) const;
    bool regionFilledByLastRepeat();
    // Adds cp to the cluster of the last printed cell; false when it needs a cell of its own.
    bool joinCluster(uint32_t cp);
    // The columns cp adds to a cluster it joins (0, or 1 where the cell after is free: room);
    // -1 when it takes a cell of its own.
    static int joinedColumns(uint32_t cp, uint8_t facts, bool room)
    {
        // What takes columns by wcwidth takes them here too, as the shell counts them: one more
        // column where the cluster can grow, otherwise a cell of its own.
        const int columns = tarvex::vt::takesColumnsInCluster(cp, facts) ? facts & 3 : 0;
        return columns == 2 || (columns == 1 && !room) ? -1 : columns;
    }
    // Adds cp to the cluster in cell col; answers whether the cluster grew into the next cell.
    [[gnu::always_inline]] inline bool addToCluster(tarvex::vt::Row &r, int col, uint32_t cp, int columns, bool room);
    // Whether cp, joining a cluster that starts with base and has room, makes it two columns:
    // a column taken, or VS16 after a character with an emoji presentation.
    static bool widens(uint32_t cp, int columns, uint32_t base)
    {
        return columns == 1 || (cp == 0xFE0F && tarvex::vt::hasEmojiPresentation(base));
    }
    // The cluster in cell col takes the cell after it too (whose marks, if nextMarked, go).
    [[gnu::always_inline]] inline void widenCluster(tarvex::vt::Row &r, int col, bool nextMarked);
    // The row's history bytes after the cluster in cell col, which had `had` marks, took cp
    // (and widened, if so).
    void joinTokens(tarvex::vt::Row &r, int col, uint32_t cp, size_t had, bool widened);
    // A cluster printText is writing: its row and column, the next column and the stretch's right
    // edge, the first column at or after the next one with marks, its last code point and break
    // state, and whether a new cluster starts after it whatever comes.
    struct Growing {
        tarvex::vt::Row *row;
        int at, x, edge, nextMark;
        uint32_t lastCp;
        int32_t state;
        bool apart;
        // Whether the cluster can still take the cell after it, and its marks (the row's newest
        // if it has any): worked out once a call.
        bool room() const
        {
            return tarvex::vt::wideOf(row->cells[size_t(at)]) != tarvex::vt::kWide && x == at + 1 && x <= edge;
        }
        tarvex::vt::Marks *marks() const
        {
            return !row->extras.empty() && row->extras.back().col == at ? &row->extras.back().marks : nullptr;
        }
    };
    // Joins the characters at p to that cluster while they join, as print would; answers where
    // it stopped. (Flattened: GCC left a new cluster's marks to a call, one a cluster.)
    [[gnu::flatten]] const uint8_t *growCluster(const uint8_t *p, const uint8_t *end, Growing &g);
    // The same for what the emoji shortcut of growCluster leaves.
    [[gnu::flatten, gnu::noinline]] const uint8_t *growClusterOnward(const uint8_t *p, const uint8_t *end, Growing &g);
    // cp, of those facts, joins the cluster g is growing (marks: its marks, or none yet), taking
    // the columns joinedColumns gives it; answers whether the cluster took the cell after it.
    [[gnu::always_inline]] inline bool joinGrowing(Growing &g, tarvex::vt::Marks *&marks, bool room, uint32_t cp,
                                                   uint8_t facts, int columns);
    void wrapLine();
    void lineFeed();
    [[gnu::always_inline]] inline void scrollScreenUp(); // (a line feed's most common case: inlined)
    void reverseIndex();
    void carriageReturn();
    void backspace();
    void tab(int n);
    void backTab(int n);
    // The scroll region's text moves up n lines (n < 0: down); lines leaving the top of the
    // whole primary screen go to the history when asked.
    void scroll(int n, bool toHistory = true);
    // DL (n > 0) and IL (n < 0): the region from the cursor's line down scrolls.
    void scrollFromCursor(int n);
    // ICH (n > 0) and DCH (n < 0) from the cursor to the right margin.
    void shiftChars(int n);
    void eraseChars(int n);
    void eraseInLine(int mode, bool selective);
    void eraseInDisplay(int mode, bool selective);
    void moveTo(int x, int y); // absolute screen coordinates, clamped
    void moveToOrigin(int x, int y); // relative to origin mode
    void moveBy(int dx, int dy);     // stops at margins the cursor is inside
    void setMargins(int topRow, int bottomRow);
    void setLeftRightMargins(int leftCol, int rightCol);
    void resetMargins();
    void saveCursor();
    void restoreCursor();
    void switchScreen(bool toAlt, bool clearAlt);
    void softReset();
    void hardReset();
    void screenAlignment();
    [[gnu::always_inline]] inline void pushToScrollback(const tarvex::vt::Row &row);
    static void checkSize(uint16_t cols, uint16_t rows);
    // Fits the primary screen and the history to a new size: rows move between them, and a
    // new width re-wraps the screen and lays the history out anew (vt_reflow.cpp).
    void reflowPrimary(uint16_t newCols, uint16_t newRows, Cursor &primaryCursor);
    void clampCursor();
    int rightEdge() const { return cursor.x <= right ? right : cols - 1; }
    int leftEdge() const { return cursor.x >= left ? left : 0; }

    // ---- Sequences (vt_terminal_control.cpp) ----
    void setMode(int mode, bool priv, bool on);
    int modeState(int mode, bool priv) const; // DECRQM: 1 set, 2 reset, 0 unknown
    void selectGraphicRendition(const tarvex::vt::Params &p);
    // An SGR code that takes no other parameter and keeps what SGR 0 keeps (attributes, the
    // basic colours and their resets); false for any other code, which changes nothing.
    bool plainRendition(int32_t code);
    void resetPen(); // SGR 0: protection, the link and the semantic zone stay
    uint16_t underlineSlot(uint32_t color);
    void deviceStatus(const tarvex::vt::Params &p, bool priv);
    void windowOp(const tarvex::vt::Params &p);
    GhosttyDeviceAttributes deviceAttributes();
    void reportPrimaryAttributes(); // DA1
    void colorOsc(int which, const char *spec, size_t len, const char *terminator);
    void semanticPrompt(const char *data, size_t len);
    void designate(uint8_t inter, uint8_t final);
    void requestStatusString(std::string_view setting); // DECRQSS
    std::string graphicRenditionReport() const;          // the SGR that sets the pen
};

// The terminal's lock for every caller but the feed: a feed in progress gives way to it
// between pieces, so drawing, typing and resizing never wait for a whole flood.
class TerminalLock {
public:
    explicit TerminalLock(GhosttyTerminalImpl &t) : _t(t)
    {
        ++t.waiting;
        t.lock.lock();
        --t.waiting;
        ++t.holds;
    }
    ~TerminalLock()
    {
        --_t.holds;
        _t.lock.unlock();
    }
    TerminalLock(const TerminalLock &) = delete;
    TerminalLock &operator=(const TerminalLock &) = delete;

private:
    GhosttyTerminalImpl &_t;
};
