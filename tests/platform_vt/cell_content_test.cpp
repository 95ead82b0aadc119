// What lands in cells: widths and grapheme clusters, and every attribute of SGR.
#include "vt_fixture.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using vtfixture::Term;

namespace {

// Feeds byte strings to small terminals and checks what ends up in their cells. Some tests compare
// with values written out in a table: widths, cluster sizes, colours, attributes. The others run
// the same input through two terminals that take different ways through the engine, usually whole
// against a byte at a time, and compare dumps made by everyCell(), which walks the history and the
// screen through the viewport. Those dumps rest on cellsOf(), and rowFacts() and rowsOf() add what
// is known of a row beyond its cells. A terminal whose viewport was moved has to be updated before
// its render state is read.
uint32_t wideOf(const TarvexVtCell &c) { return (c.flags & TARVEX_VT_FLAG_WIDE_MASK) >> TARVEX_VT_FLAG_WIDE_SHIFT; }

// Reads a cell's style through the render state's public interface, not from the raw cell, so the
// decoding of flags and colours is tested with it. A failed read is reported and an empty style
// returned.
GhosttyStyle styleAt(Term &term, int y, int x)
{
    vtfixture::CellWalk walk;
    GhosttyStyle style{};
    // The struct carries its own size, which is filled in before the call that writes to it.
    style.size = sizeof(style);
    EXPECT_EQ(ghostty_render_state_row_cells_get(walk.at(term.rs, y, x), GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE,
                                                 &style),
              GHOSTTY_SUCCESS);
    return style;
}

GhosttyStyleColor palette(uint8_t i)
{
    // The tag says which part of the value counts, so it is set together with that part.
    GhosttyStyleColor c{};
    c.tag = GHOSTTY_STYLE_COLOR_PALETTE;
    c.value.palette = i;
    return c;
}

GhosttyStyleColor styleRgb(uint8_t r, uint8_t g, uint8_t b)
{
    GhosttyStyleColor c{};
    c.tag = GHOSTTY_STYLE_COLOR_RGB;
    c.value.rgb = {r, g, b};
    return c;
}

// Compares just the part of the value that the tag selects. Two unset colours are equal whatever
// their value holds, which a comparison of raw bytes would not give.
bool same(const GhosttyStyleColor &a, const GhosttyStyleColor &b)
{
    if (a.tag != b.tag)
        return false;
    if (a.tag == GHOSTTY_STYLE_COLOR_PALETTE)
        return a.value.palette == b.value.palette;
    if (a.tag == GHOSTTY_STYLE_COLOR_RGB)
        return a.value.rgb.r == b.value.rgb.r && a.value.rgb.g == b.value.rgb.g && a.value.rgb.b == b.value.rgb.b;
    return true;
}

} // namespace

TEST(VtCellContent, WidthsAndClusters)
{
    const struct {
        const char *name;
        std::string setup; // modes before the text
        std::string text;
        // Where the cursor stands after the text. The feed starts in column 0 and the row is wide
        // enough not to wrap, so this is also the number of columns taken.
        int cursorCol;
        // Code points held by cell 0, the base included. The flood case sends 40 marks and keeps
        // 15, so it expects 16; a flag without clustering leaves one letter in the cell.
        int firstCellCodepoints;
        bool firstWide;
    } cases[] = {
        {"emoji of Unicode 9 and later are wide", "", "\xf0\x9f\xa5\xba\xf0\x9f\xa7\x91\xf0\x9f\x9f\xa9\xf0\x9f\xab\xa0", 8, 1, true},
        {"CJK is wide", "", "\xe4\xb8\xad", 2, 1, true},
        {"a combining mark joins its base", "", "e\xcc\x81", 1, 2, false},
        {"a flood of marks keeps fifteen", "", [] {
             // Built by a lambda that is called on the spot, because the table needs a finished
             // string.
             std::string s = "e";
             for (int i = 0; i < 40; ++i)
                 s += "\xcc\x81";
             return s;
         }(), 1, 16, false},
        {"a ZWJ sequence is one wide cell", "", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 2, 3, true},
        {"without clustering it is two emoji", "\x1b[?2027l", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 4, 2, true},
        {"VS16 widens a narrow emoji", "", "\xe2\x9d\xa4\xef\xb8\x8f", 2, 2, true},
        {"without clustering VS16 is only a mark", "\x1b[?2027l", "\xe2\x9d\xa4\xef\xb8\x8f", 1, 2, false},
        {"a flag is one wide cell", "", "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8", 2, 2, true},
        {"without clustering a flag is two letters", "\x1b[?2027l", "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8", 2, 1, false},
        {"two flags stay apart", "", "\xf0\x9f\x87\xba\xf0\x9f\x87\xb8\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 4, 2, true},
        // Spacing vowel signs (Mc) take a column, as glibc's wcwidth counts them: the syllable is
        // one cell two columns wide, or two cells without clustering.
        {"Devanagari KA with the vowel sign I", "", "\xe0\xa4\x95\xe0\xa4\xbf", 2, 2, true},
        {"without clustering the sign has its own cell", "\x1b[?2027l", "\xe0\xa4\x95\xe0\xa4\xbf", 2, 1, false},
        {"Bengali KA with the vowel sign AA", "", "\xe0\xa6\x95\xe0\xa6\xbe", 2, 2, true},
        {"Tamil KA with the vowel sign O", "", "\xe0\xae\x95\xe0\xaf\x8a", 2, 2, true},
        {"a second spacing sign takes a cell of its own", "", "\xe0\xa4\x95\xe0\xa4\xbe\xe0\xa4\x83", 3, 2, true},
        {"a nonspacing sign takes no column", "", "\xe0\xa4\x95\xe0\xa4\x82", 1, 2, false},
        // VS16 widens only characters that have an emoji presentation.
        {"VS16 after a letter", "", "a\xef\xb8\x8f", 1, 2, false},
        {"VS16 after an arrow", "", "\xe2\x86\x92\xef\xb8\x8f", 1, 2, false},
        {"VS16 after a box line", "", "\xe2\x94\x80\xef\xb8\x8f", 1, 2, false},
        {"VS16 after an accented letter", "", "\xc3\xa9\xef\xb8\x8f", 1, 2, false},
        {"VS16 after a Cyrillic letter", "", "\xd0\x96\xef\xb8\x8f", 1, 2, false},
        {"VS16 after the left-right arrow emoji", "", "\xe2\x86\x94\xef\xb8\x8f", 2, 2, true},
        {"a keycap", "", "1\xef\xb8\x8f\xe2\x83\xa3", 2, 3, true},
        {"a bad UTF-8 byte is a replacement character", "", "\xff" "a", 2, 1, false},
        {"a truncated sequence is one replacement", "", "\xe4\xb8" "a", 2, 1, false},
    };
    for (const auto &c : cases) {
        Term term(20, 2);
        // The mode change goes first in the same feed, so it already holds when the text is read.
        term.feed(c.setup + c.text);
        EXPECT_EQ(term.cursor(), std::make_pair(0, c.cursorCol)) << c.name;
        // Room for 32 code points is twice the 16 that the fullest cell in the table has, so the
        // count returned is not cut short by the buffer.
        uint32_t points[32];
        EXPECT_EQ(tarvex_vt_render_cell_text(term.rs, 0, 0, points, 32), size_t(c.firstCellCodepoints)) << c.name;
        EXPECT_EQ(wideOf(term.cell(0, 0)) == GHOSTTY_CELL_WIDE_WIDE, c.firstWide) << c.name;
        // A wide character owns two cells, and the second must be marked as its tail; otherwise it
        // would pass for a blank that can be written by itself.
        if (c.firstWide) {
            EXPECT_EQ(wideOf(term.cell(0, 1)), uint32_t(GHOSTTY_CELL_WIDE_SPACER_TAIL)) << c.name;
        }
    }
}

// Real words take the columns glibc's wcwidth gives them (bash and vim count with it), so the
// cursor does not drift while a line is edited. The emoji sequences are the chosen
// difference: one two-column picture, where wcwidth adds up its parts.
TEST(VtCellContent, WordsTakeTheColumnsGlibcCounts)
{
    const struct {
        const char *name;
        std::string word;
        // A value of 0 or more marks a sequence where the terminal deliberately departs from
        // glibc; the last loop check makes sure that it still does.
        int chosenColumns; // -1: as glibc counts
    } cases[] = {
        {"Thai water, with SARA AM", "\xe0\xb8\x99\xe0\xb9\x89\xe0\xb8\xb3", -1},
        {"Thai, the language", "\xe0\xb8\xa0\xe0\xb8\xb2\xe0\xb8\xa9\xe0\xb8\xb2\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2", -1},
        {"Thai, doing", "\xe0\xb8\x81\xe0\xb8\xb3\xe0\xb8\xa5\xe0\xb8\xb1\xe0\xb8\x87", -1},
        {"halfwidth katakana data", "\xef\xbe\x83\xef\xbe\x9e\xef\xbd\xb0\xef\xbe\x80", -1},
        {"halfwidth katakana computer", "\xef\xbe\x8a\xef\xbe\x9f\xef\xbd\xbf\xef\xbd\xba\xef\xbe\x9d", -1},
        {"Korean, precomposed", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", -1},
        {"Korean, decomposed", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8\xe1\x84\x8b\xe1\x85\xa5", -1},
        {"Devanagari Hindi", "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80", -1},
        {"Devanagari namaste", "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", -1},
        {"Tamil", "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d", -1},
        {"Arabic number sign before a digit", "\xd8\x80\xd9\xa1", -1},
        {"a smiling face", "\xf0\x9f\x98\x80", -1},
        {"a flag", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5", -1},
        {"a thumb with a skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},
        {"a red heart with VS16", "\xe2\x9d\xa4\xef\xb8\x8f", 2},
        {"a family joined by ZWJ", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 2},
        {"a keycap", "1\xef\xb8\x8f\xe2\x83\xa3", 2},
    };
    // The returned name is copied at once, since the next setlocale() call may overwrite the
    // storage it points to.
    const std::string previous = setlocale(LC_CTYPE, nullptr);
    // mbstowcs() and wcswidth() follow the process's character locale. Without a UTF-8 one the
    // reference widths would mean nothing, so the test stops here.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const auto &c : cases) {
        // UTF-8 never decodes to more characters than it has bytes, so the byte count plus one has
        // room for the word and its terminator.
        std::wstring wide(c.word.size() + 1, L'\0');
        const size_t n = mbstowcs(wide.data(), c.word.c_str(), wide.size());
        // This is how mbstowcs() reports bytes it cannot convert; used as a length below it would
        // run far past the buffer.
        ASSERT_NE(n, size_t(-1)) << c.name;
        const int glibc = wcswidth(wide.c_str(), n);
        Term term(40, 2);
        term.feed(c.word);
        // The cursor's column is the width the terminal gave the word, as it started in column 0.
        // The message carries glibc's figure too, since that depends on the library installed.
        EXPECT_EQ(term.cursor().second, c.chosenColumns < 0 ? glibc : c.chosenColumns) << c.name << " (glibc " << glibc << ")";
        // A right width is not enough: the row has to give back the same bytes, so a mark that was
        // dropped or reordered shows here.
        EXPECT_EQ(term.rowText(0), c.word) << c.name;
        EXPECT_EQ(term.brokenWide(), "") << c.name;
        // Guards the table itself. Once glibc counts such a sequence the same way, the entry is no
        // exception any more and should become -1.
        if (c.chosenColumns >= 0) {
            EXPECT_NE(glibc, c.chosenColumns) << c.name << ": no longer a difference";
        }
    }
    setlocale(LC_CTYPE, previous.c_str());
}

namespace {

// Every cell's bytes and text, the history's too (read through the viewport), and the cursor.
// A row's cells and text as the renderer reads them.
std::string cellsOf(Term &term, uint16_t y)
{
    // The call reports through n how many cells the row has, and the loop trusts that number
    // instead of a width assumed by the caller.
    uint16_t n = 0;
    const TarvexVtCell *cells = tarvex_vt_render_row(term.rs, y, &n);
    std::string out;
    for (uint16_t x = 0; x < n; ++x) {
        char raw[40];
        std::snprintf(raw, sizeof raw, "%x,%x,%x,%x,%x ", cells[x].codepoint, cells[x].fg, cells[x].bg, cells[x].flags,
                      cells[x].extra);
        out += raw;
    }
    // A cell record has one code point, so the marks of a cluster would not show in the numbers
    // above. The row's text is added to bring them into the comparison.
    return out + term.rowText(y);
}

std::string everyCell(Term &term)
{
    std::string out;
    // Goes up by the whole length of the history, to its oldest line. The returned offset is the
    // distance still left to the live screen.
    uint32_t offset = tarvex_vt_scroll_viewport(term.t, int32_t(term.modes().scrollback_lines));
    for (;;) {
        // The render state has to be refreshed after each move of the viewport, or the rows read
        // would be those of the previous position.
        term.update();
        for (uint16_t y = 0; y < term.rows(); ++y) {
            out += '|' + cellsOf(term, y);
        }
        if (offset == 0)
            break;
        // Moves down a screenful at a time until the offset is 0. With 20 lines of history and 3
        // rows the offsets run 20, 17 and so on to 2, then 0: the last step is shorter and some
        // rows are read twice. That is harmless, as both terminals compared are read in the same
        // steps. It also leaves the viewport back at the bottom.
        offset = tarvex_vt_scroll_viewport(term.t, -int32_t(term.rows()));
    }
    // The cursor is part of the dump because two screens can look alike while the next character
    // would land in different places.
    const auto [y, x] = term.cursor();
    return out + "|cursor " + std::to_string(y) + "," + std::to_string(x);
}

} // namespace

TEST(VtCellContent, TextReadsTheSameWholeOrACharacterAtATime)
{
    // Text that arrives whole is printed a stretch at a time; one byte per read gives the
    // engine one character at a time. Both must fill every cell alike.
    const struct {
        const char *name;
        // Many of these inputs rely on a row of nine columns: "abcdefgh" leaves one free column,
        // so a wide character after it must wrap, and "abcdefg" followed by one fills the row and
        // leaves a wrap pending.
        std::string input;
    } cases[] = {
        {"words in truecolour", "\x1b[38;2;1;2;3m\xe6\x97\xa5\xe6\x9c\xac \x1b[38;2;4;5;6m\xed\x95\x9c\xea\xb5\xad "
                                "status=ok \xe3\x81\xb2\xe3\x82\x89\x1b[0m\r\n"},
        {"emoji between wide characters",
         "\xe4\xb8\xad\xf0\x9f\x98\x80\xe6\x96\x87\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xe8\xaa\x9e"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe5\xad\x97"
         "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xe5\xad\x97\xe2\x9d\xa4\xef\xb8\x8f\xe5\xad\x97"},
        {"a wide character at the edge wraps", "abcdefgh\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad"},
        {"wide characters over wide characters a column off",
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\ra\xe6\x97\xa5\xe6\x9c\xac\x1b[1;4H\xed\x95\x9c"},
        {"over a cluster", "e\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx\r\xe4\xb8\xad\xe6\x96\x87"},
        {"a new cluster where one was written over", "e\xcc\x81x\r\xd0\xb1\xcc\x82"},
        {"a flag grown over a letter with a mark", "xe\xcc\x81y\r\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5z"},
        {"flags in a row, a flag at the right edge, VS16 there", "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xaf"
                                                                "\xf0\x9f\x87\xb5\xf0\x9f\x87\xafx\r\nabcdefgh\xf0\x9f\x87\xaf"
                                                                "\xf0\x9f\x87\xb5x\r\nabcdefgh\xe2\x9d\xa4\xef\xb8\x8fx"},
        {"a flag grown over a wide character, a skin tone after a wrap is pending",
         "ab\xe4\xb8\xad\xe6\x96\x87\ra\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\r\nabcdefg\xf0\x9f\x98\x80\xf0\x9f\x8f\xbd"},
        {"a skin tone inside a joined sequence, VS16 and a joiner after a narrow pictograph",
         "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb"
         "\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88x"},
        {"joiners where no pictograph is before or after",
         "\xe4\xb8\xad\xe2\x80\x8d\xf0\x9f\x98\x80" "a\xe2\x80\x8d" "b\xf0\x9f\x91\xa8\xe2\x80\x8d "
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xe2\x80\x8d\xf0\x9f\x91\xa9\xf0\x9f\x91\xa8\xe2\x80\x8d\xe4\xb8\xad"},
        {"three regional indicators, and one after an emoji",
         "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xafx\xf0\x9f\x98\x80\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"},
        {"skin tones and VS16 after what is no pictograph, and twice",
         "a\xf0\x9f\x8f\xbd \xe2\x9d\xa4\xef\xb8\x8f\xef\xb8\x8f" "b\xef\xb8\x8f "
         "\xe4\xb8\xad\xf0\x9f\x8f\xbd\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xf0\x9f\x8f\xbd"},
        {"Hangul jamo: leading consonants, vowels and trailing consonants",
         "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8\xe1\x84\x80\xe1\x84\x80\xe1\x85\xa1"},
        {"Indic marks: a virama, vowel signs that take a column and that take none",
         "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf\xe0\xa4\xb9\xe0\xa4\x82\xe0\xae\xa4\xe0\xae\xbf"},
        {"a family with a wrap pending, a heart grown over a wide character's right half",
         "abcdefg\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\r\n"
         "ab\xe4\xb8\xad\xe6\x96\x87\rabc\xe2\x9d\xa4\xef\xb8\x8fx"},
        {"a mark after a wide character", "\xe4\xb8\xad\xcc\x81\xe6\x96\x87"},
        {"wide characters up to a cell with a mark, then a mark", "xye\xcc\x81\r\xe4\xb8\xad\xe6\x96\x87\xcc\x88"},
        {"wide characters then a joiner, a surrogate, a cut character",
         "\xe4\xb8\xad\xe6\x96\x87\xe2\x80\x8d\xe4\xb8\xad\xed\xa0\x80\xe6\x96\x87\xe6\x96\x41"},
        {"an overlong form and a wide character with a mark among wide characters",
         "\xe4\xb8\xad\xe6\x96\x87\xe0\x80\x80\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xcc\x81\xe4\xb8\xad"},
        {"digits and a letter after an Arabic number sign", "\xd8\x80" "12\xe4\xb8\xad\xd8\x80\xc3\xa9"},
        {"a Hangul leading consonant before a syllable", "\xe1\x84\x80\xea\xb0\x80\xea\xb0\x80"},
        {"line drawing", "\x1b(0\xe4\xb8\xadqx\xe6\x96\x87\x1b(B"},
        {"a single shift", "\x1b*0\x1bN" "q\xe4\xb8\xad" "q"},
        {"insert mode", "\xe4\xb8\xad\xe6\x96\x87\r\x1b[4h\xe6\x97\xa5\xe6\x9c\xac\x1b[4l"},
        {"no autowrap", "\x1b[?7l\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87"},
        {"no clustering", "\x1b[?2027l\xe4\xb8\xad\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe6\x96\x87"},
        {"side margins", "\x1b[?69h\x1b[3;7s\x1b[1;3H\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87" "a\xe4\xb8\xad"},
        {"a C1 control inside text", "\xe4\xb8\xad\xc2\x85\xe6\x96\x87"},
        {"a long ASCII stretch inside text", "\xe4\xb8\xad" + std::string(20, 'a') + "\xe6\x96\x87"},
        {"REP after a wide character", "\xe4\xb8\xad\x1b[3b"},
        {"REP after a cluster and a colour change", "\xc3\xa9\xcc\x81\x1b[31m\x1b[2b"},
        {"pending wrap then a mark", "abcdefg\xe4\xb8\xad\xcc\x81"},
        {"a right half left after a stretch, then a colour",
         "\xe4\xb8\xad\xe6\x96\x87\r\xc3\xa9\xc3\xa9\xc3\xa9\x1b[41m\r\n"},
        {"colours, ASCII words and line ends", "\x1b[1;31mINFO\x1b[0m \x1b[38;5;9mab\r\ncd\x1b[4me\xcc\x81\r\n\x1b[mxy"},
        {"line feeds in newline mode", "\x1b[20h\x1b[31mab\ncd\x1b[20l\x1b[32mef\ng"},
        {"a mark after a colour change", "\xe4\xb8\xad\x1b[31m\xcc\x81\x1b[m\xc3\xa9\x1b[1;4m\xcc\x81\x1b[0m"},
        {"truecolours out of range, left out and with leading zeros",
         "\xe4\xb8\xad\x1b[38;2;300;;7m\xe6\x96\x87\x1b[48;2;1;2;3m\xc3\xa9\x1b[38;2;0255;1;1m\xc3\xa9"},
        {"colours the text path leaves to the parser", "\xe4\xb8\xad\x1b[38:2::1:2:3m\xe6\x96\x87\x1b[>1m\xc3\xa9"},
    };
    for (const auto &c : cases) {
        // Nine columns, three rows and twenty lines of history are small enough for short inputs
        // to wrap and scroll.
        Term whole(9, 3, 20);
        // The input goes in twice, so the second round starts from the cursor, colours and modes
        // the first one left and meets cells that are already filled.
        whole.feed(c.input + c.input);
        Term split(9, 3, 20);
        for (int twice = 0; twice < 2; ++twice)
            for (char byte : c.input)
                split.feed(std::string(1, byte));
        EXPECT_EQ(everyCell(whole), everyCell(split)) << c.name;
        // Comparing the two would miss a wide character that both of them cut in half, so the
        // result is also checked by itself.
        EXPECT_EQ(whole.brokenWide(), "") << c.name;
    }
}

TEST(VtCellContent, AsciiRunsReadTheSameAsCharacterByCharacter)
{
    // A run of ASCII after a control or a sequence (not a colour: text after one takes the
    // text path) is written a row's stretch at a time; in the UK set (the same characters
    // but '#') each goes through the general path alone. Both must leave every cell, the
    // history, the cursor and what joins or repeats the last character alike.
    const struct {
        const char *name;
        // None of these inputs contains '#', the one character that the UK set shows differently;
        // with it the two dumps would differ for a reason that has nothing to do with the paths
        // compared.
        std::string input;
    } cases[] = {
        {"short lines that scroll", "1\r\n22\r\n333\r\n4444\r\n55555\r\n"},
        {"a run up to the edge, a mark there, then a wrap, a run one past the edge",
         "abcdefghi\xcc\x81jk\r\nabcdefghi\x1b[2bx\r\nabcdefghij"},
        {"runs over either half of a wide character",
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\x1b[1;2Hab\x1b[2;1H\xe4\xb8\xad\xe6\x96\x87\x1b[2;1Habc"},
        {"a run in a row with marks, then a mark", "e\xcc\x81xe\xcc\x81y\x1b[1;1Ha\xcc\x88\x1b[1;5Hbcd"},
        {"a mark and REP after a run", "ab\xcc\x81" "cd\x1b[Kef\x1b[3b\r\n\x1b[31mgh\x1b[1Gij\xcc\x88"},
        {"side margins and a cursor right of them",
         "\x1b[?69h\x1b[2;5s\x1b[1;3Habcdefg\x1b[2;7Hxyz\x1b[3;1H12345678\x1b[?69l"},
        {"a background colour, erased and written over", "\x1b[44mab\x1b[K\r\n\x1b[0mcd\x1b[41m\x1b[2Kx\r\n"},
        {"long lines that wrap into the history", std::string(30, 'w') + "\r\n" + std::string(12, 'v')},
    };
    for (const auto &c : cases) {
        Term runs(9, 3, 20);
        runs.feed(c.input + c.input);
        Term alone(9, 3, 20);
        // Selects the UK character set before any text. No input selects another set, so this
        // terminal stays on the general path through both rounds.
        alone.feed("\x1b(A");
        for (int twice = 0; twice < 2; ++twice)
            for (char byte : c.input)
                alone.feed(std::string(1, byte));
        EXPECT_EQ(everyCell(runs), everyCell(alone)) << c.name;
        EXPECT_EQ(runs.brokenWide(), "") << c.name;
    }
}

TEST(VtCellContent, AsciiRunsEndAtTheFirstByteThatIsNotPrintable)
{
    // A run of ASCII is measured sixteen or eight bytes at a time, then byte by byte; a byte
    // that is not printable ASCII at any place in it must end the run there, as it does for
    // the same bytes read one at a time.
    const std::string stops[] = {std::string(1, '\0'), "\x1f", "\x7f", "\x80", "\xc3\xa9", "\xe4\xb8\xad", "\x1b[1m"};
    for (const std::string &stop : stops)
        for (size_t at = 0; at <= 34; ++at) {
            // The line has 35 characters, enough for two steps of sixteen and three left over.
            // Moving the stop from place 0 to 34 puts it at every position inside a step and in
            // the remainder.
            std::string line;
            // Odd places count up from the space and even ones down from the tilde, so neighbours
            // differ and a character lost, doubled or moved by one changes the row.
            for (size_t i = 0; i < 35; ++i)
                line += char(i % 2 ? ' ' + i : '~' - i); // printable from ' ' to '~'
            line.insert(at, stop);
            // With the widest stop the line takes 35 + 2 = 37 columns, so it fits in 40 and no
            // wrap gets into the comparison.
            Term whole(40, 2, 10);
            // The line comes a second time after a line end, so a run also starts in a new row
            // and, where the stop was a bold sequence, with that attribute on.
            whole.feed(line + "\r\n" + line);
            Term split(40, 2, 10);
            for (char byte : line + "\r\n" + line)
                split.feed(std::string(1, byte));
            // The stop's first byte is printed as an unsigned number, since a plain char may be
            // negative for 0x80 and above.
            ASSERT_EQ(everyCell(whole), everyCell(split)) << "stop " << int(uint8_t(stop[0])) << " at " << at;
        }
}

TEST(VtCellContent, AFloodReadsTheSameWholeOrAByteAtATime)
{
    // A long feed is parsed in pieces that end where their work runs out (line feeds,
    // sequences, controls) or at a few KiB of text: each piece goes on where the last one
    // stopped, wherever that was.
    auto times = [](int n, auto line) {
        // The piece is made anew from its index on each round, so repeated pieces can differ, and
        // a piece that was skipped or read twice shifts what follows.
        std::string out;
        for (int i = 0; i < n; ++i)
            out += line(i);
        return out;
    };
    const struct {
        const char *name;
        std::string input;
    } cases[] = {
        {"coloured lines of wide text",
         "\x1b[31m" + times(600, [](int i) { return "\xe6\x97\xa5\x1b[3" + std::to_string(i % 8) + "m\r\n"; })},
        {"short lines", times(400, [](int i) { return std::to_string(i) + "\r\n"; })},
        {"cursor moves", times(300, [](int i) { return "\x1b[" + std::to_string(i % 3 + 1) + ";" + std::to_string(i % 9) + "H" + char('a' + i % 26); })},
        {"controls", times(700, [](int i) { return i % 7 ? "\b\t" : "x\v"; })},
        {"repeats that scroll", times(60, [](int i) { return std::string(1, char('a' + i % 26)) + "\x1b[20b"; })},
        {"text with no control for longer than a piece", times(3000, [](int i) { return i % 5 ? "\xe6\x97\xa5" : "e\xcc\x81"; })},
        {"whole-screen erases back to back, text and a colour among them",
         times(3000, [](int i) { return i % 1100 == 7 ? "x\x1b[2J" : i % 1700 == 3 ? "\x1b[44m\x1b[2J" : "\x1b[2J"; })},
    };
    for (const auto &c : cases) {
        // (A history that keeps every line: a line fed twice or lost shows.)
        Term whole(9, 3, 2000);
        // One call for the whole input, so it is the engine that decides where to break off and go
        // on. The other terminal gets single bytes and has no long feed to divide.
        whole.feed(c.input);
        Term split(9, 3, 2000);
        for (char byte : c.input)
            split.feed(std::string(1, byte));
        EXPECT_EQ(everyCell(whole), everyCell(split)) << c.name;
    }
}

TEST(VtCellContent, WordColoursReadTheSameWholeOrAByteAtATime)
{
    // Text coloured word by word reads each truecolour at once when the whole sequence is in
    // the bytes at hand; a byte at a time reads it through the general parse. Every value of
    // up to three digits (with leading zeros, or none) in each place, among others of every
    // length, and forms either way may refuse.
    std::vector<std::string> values{""};
    for (int digits = 1; digits <= 3; ++digits)
        for (int v = 0; v < (digits == 1 ? 10 : digits == 2 ? 100 : 1000); ++v) {
            // Zeros are put in front up to the wanted length: with three digits 7 becomes "007".
            // The value stays below ten to the power of the digits, so the subtraction below
            // cannot go under zero.
            const std::string n = std::to_string(v);
            values.push_back(std::string(size_t(digits) - n.size(), '0') + n);
        }
    std::vector<std::string> bodies;
    // Each value is tried in each of the three places, while the other two take values from
    // elsewhere in the list so that lengths mix. With place 0 and i = 12 the parts are values 12,
    // 473 and 862, which gives "38;2;01;362;751m".
    for (size_t place = 0; place < 3; ++place)
        for (size_t i = 0; i < values.size(); ++i) {
            std::string rgb[3];
            for (size_t k = 0; k < 3; ++k)
                rgb[k] = k == place ? values[i] : values[(i * 7 + k * 389) % values.size()];
            // One in five sets the background instead of the foreground, so both forms are read
            // and a colour that went to the wrong one shows.
            bodies.push_back((i % 5 ? "38;2;" : "48;2;") + rgb[0] + ";" + rgb[1] + ";" + rgb[2] + "m");
        }
    // Forms near the valid one: four digits, too few or too many parameters, colons, foreign bytes
    // in the middle, another final letter. No result is laid down for them here; both ways of
    // reading just have to agree.
    for (const char *odd : {"38;2;1000;1;1m", "38;2;1;0000;1m", "38;2;1;1;9999m", "38;2;1;2m", "38;2;1;2;3;4m",
                            "38;2;1;2;3;m", "38;2;;;;m", "38;2;1:2;3m", "38:2::1:2:3m", "38;2;1;2;3:4m",
                            "38;2;1;\xe4;3m", "38;2;1;2;3\x1b[m", "38;5;2;3;4m", "38;3;1;2;3m", "48;2;255;255;256m",
                            "39;2;1;2;3m", "38;2;1;2;3q", "38;2;12;3456m", "38;2;1;2;3 m", "38;2;1;2<3m",
                            "38;2;1=2;3m", "38;2;0001;1;1m", "38;2;1;0001;1m", "38;2;1;1;0001m", "38;2;1;1;1000m",
                            "38;2;0001;;m", "38;2;;0001;m", "38;2;;;0001m", "38;2;123456789012345m"})
        bodies.push_back(odd);
    std::string input;
    // A wide character follows each sequence and takes its colour, so a wrong value is kept in a
    // cell. Forty of them fill the 80 columns, and then comes a line end. The 3362 sequences make
    // about 84 such rows, which the history of 200 lines can hold.
    for (size_t i = 0; i < bodies.size(); ++i)
        input += "\x1b[" + bodies[i] + (i % 40 == 39 ? "\xe6\x97\xa5\r\n" : "\xe6\x97\xa5");
    input += "\x1b[38;2;9;8;7m\xe4\xb8\xad\x1b[48;2;1;2;3m"; // the last ones within reach of the end
    Term whole(80, 4, 200);
    whole.feed(input);
    Term split(80, 4, 200);
    for (char byte : input)
        split.feed(std::string(1, byte));
    EXPECT_EQ(everyCell(whole), everyCell(split));

    // And what the colours are, on the text path (0: the default).
    constexpr uint32_t rgb = TARVEX_VT_COLOR_RGB;
    // A set colour is the RGB marker joined with 0xRRGGBB. Values above 255 are held at 255 and
    // missing ones count as 0, so "300;;7" gives 0xFF0007. Black given by "38;2;;;m" is the marker
    // alone and so still differs from the default, 0.
    const struct {
        const char *sequence;
        uint32_t fg, bg;
    } colours[] = {
        {"38;2;1;2;3m", rgb | 0x010203, 0},    {"38;2;;;m", rgb, 0},
        {"38;2;300;;7m", rgb | 0xFF0007, 0},   {"38;2;0255;012;9m", rgb | 0xFF0C09, 0},
        {"48;2;10;200;30m", 0, rgb | 0x0AC81E}, {"38;2;1;2;3;48;2;4;5;6m", rgb | 0x010203, rgb | 0x040506},
        {"38;2;999;99;9m", rgb | 0xFF6309, 0},
    };
    for (const auto &c : colours) {
        Term term(20, 2);
        // The first wide character takes columns 0 and 1, so the coloured one starts in column 2,
        // where the checks look. The spaces after it keep the sequence away from the end of the
        // input; they wrap into the second row but do not scroll the first one away.
        term.feed(std::string("\xe6\x97\xa5\x1b[") + c.sequence + "\xe4\xb8\xad" + std::string(20, ' '));
        EXPECT_EQ(term.cell(0, 2).fg, c.fg) << c.sequence;
        EXPECT_EQ(term.cell(0, 2).bg, c.bg) << c.sequence;
    }
}

TEST(VtCellContent, RowsComeBackFromTheHistoryAsTheyLeftTheScreen)
{
    // A row the text paths only appended to goes to the history as the bytes they wrote for it
    // on the way; any other change to it leaves the row to be packed from its cells. Either
    // way each row reads back from the history as it was on the screen, and as the same text
    // fed a byte at a time (a character at a time, packed from its cells) leaves it.
    const std::string heart = "\xe2\x9d\xa4\xef\xb8\x8f", flag = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",
                      family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
                      thumb = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", cjk = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                      kana = "\xe3\x81\xb2\xe3\x82\x89", hangul = "\xed\x95\x9c\xea\xb5\xad";
    // Makes a different colour for each small number; 4 gives 4;28;52.
    auto rgb = [](int v) {
        return "\x1b[38;2;" + std::to_string(v) + ";" + std::to_string(v * 7 % 256) + ";" + std::to_string(v * 13 % 256)
               + "m";
    };
    // Seventeen marks on one letter are two more than the fifteen a cell keeps, so the row holds
    // less than was sent. The second byte counts up from 0x80, which gives the marks from U+0300
    // on.
    std::string marks17 = "e";
    for (int m = 0; m < 17; ++m)
        marks17 += {'\xcc', char(0x80 + m)};
    const struct {
        const char *name;
        std::vector<std::string> lines; // each ends in CR LF
    } cases[] = {
        {"words in truecolours",
         {"00001 " + rgb(1) + cjk + " " + rgb(2) + thumb + " " + rgb(3) + "status=ok \x1b[0m",
          rgb(4) + family + " " + rgb(5) + flag + " " + rgb(6) + heart + " " + rgb(7) + kana + hangul + "\x1b[0m",
          rgb(8) + "\xf0\x9f\x98\x80" + rgb(8) + "x" + rgb(9) + "\xe4\xb8\xad\x1b[0m"}},
        {"colours, attributes and resets mid-row",
         {"\x1b[1;31mINFO\x1b[0m ok \x1b[38;5;9mab\x1b[m cd",
          "\x1b[48;2;1;2;3ma\x1b[38;2;4;5;6mb\x1b[4m\xc3\xa9\x1b[0m" + cjk + "\x1b[7mz\x1b[27m",
          "\x1b[1m\x1b[38;2;0;0;0mx\x1b[0m\x1b[38;2;1;1;1m\x1b[48;5;2m" + kana + "\x1b[0m",
          "plain then \x1b[38;2;9;9;9m" + std::string(20, 'a')}},
        {"cursor moves back and forth",
         {"abcdef\x1b[3Dxy", "abc\rX" + cjk, "\x1b[5Cab", cjk + "\x1b[2D" + kana, "ab\tc", "abc\bd",
          "abc\r\x1b(0q\x1b(B"}},
        {"erases and shifts mid-row",
         {"abcdef\x1b[4G\x1b[K", "abcdef\x1b[2G\x1b[2X", cjk + "\x1b[3G\x1b[1P", "ab\x1b[1G\x1b[2@",
          "abcdef\x1b[2K" + kana, "\x1b[4hab\rc\x1b[4l", "abc\x1b[Kdef\x1b[0K" + cjk, "\x1b[41mab\x1b[Kc\x1b[0m"}},
        {"clusters: marks, VS16, flags, skin tones, keycaps",
         {"e\xcc\x81\xcc\x82x" + heart + "y", marks17 + "z", "\xe4\xb8\xad\xcc\x81" + flag + flag + "1\xef\xb8\x8f\xe2\x83\xa3",
          "#\xef\xb8\x8f" + thumb + family + "\xe2\x80\x8d", "x" + heart + heart + "\xcc\x81",
          "\xc3\xa9xyza\xe0\xa4\x83" "b" + rgb(2) + "\xc3\xa9\xe0\xa4\x83"}},
        {"repeats", {"ab\x1b[3b", "\xe4\xb8\xad\x1b[2b", "e\xcc\x81\x1b[2b"}},
        {"wide at the edge and rows that wrap",
         {std::string(39, 'a') + "\xe4\xb8\xad", std::string(90, 'w') + cjk, std::string(38, 'a') + heart + "x",
          rgb(3) + cjk + cjk + cjk + cjk + cjk + cjk + cjk + kana}},
        {"rows in a background colour and a screen switch",
         {"\x1b[44mab\x1b[0m", "\x1b[44m", "cd\x1b[0m", "\x1b[?1049hxy\x1b[?1049lzw"}},
        {"edits that leave the row as long as it was",
         {std::string(40, 'a') + "\r\x1b[3@", "\x1b[44m" + std::string(40, 'b') + "\x1b[5G\x1b[2P\x1b[0m",
          "abcdefgh\x1b[4G\x1b[?1K", std::string(40, 'c') + "\x1b[?69h\x1b[2;30s\x1b[2B\x1b[3G\x1b[2@\x1b[?69l"}},
        {"a full row scrolled out and back in a background colour",
         {std::string(40, 'e'), "f", std::string(40, 'd') + "\x1b[44m\x1b[S\x1b[0m"}},
        {"marks past what a row's own bytes can hold",
         {[] {
             std::string s;
             for (int x = 0; x < 30; ++x) {
                 s += char('a' + x % 26);
                 for (int m = 0; m < 15; ++m)
                     s += {'\xcc', char(0x80 + (x + m) % 0x30)};
             }
             return s;
         }()}},
    };
    for (const auto &c : cases) {
        Term whole(40, 3, 200);
        Term split(40, 3, 200);
        // (The history's first line is always packed from its cells: one goes first.)
        whole.feed("\r\n\r\n\r\n");
        split.feed("\r\n\r\n\r\n");
        // Each line's row as it stood on the screen, taken before the line end could scroll it
        // away; it is what the history has to give back.
        std::vector<std::string> shown;
        for (const std::string &line : c.lines) {
            // The line goes in without its line end, so the cursor is still on the row to be
            // noted. After a line that wraps, that is the last of its rows.
            whole.feed(line);
            shown.push_back(cellsOf(whole, uint16_t(whole.cursor().first)));
            whole.feed("\r\n");
            // Here the same bytes go one at a time, so this terminal serves as the reference for
            // the text paths.
            for (char byte : line + "\r\n")
                split.feed(std::string(1, byte));
        }
        // (Every row goes to the history.)
        whole.feed("\r\n\r\n\r\n");
        split.feed("\r\n\r\n\r\n");
        EXPECT_EQ(everyCell(whole), everyCell(split)) << c.name;
        // The last row of each line as it was on the screen, read back from the history.
        const uint32_t kept = whole.modes().scrollback_lines;
        std::vector<std::string> rows;
        // Goes from the oldest line to the live screen one line at a time and takes the top row at
        // each stop, so a row is read once. everyCell() above moves by whole screens and would
        // repeat some.
        for (uint32_t offset = tarvex_vt_scroll_viewport(whole.t, int32_t(kept));; ) {
            whole.update();
            rows.push_back(cellsOf(whole, 0));
            if (offset == 0)
                break;
            offset = tarvex_vt_scroll_viewport(whole.t, -1);
        }
        // Looks for the noted rows in their order and passes over what lies between them, such as
        // the blank lines at the start and the earlier parts of wrapped lines. The count moves on
        // only when the next expected row turns up, so after a failure it is the index of the
        // first line that did not come back unchanged.
        size_t found = 0;
        for (const std::string &row : rows)
            if (found < shown.size() && row == shown[found])
                ++found;
        EXPECT_EQ(found, shown.size()) << c.name << ": a row read back differs, the first at line " << found;
    }
}

TEST(VtCellContent, RowsAtTheirLargestComeBackWholeFromTheHistory)
{
    // Every cell with its own colours and as many marks as a cell keeps: the most bytes a
    // row can take in the history, so a row packed into a block with too little room left
    // would run past it. Enough rows to fill many blocks.
    constexpr uint16_t kCols = 40;
    Term term(kCols, 2, 1000);
    std::vector<std::string> shown;
    for (int line = 0; line < 400; ++line) {
        std::string text;
        for (int x = 0; x < kCols; ++x) {
            // Numbers the cells through all lines. The remainders below use different primes, so
            // neighbouring cells differ in colour and no sequence can be shared between them.
            const int v = line * kCols + x;
            text += "\x1b[38;2;" + std::to_string(v % 251) + ";" + std::to_string(v % 241) + ";"
                    + std::to_string(v % 239) + ";48;2;" + std::to_string(v % 233) + ";7;9m" + char('a' + v % 26);
            // Fifteen marks is what a cell keeps, so none of them is dropped and the row really
            // reaches its full size.
            for (int m = 0; m < 15; ++m)
                text += {'\xcc', char(0x80 + (v + m) % 0x30)}; // U+0300..U+032F
        }
        // Forty cells fill the row exactly and leave the wrap pending. The cursor is therefore
        // still on that row when it is read, and the line end that follows moves down once without
        // an empty row between.
        term.feed(text);
        term.update();
        shown.push_back(cellsOf(term, term.cursor().first));
        term.feed("\r\n");
    }
    term.update();
    // The first of the 400 line ends moves from the upper to the lower row and scrolls nothing;
    // the other 399 each push one line into the history.
    ASSERT_EQ(term.modes().scrollback_lines, 399u);
    std::vector<std::string> kept;
    // Offsets run from 399 down to 0, one top row each, which makes 400 rows. The last of them is
    // the final line, still on the screen above the empty one.
    uint32_t offset = tarvex_vt_scroll_viewport(term.t, 399);
    for (;;) {
        term.update();
        kept.push_back(cellsOf(term, 0));
        if (offset == 0)
            break;
        offset = tarvex_vt_scroll_viewport(term.t, -1);
    }
    ASSERT_EQ(kept.size(), 400u);
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(kept[i], shown[i]) << "line " << i;
}

TEST(VtCellContent, TextSurvivesEditing)
{
    // bash redraws a line with accents and emoji by moving, inserting and deleting.
    Term term(20, 2);
    // The cursor ends in column 7 and goes back 4 to column 3, the accented letter. Two blanks are
    // inserted there and filled with "xy", which gives "$ txy" and then the rest; the move to 1;3
    // and the delete take out the "t". The accent and the emoji have to move along with their
    // cells.
    term.feed("$ te\xcc\x81 \xf0\x9f\xa5\xba\x1b[4D\x1b[2@xy\x1b[1;3H\x1b[P");
    EXPECT_EQ(term.rowText(0), "$ xye\xcc\x81 \xf0\x9f\xa5\xba");
    // A wide character pushed past the edge leaves no half behind.
    Term narrow(4, 1);
    // "ab" and the wide character fill the four columns. A blank inserted at the left pushes the
    // character's second half past the edge, so the first half, now in column 3, must go too and
    // leave an ordinary narrow cell.
    narrow.feed("ab\xe4\xb8\xad\r\x1b[@");
    EXPECT_EQ(narrow.rowText(0), " ab");
    EXPECT_EQ(wideOf(narrow.cell(0, 3)), uint32_t(GHOSTTY_CELL_WIDE_NARROW));
}

TEST(VtCellContent, GraphicRendition)
{
    // GhosttyStyle is a C struct without member defaults: a case names only what it sets.
    struct Expected {
        // The cases name members with designated initialisers, which have to follow the order of
        // declaration. A member added or moved here must keep that order for the table to compile.
        GhosttyStyleColor fg_color = {};
        GhosttyStyleColor bg_color = {};
        GhosttyStyleColor underline_color = {};
        bool bold = false;
        bool italic = false;
        bool faint = false;
        bool blink = false;
        bool inverse = false;
        bool invisible = false;
        bool strikethrough = false;
        bool overline = false;
        int32_t underline = GHOSTTY_SGR_UNDERLINE_NONE;
    };
    const struct {
        // Goes between the opening "\x1b[" and the closing "m". One case contains an "m" and a
        // second opening itself, which makes two sequences in a row.
        std::string sgr;
        // The whole style, not just the attribute of interest: what a case leaves out must be off.
        // This catches a parameter read twice, such as the numbers of a colour taken for
        // attributes, and "48;2;4;5;6;1" checks that the parameter after a colour still counts.
        Expected expect;
    } cases[] = {
        {"1", {.bold = true}},
        {"2", {.faint = true}},
        {"3", {.italic = true}},
        {"4", {.underline = GHOSTTY_SGR_UNDERLINE_SINGLE}},
        {"21", {.underline = GHOSTTY_SGR_UNDERLINE_DOUBLE}},
        {"4:2", {.underline = GHOSTTY_SGR_UNDERLINE_DOUBLE}},
        {"4:3", {.underline = GHOSTTY_SGR_UNDERLINE_CURLY}},
        {"4:4", {.underline = GHOSTTY_SGR_UNDERLINE_DOTTED}},
        {"4:5", {.underline = GHOSTTY_SGR_UNDERLINE_DASHED}},
        {"4:3;24", {}},
        {"5", {.blink = true}},
        {"7", {.inverse = true}},
        {"8", {.invisible = true}},
        {"9", {.strikethrough = true}},
        {"53", {.overline = true}},
        {"53;55", {}},
        {"1;2;22", {}},
        {"31", {.fg_color = palette(1)}},
        {"91", {.fg_color = palette(9)}},
        {"103", {.bg_color = palette(11)}},
        {"38;5;196", {.fg_color = palette(196)}},
        {"38:5:196", {.fg_color = palette(196)}},
        {"38;2;1;2;3", {.fg_color = styleRgb(1, 2, 3)}},
        {"38:2::1:2:3", {.fg_color = styleRgb(1, 2, 3)}},
        {"38:2:1:2:3", {.fg_color = styleRgb(1, 2, 3)}},
        {"48;2;4;5;6;1", {.bg_color = styleRgb(4, 5, 6), .bold = true}},
        {"48;2;4;5;6", {.bg_color = styleRgb(4, 5, 6)}},
        {"38;2;300;;3", {.fg_color = styleRgb(255, 0, 3)}},
        {"1;44m\x1b[38;2;1;2;3", {.fg_color = styleRgb(1, 2, 3), .bg_color = palette(4), .bold = true}},
        {"4;58;2;7;8;9", {.underline_color = styleRgb(7, 8, 9), .underline = GHOSTTY_SGR_UNDERLINE_SINGLE}},
        {"4:3;58:5:33", {.underline_color = palette(33), .underline = GHOSTTY_SGR_UNDERLINE_CURLY}},
        {"4;58;5;33;59", {.underline = GHOSTTY_SGR_UNDERLINE_SINGLE}},
        {"38;5;300", {.fg_color = palette(255)}},
        {"1;0;3", {.italic = true}},
    };
    // Each as the first thing written, and between words of coloured text, where the text path
    // reads it.
    for (const std::string before : {"", "\x1b[0mab"}) {
        // The second prefix starts with a reset and writes two letters, so the sequence under test
        // comes in the middle of text.
        for (const auto &c : cases) {
            Term term(10, 1);
            term.feed(before + "\x1b[" + c.sgr + "mX");
            // X is in column 0 when it stands alone and in column 2 after "ab".
            const GhosttyStyle s = styleAt(term, 0, before.empty() ? 0 : 2);
            const Expected &e = c.expect;
            const std::string what = c.sgr + (before.empty() ? "" : " after text");
            EXPECT_TRUE(same(s.fg_color, e.fg_color)) << what;
            EXPECT_TRUE(same(s.bg_color, e.bg_color)) << what;
            EXPECT_TRUE(same(s.underline_color, e.underline_color)) << what;
            EXPECT_EQ(s.bold, e.bold) << what;
            EXPECT_EQ(s.faint, e.faint) << what;
            EXPECT_EQ(s.italic, e.italic) << what;
            EXPECT_EQ(s.blink, e.blink) << what;
            EXPECT_EQ(s.inverse, e.inverse) << what;
            EXPECT_EQ(s.invisible, e.invisible) << what;
            EXPECT_EQ(s.strikethrough, e.strikethrough) << what;
            EXPECT_EQ(s.overline, e.overline) << what;
            EXPECT_EQ(s.underline, e.underline) << what;
        }
    }
}

TEST(VtCellContent, ErasingToTheRowsEndReadsTheSameAsTheSelectiveErase)
{
    // EL and ED in the default background take a short path; with no protected cell the
    // selective forms (DECSEL, DECSED) erase the same cells the general way.
    const struct {
        const char *name;
        // In most of these the erase does not start at the left edge, or it meets something
        // special: half of a wide character, a pending wrap, cells with marks. Being fed twice, it
        // also meets rows left by the first round.
        std::string input;
    } cases[] = {
        {"from the middle, at the start, past what was written",
         "abcdefgh\x1b[1;4H\x1b[K\r\nabc\x1b[K\x1b[1G\x1b[2Kx\x1b[3;8H\x1b[K"},
        {"from either half of a wide character",
         "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\x1b[1;4H\x1b[K\r\n\xe4\xb8\xad\xe6\x96\x87\x1b[2;3H\x1b[K"},
        {"at the edge with a wrap pending, in a wrapped row", "abcdefghi\x1b[Kx\r\n" + std::string(12, 'w') + "\x1b[1A\x1b[Kz"},
        {"in a row with marks", "e\xcc\x81xe\xcc\x81y\x1b[1;2H\x1b[K\x1b[2K"},
        {"in a background colour, then in the default one", "abc\x1b[44m\x1b[1;2H\x1b[K\x1b[0m\x1b[1;1H\x1b[K"},
        {"rows erased then scrolled into the history", "one\r\ntwo\x1b[1G\x1b[K\r\nthree\r\nfour\x1b[2K\r\n\r\n"},
        {"to the screen's end", "abcdefgh\r\nijklmnop\r\nqr\x1b[1;3H\x1b[J"},
    };
    // Rewrites the erases of an input into their selective forms by putting a question mark after
    // the bracket: "\x1b[2K" becomes "\x1b[?2K". The offset of 2 skips the escape and the bracket,
    // and the search goes on behind the text just put in.
    auto selective = [](std::string s) {
        for (const char *from : {"\x1b[K", "\x1b[2K", "\x1b[J"}) {
            const std::string to = std::string("\x1b[?") + (from + 2);
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
                s.replace(at, std::strlen(from), to);
        }
        return s;
    };
    for (const auto &c : cases) {
        Term plain(9, 3, 20);
        plain.feed(c.input + c.input);
        // No input here protects a cell, so the selective erases clear the same cells as the plain
        // ones and the dumps can be compared directly.
        Term general(9, 3, 20);
        for (int twice = 0; twice < 2; ++twice)
            for (char byte : selective(c.input))
                general.feed(std::string(1, byte));
        EXPECT_EQ(everyCell(plain), everyCell(general)) << c.name;
        EXPECT_EQ(plain.brokenWide(), "") << c.name;
    }
}

TEST(VtCellContent, ErasedCellsTakeTheBackgroundOnly)
{
    Term term(6, 1);
    // The pen is bold, underlined and blue when the rest of the line is erased. Column 4 lies
    // behind the two letters, so it was touched by the erase alone.
    term.feed("\x1b[1;4;44mab\x1b[K");
    const TarvexVtCell &erased = term.cell(0, 4);
    EXPECT_EQ(erased.codepoint, 0u);
    EXPECT_EQ(erased.bg, TARVEX_VT_COLOR_PALETTE | 4u);
    // Bold and underline must not stay behind, or an empty cell would be drawn with a line under
    // it.
    EXPECT_EQ(erased.flags, 0);
}

namespace {

// Each row's facts beyond its cells, as the renderer reads them: "w" wrapped, "p" a prompt's
// row, "g" marks in it, "*" to be repainted.
std::vector<std::string> rowFacts(Term &term)
{
    // The iterator is allocated here, tied to the terminal's render state by the get call, and
    // released at the end. It starts before the first row, so it has to be moved once before a row
    // can be read.
    GhosttyRenderStateRowIterator it = nullptr;
    ghostty_render_state_row_iterator_new(nullptr, &it);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    std::vector<std::string> out;
    while (ghostty_render_state_row_iterator_next(it)) {
        // Wrap, marks and prompt are decoded from the row's raw value, so that is fetched first.
        // The repaint mark is asked of the iterator instead.
        uint64_t raw = 0;
        bool wrap = false, grapheme = false, repaint = false;
        uint32_t prompt = 0;
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW, &raw);
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &repaint);
        ghostty_row_get(raw, GHOSTTY_ROW_DATA_WRAP, &wrap);
        ghostty_row_get(raw, GHOSTTY_ROW_DATA_GRAPHEME, &grapheme);
        ghostty_row_get(raw, GHOSTTY_ROW_DATA_SEMANTIC_PROMPT, &prompt);
        // The star is put last on purpose: rowsOf() takes it off by looking at the final
        // character.
        out.push_back(std::string(wrap ? "w" : "") + (prompt ? "p" : "") + (grapheme ? "g" : "") + (repaint ? "*" : ""));
    }
    ghostty_render_state_row_iterator_free(it);
    return out;
}

// A row's cells and facts, leaving out whether it is to be repainted.
std::vector<std::string> rowsOf(Term &term)
{
    // Starts from the facts and adds the cells, so two rows are equal only if both agree. The
    // repaint mark is dropped because it depends on when the state was last refreshed, not on what
    // the row holds.
    std::vector<std::string> out = rowFacts(term);
    for (uint16_t y = 0; y < out.size(); ++y) {
        if (!out[y].empty() && out[y].back() == '*')
            out[y].pop_back();
        out[y] += ' ' + cellsOf(term, y);
    }
    return out;
}

} // namespace

TEST(VtCellContent, ErasingTheWholeScreenLeavesNothingOfWhatWasOnIt)
{
    // ED looks at the rows it erases whole in one pass and leaves them as they are when they
    // are clear already (and the same sequence again straight after it is read once):
    // whatever else was on them must still go, every erased cell taking the pen's background,
    // every row it changed repainted. Fed whole and a byte at a time.
    const uint32_t blue = TARVEX_VT_COLOR_PALETTE | 4u;
    const struct {
        const char *name;
        // The two are fed apart so that the screen can be noted in between and it is known which
        // rows the second part changed.
        std::string before, erase; // erase ends with the erase looked at
        uint32_t bg;               // of every erased cell
        std::string kept;          // the screen's text after it
        bool repaintsNothing;      // the screen was clear and stays so
        // Zero columns mean that no resize takes place, so the cases that need none can leave both
        // out.
        uint16_t cols = 0, rows = 0; // a resize between before and erase
    } cases[] = {
        {"text", "ab\r\ncd", "\x1b[2J", 0, "", false},
        {"text, then the erase back to back", "ab\r\ncd", "\x1b[2J\x1b[2J\x1b[2J", 0, "", false},
        {"a clear screen", "", "\x1b[2J\x1b[2J", 0, "", true},
        {"a screen cleared already", "ab\x1b[2J", "\x1b[2J\x1b[2J", 0, "", true},
        {"a clear screen with no history, cleared as the clear command does", "ab\x1b[2J",
         "\x1b[H\x1b[2J\x1b[3J\x1b[H\x1b[2J\x1b[3J", 0, "", true},
        {"text and history, cleared as the clear command does", "1\r\n2\r\n3\r\n4", "\x1b[H\x1b[2J\x1b[3J", 0, "",
         false},
        {"a coloured pen on a clear screen", "\x1b[44m", "\x1b[2J", blue, "", false},
        {"a coloured pen, back to back", "ab\x1b[44m", "\x1b[2J\x1b[2J", blue, "", false},
        {"a coloured screen, then the default pen", "\x1b[44m\x1b[2J\x1b[m", "\x1b[2J", 0, "", false},
        {"erased, a colour, erased", "", "\x1b[2J\x1b[44m\x1b[2J", blue, "", false},
        {"erased, text, erased", "", "\x1b[2Jx\x1b[2J", 0, "", false},
        {"another erase of the same length before it", "abcde\r\nfg\x1b[1;2H", "\x1b[1J\x1b[2J", 0, "", false},
        {"erased, text on the last row, erased", "", "\x1b[2J\x1b[3;5Hx\x1b[2J", 0, "", false},
        {"a row left with its wrap alone", "abcdefg\x1b[1;1H\x1b[5X\x1b[2;1H\x1b[2K", "\x1b[2J", 0, "", false},
        {"a prompt mark alone", "\x1b]133;A\x07", "\x1b[2J", 0, "", false},
        {"marks and wide characters", "e\xcc\x81\xe4\xb8\xad\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", "\x1b[2J", 0, "", false},
        {"text scrolled in a region", "\x1b[2;3r\x1b[3;1Hx\n\ny\x1b[r", "\x1b[2J", 0, "", false},
        {"text scrolled off the top", "1\r\n2\r\n3\r\n4\r\n5", "\x1b[2J", 0, "", false},
        {"DECALN", "\x1b#8", "\x1b[2J", 0, "", false},
        {"a repeat", "x\x1b[20b", "\x1b[2J", 0, "", false},
        {"text on the alternate screen", "ab\x1b[?1049hcd", "\x1b[2J", 0, "", false},
        {"text on the alternate screen alone", "\x1b[?1049hcd", "\x1b[2J", 0, "", false},
        {"the primary screen after a cleared alternate one", "ab\x1b[?1049h\x1b[2J\x1b[?1049l", "\x1b[2J", 0, "",
         false},
        {"after a narrower resize", "abcde\r\nfg", "\x1b[2J", 0, "", false, 3, 3},
        {"after a resize that takes rows back from the history", "1\r\n2\r\n3\r\n4\r\n5", "\x1b[2J", 0, "", false, 5,
         5},
        {"ED 0 from the top left on text in the row below", "\x1b[2;5Hx", "\x1b[H\x1b[J", 0, "", false},
        {"ED 0 from the top left after a scroll", "1\r\n2\r\n3\r\n4", "\x1b[H\x1b[J", 0, "", false},
        {"ED 0 from the top left, text where the ring starts over", "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2K",
         "\x1b[H\x1b[J", 0, "", false},
        {"ED 0 from the top left on a clear screen", "ab\x1b[2J", "\x1b[H\x1b[J", 0, "", false},
        {"ED 1 from the bottom right on text above", "x\r\n\x1b]133;A\x07", "\x1b[3;5H\x1b[1J", 0, "", false},
        {"ED 1 from the bottom right after a scroll", "1\r\n2\r\n3\r\n4\r\n5", "\x1b[3;5H\x1b[1J", 0, "", false},
        {"protected cells stay through DECSED", "a\x1b[1\"qb\x1b[0\"qc", "\x1b[?2J\x1b[?2J", 0, " b", false},
    };
    for (const auto &c : cases) {
        Term whole(5, 3, 50);
        whole.feed(c.before);
        // The resize comes after the text and before the erase, so the erase meets rows that were
        // just rebuilt or brought back from the history.
        if (c.cols) {
            ASSERT_EQ(tarvex_vt_resize(whole.t, c.cols, c.rows), GHOSTTY_SUCCESS) << c.name;
        }
        // Brings the render state up to date before the rows are noted; changes seen later are
        // then due to the erase.
        whole.update();
        const std::vector<std::string> before = rowsOf(whole);
        whole.feed(c.erase);

        EXPECT_EQ(whole.screen(), c.kept) << c.name;
        // ED 3 clears the history as well, so the cases that contain it must end with no line
        // kept.
        if (c.erase.find("\x1b[3J") != std::string::npos) {
            EXPECT_EQ(whole.modes().scrollback_lines, 0u) << c.name;
        }
        for (uint16_t y = 0; y < whole.rows(); ++y)
            for (uint16_t x = 0; x < whole.cols(); ++x) {
                const TarvexVtCell &cell = whole.cell(y, x);
                // A cell that still has text was meant to stay, as the protected letter does; the
                // text check above has covered it.
                if (cell.codepoint)
                    continue;
                EXPECT_EQ(cell.bg, c.bg) << c.name << " at " << y << "," << x;
                // The three values are joined so that one check shows an erased cell has no text
                // colour, no attributes and nothing extra left.
                EXPECT_EQ(cell.fg | cell.flags | cell.extra, 0u) << c.name << " at " << y << "," << x;
            }
        const std::vector<std::string> facts = rowFacts(whole), after = rowsOf(whole);
        uint32_t dirty = 0;
        ghostty_render_state_get(whole.rs, GHOSTTY_RENDER_STATE_DATA_DIRTY, &dirty);
        // Erasing what is clear already must not ask for a repaint.
        if (c.repaintsNothing) {
            EXPECT_EQ(dirty, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_FALSE)) << c.name;
        }
        for (size_t y = 0; y < facts.size(); ++y) {
            // A wrap, a prompt mark or a note of marks can outlive the text it belonged to, so the
            // row's facts are checked although its cells are empty.
            EXPECT_EQ(facts[y].find_first_of("wpg"), std::string::npos) << c.name << ": row " << y << " " << facts[y];
            // A changed row needs its own repaint mark unless the whole screen is to be repainted,
            // in which case the marks of single rows do not matter.
            if (after[y] != before[y] && dirty != GHOSTTY_RENDER_STATE_DIRTY_FULL) {
                EXPECT_EQ(facts[y].back(), '*') << c.name << ": row " << y << " changed but is not repainted";
            }
        }

        // The same case again in single bytes, with the resize at the same point, so repeated
        // erases are not seen together in one feed.
        Term split(5, 3, 50);
        for (char byte : c.before)
            split.feed(std::string(1, byte));
        if (c.cols) {
            ASSERT_EQ(tarvex_vt_resize(split.t, c.cols, c.rows), GHOSTTY_SUCCESS) << c.name;
        }
        for (char byte : c.erase)
            split.feed(std::string(1, byte));
        // The facts are compared as well as the cells, since everyCell() does not include a row's
        // wrap, prompt or marks.
        EXPECT_EQ(rowsOf(whole), rowsOf(split)) << c.name;
        EXPECT_EQ(everyCell(whole), everyCell(split)) << c.name;
    }
}

TEST(VtCellContent, HyperlinksAndSemanticPromptsReachTheInterface)
{
    // The first row is "$ ls", with a prompt in columns 0 and 1 and typed input from column 2. The
    // second is "link x", with the link on columns 0 to 3 and the x in column 5.
    Term term(20, 3);
    // A coloured prompt: its reset (either form) ends the colour, not the prompt.
    term.feed("\x1b]133;A\x07\x1b[1;32m$\x1b[m \x1b[0m\x1b]133;B\x07ls\r\n\x1b]133;C\x07\x1b]8;;https://example.org\x07link"
              "\x1b]8;;\x07 x");
    uint64_t raw = 0;
    GhosttyRenderStateRowIterator it = nullptr;
    GhosttyRenderStateRowCells cells = nullptr;
    ghostty_render_state_row_iterator_new(nullptr, &it);
    ghostty_render_state_row_cells_new(nullptr, &cells);
    ghostty_render_state_get(term.rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    // Reads a cell of the row the iterator is on. The cells are fetched afresh for each call
    // because they are walked forwards from before the first one, so reaching column x takes x + 1
    // steps.
    auto cellRaw = [&](int x) {
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_CELLS, &cells);
        for (int i = 0; i <= x; ++i)
            ghostty_render_state_row_cells_next(cells);
        uint64_t c = 0;
        ghostty_render_state_row_cells_get(cells, GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW, &c);
        return c;
    };
    ASSERT_TRUE(ghostty_render_state_row_iterator_next(it));
    ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW, &raw);
    // Enum values are read into a 32-bit integer, while the yes-or-no values further down go into
    // a bool. The call writes through a bare pointer, so the variable must suit the kind of data
    // asked for.
    uint32_t v = 0;
    ghostty_row_get(raw, GHOSTTY_ROW_DATA_SEMANTIC_PROMPT, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_ROW_SEMANTIC_PROMPT));
    ghostty_cell_get(cellRaw(0), GHOSTTY_CELL_DATA_SEMANTIC_CONTENT, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_SEMANTIC_PROMPT));
    // This blank comes after a bare reset in the middle of the prompt; it must still count as
    // prompt, since the reset ends colours and not the marking.
    ghostty_cell_get(cellRaw(1), GHOSTTY_CELL_DATA_SEMANTIC_CONTENT, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_SEMANTIC_PROMPT));
    // Column 2 is the "l" of the command, written after the mark that ends the prompt.
    ghostty_cell_get(cellRaw(2), GHOSTTY_CELL_DATA_SEMANTIC_CONTENT, &v);
    EXPECT_EQ(v, uint32_t(GHOSTTY_CELL_SEMANTIC_INPUT));

    // Moves on to the second row; from here cellRaw() reads that row, as it follows the iterator.
    ASSERT_TRUE(ghostty_render_state_row_iterator_next(it));
    ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW, &raw);
    bool b = false;
    // The row says that it has a link somewhere, and the cells say where: column 0 lies inside it,
    // and column 5 comes after the empty link sequence that closes it.
    ghostty_row_get(raw, GHOSTTY_ROW_DATA_HYPERLINK, &b);
    EXPECT_TRUE(b);
    ghostty_cell_get(cellRaw(0), GHOSTTY_CELL_DATA_HAS_HYPERLINK, &b);
    EXPECT_TRUE(b);
    ghostty_cell_get(cellRaw(5), GHOSTTY_CELL_DATA_HAS_HYPERLINK, &b);
    EXPECT_FALSE(b);
    // Both objects were allocated by this test and are released by it, the cells before the
    // iterator that filled them.
    ghostty_render_state_row_cells_free(cells);
    ghostty_render_state_row_iterator_free(it);
}
