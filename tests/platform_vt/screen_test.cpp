// Screen state as xterm documents it: input bytes in, screen text and cursor out.
#include <cctype>
#include "vt_fixture.h"

using vtfixture::Term;

namespace {

// One row of a test table: input goes to a new terminal of cols by rows, and the text and cursor
// it leaves are compared with the last three fields.
struct ScreenCase {
    const char *name;
    uint16_t cols, rows;
    // Bytes as a program would send them. A literal is split, as in "\x1b" "8q", where a hex digit
    // follows the escape, because C++ would otherwise read that digit as part of the \x value.
    std::string input;
    // Blank cells at the end of a row and empty rows at the bottom do not show, but empty rows
    // above text do: "||a" is an "a" on the third row.
    std::string screen; // rows joined with '|'
    // Both count from zero, while positions inside the escape sequences count from one:
    // "\x1b[2;3H" puts the cursor at 1, 2. With a wrap pending the column is still the last one, 4
    // in a row of 5.
    int cursorRow, cursorCol;
};

// Each case gets its own terminal, so modes, margins and tab stops set by one cannot reach the
// next. EXPECT lets the table run on after a failure, and the name tells which case it was.
void runCases(const std::vector<ScreenCase> &cases)
{
    for (const auto &c : cases) {
        Term term(c.cols, c.rows);
        term.feed(c.input);
        EXPECT_EQ(term.screen(), c.screen) << c.name;
        EXPECT_EQ(term.cursor(), std::make_pair(c.cursorRow, c.cursorCol)) << c.name;
    }
}

} // namespace

TEST(VtScreen, WrappingAndCursorMovement)
{
    // A character in the last column only marks a wrap as pending; the next printed one carries it
    // out, unless a cursor movement comes first. In "abcde\bX" the backspace goes from column 4 to
    // 3, so X replaces the d and the cursor ends on 4.
    runCases({
        {"deferred wrap waits at the edge", 5, 3, "abcde", "abcde", 0, 4},
        {"the next character wraps", 5, 3, "abcdef", "abcde|f", 1, 1},
        {"CR cancels the pending wrap", 5, 3, "abcde\rX", "Xbcde", 0, 1},
        {"backspace cancels it and moves left", 5, 3, "abcde\bX", "abcXe", 0, 4},
        {"no autowrap overwrites the last column", 5, 3, "\x1b[?7labcdefg", "abcdg", 0, 4},
        {"a wide character at the edge wraps whole", 5, 3, "abcd\xe4\xb8\xad", "abcd|\xe4\xb8\xad", 1, 2},
        {"CUP is one-based and clamped", 5, 3, "\x1b[2;3Hx\x1b[99;99Hy", "|  x|    y", 2, 4},
        {"CUU/CUD/CUF/CUB", 5, 5, "\x1b[3;3H\x1b[Aa\x1b[2B\x1b[2Db\x1b[Cc", "|  a|| b c", 3, 4},
        {"a count of 0 moves as 1 does", 5, 5, "\x1b[3;3H\x1b[0Aa\x1b[0B\x1b[0Db\x1b[0Cc", "|  a|  b c", 2, 4},
        {"CNL and CPL go to column one", 5, 4, "\x1b[2;3H\x1b[Ex\x1b[2Fy", "y||x", 0, 1},
        {"VPA and HPA", 10, 3, "\x1b[3dx\x1b[5`y", "||x   y", 2, 5},
        {"NEL", 5, 3, "ab\x1b" "Ec", "ab|c", 1, 1},
        {"LNM turns LF into CR LF", 5, 3, "\x1b[20ha\nb", "a|b", 1, 1},
        {"tab stops every eight", 20, 1, "a\tb", "a       b", 0, 9},
        {"TBC 3 leaves only the edge", 20, 1, "\x1b[3ga\tb", "a                  b", 0, 19},
        {"HTS sets a stop", 20, 1, "   \x1bH\r\tX", "   X", 0, 4},
        {"CBT goes back a stop", 20, 1, "\x1b[1;15H\x1b[ZX", "        X", 0, 9},
        {"RI at the top scrolls down", 5, 3, "a\x1bMb", " b|a", 0, 2},
    });
}

TEST(VtScreen, EraseInsertDeleteAndRepeat)
{
    // REP counts come on top of the character already printed: "a" and 65535 more are 65536, or
    // 13107 full rows of 5 and one cell, hence "aaaaa|a". After "aaaaa" the total is 65540, a
    // whole number of rows, so the cursor waits at column 4. The repeated DECALN cases change or
    // leave the screen between two fills; a terminal that skipped the second fill because it had
    // done one before would fail them.
    runCases({
        {"EL 0", 10, 2, "hello\x1b[1;3H\x1b[K", "he", 0, 2},
        {"EL 1", 10, 2, "hello\x1b[1;3H\x1b[1K", "   lo", 0, 2},
        {"ED 1", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[1J", "|   bb|ccccc", 1, 2},
        {"ED 2 keeps the cursor", 5, 3, "ab\r\ncd\x1b[2J", "", 1, 2},
        {"insert mode shifts right", 5, 2, "abc\r\x1b[4hX", "Xabc", 0, 1},
        {"ICH", 5, 2, "abcde\r\x1b[2@", "  abc", 0, 0},
        {"ECH, DCH and ICH of 0 take one cell", 10, 1, "abcdefgh\x1b[1;2H\x1b[0X\x1b[0P\x1b[3G\x1b[0@", "ac defgh", 0, 2},
        {"DCH", 5, 2, "abcde\r\x1b[2P", "cde", 0, 0},
        {"ECH", 5, 2, "abcde\r\x1b[2X", "  cde", 0, 0},
        {"ICH keeps combining marks", 8, 1, "e\xcc\x81te\xcc\x81\r\x1b[@", " e\xcc\x81te\xcc\x81", 0, 0},
        {"DCH keeps combining marks", 8, 1, "xe\xcc\x81te\xcc\x81\r\x1b[P", "e\xcc\x81te\xcc\x81", 0, 0},
        {"IL inside the region", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[L", "1||2|4", 1, 0},
        {"DL", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[M", "1|3|4", 1, 0},
        {"SU", 5, 3, "a\r\nb\r\nc\x1b[S", "b|c", 2, 1},
        {"SD", 5, 3, "a\r\nb\r\nc\x1b[T", "|a|b", 2, 1},
        {"REP repeats the last character", 8, 1, "ab\x1b[3b", "abbbb", 0, 5},
        {"REP wraps like printing", 5, 2, "a\x1b[6b", "aaaaa|aa", 1, 2},
        {"REP at the bottom scrolls like printing", 5, 2, "\x1b[2;1Ha\x1b[65535b", "aaaaa|a", 1, 1},
        {"REP at the bottom fills one line after a pending wrap", 5, 2, "\x1b[2;1Haaaaa\x1b[65535b", "aaaaa|aaaaa", 1, 4},
        {"REP with nothing printed does nothing", 5, 2, "\x1b[5b", "", 0, 0},
        {"REP after a lone combining mark does nothing", 5, 2, "\xcc\x81\x1b[5b", "", 0, 0},
        {"DECALN fills with E", 3, 2, "ab\x1b#8", "EEE|EEE", 0, 0},
        {"ED 2 after DECALN clears", 3, 2, "\x1b#8\x1b[2J", "", 0, 0},
        {"DECALN after ED 2 fills again", 3, 2, "ab\x1b[2J\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN again after an edit", 3, 2, "\x1b#8\x1b[2;2Hx\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN again after ED 2", 3, 2, "\x1b#8\x1b[2J\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN again after a scroll", 3, 2, "\x1b#8\x1b[2;1H\n\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN again after a reset", 3, 2, "\x1b#8\x1b" "c\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN again after the other screen", 3, 2, "\x1b[?1049h\x1b#8\x1b[?1049l\x1b#8", "EEE|EEE", 0, 0},
        {"DECALN on the other screen after this one", 3, 2, "\x1b#8\x1b[?1049h\x1b#8", "EEE|EEE", 0, 0},
        {"ED 2 twice, then text", 3, 2, "ab\x1b[2J\x1b[2J\x1b[Hc", "c", 0, 1},
        {"EL 0 then text past it", 6, 1, "abcde\x1b[1;3H\x1b[K\x1b[1;5Hx", "ab  x", 0, 5},
        {"overwriting a wide tail blanks its head", 5, 1, "\xe4\xb8\xad\x1b[1;2Hx", " x", 0, 2},
        {"overwriting a wide head blanks its tail", 5, 1, "\xe4\xb8\xad\x1b[1;1Hx", "x", 0, 1},
        {"ECH over half a wide character", 5, 1, "a\xe4\xb8\xad\x1b[1;3H\x1b[X", "a", 0, 2},
        {"ECH over the right half of a wide character in the first column", 5, 1, "\xe4\xb8\xad" "b\x1b[1;2H\x1b[X",
         "  b", 0, 1},
        {"DCH into a wide character", 5, 1, "a\xe4\xb8\xad" "b\x1b[1;2H\x1b[P", "a b", 0, 1},
    });
}

// Runs the same output through two terminals, once as a character plus REP and once with every
// character written out, and takes the second as the expected result.
TEST(VtScreen, RepeatLeavesWhatTheCharactersWrittenOutLeave)
{
    // A count past the end of the screen scrolls what was there into the history, as the
    // characters written out do; a huge one gives the same screen and cursor.
    const struct {
        const char *name;
        uint16_t cols, rows;
        std::string before, character;
        // The parameter of REP, so the character appears count + 1 times in all.
        int count;
        // True where both terminals must hold equally many history rows; false for huge counts,
        // where REP may keep fewer and only an upper bound is checked.
        bool sameHistory;
    } cases[] = {
        {"past the bottom", 3, 3, "one\r\ntwo\r\n", "x", 10, true},
        {"a wide character past the bottom", 5, 3, "one\r\ntwo\r\n", "\xe4\xb8\xad", 7, true},
        {"a wide character in an odd width", 5, 2, "ab", "\xe4\xb8\xad", 5, true},
        {"inside a scroll region", 4, 4, "\x1b[2;3r\x1b[2;1Habc", "y", 13, true},
        {"inside side margins", 6, 3, "\x1b[?69h\x1b[2;4s\x1b[3;2H", "z", 8, true},
        {"below the scroll region", 4, 4, "\x1b[1;2r\x1b[4;1H", "w", 9, true},
        {"a huge count", 5, 3, "one\r\n", "q", 65535, false},
        {"a huge count of a wide character", 5, 3, "one\r\n", "\xe4\xb8\xad", 65534, false},
        {"a huge count in a scroll region", 4, 4, "\x1b[2;3r\x1b[2;1H", "v", 65535, false},
    };
    for (const auto &c : cases) {
        // The history limit is far above what these cases scroll off: 65536 characters in 5
        // columns are 13108 rows. Old lines are therefore not dropped, and the row counts can be
        // compared.
        Term repeated(c.cols, c.rows, 200000), written(c.cols, c.rows, 200000);
        repeated.feed(c.before + c.character + "\x1b[" + std::to_string(c.count) + "b");
        std::string out = c.before;
        // The bound is inclusive because the character is printed once before REP repeats it: a
        // count of 10 means 11 characters.
        for (int i = 0; i <= c.count; ++i)
            out += c.character;
        written.feed(out);
        EXPECT_EQ(repeated.screen(), written.screen()) << c.name;
        EXPECT_EQ(repeated.cursor(), written.cursor()) << c.name;
        const uint32_t kept = repeated.modes().scrollback_lines;
        // For 3 rows the bound is 7 history rows, where the characters written out would leave
        // thousands.
        if (c.sameHistory)
            EXPECT_EQ(kept, written.modes().scrollback_lines) << c.name;
        else
            EXPECT_LE(kept, uint32_t(2 * c.rows + 1)) << c.name; // bounded, not 65535 lines
    }
}

// Builds two streams from the same steps, one with REP and one with the repeats spelled out. Only
// screen and cursor are compared, since a huge REP may leave less history.
TEST(VtScreen, RepeatsAfterOneThatFilledTheRegionLeaveWhatTheCharactersLeave)
{
    // A REP that filled the region lets the next ones of its character print at most a row;
    // whatever came between them, the screen and cursor are those of the characters written out.
    const struct {
        const char *name;
        uint16_t cols, rows;
        std::string before;
        // In 5 columns, "x" and a count of 65533 make 65534 characters, which leaves four on the
        // last row; the following 1 fills it and the 2 after that starts a new row.
        std::vector<std::string> then; // a count for REP, or anything else to feed as it is
    } cases[] = {
        {"huge counts", 5, 3, "one\r\n", {"65535", "65535", "65531"}},
        {"a count ending mid-row, then small ones", 5, 3, "", {"65533", "1", "2", "3", "4", "5", "6"}},
        {"a whole number of rows", 4, 3, "ab", {"65535", "8", "12", "4"}},
        {"the cursor moved away and back", 5, 3, "", {"65534", "\x1b[1;1H", "\x1b[3;5H", "7"}},
        {"a row changed between", 5, 3, "", {"65535", "\x1b[1;1Hzz\x1b[3;5H", "65535", "3"}},
        {"another colour between", 5, 3, "", {"65535", "\x1b[31m", "9", "\x1b[0m", "65535", "2"}},
        {"another character between", 5, 3, "", {"65535", "y", "65535", "4"}},
        {"inside a scroll region", 4, 5, "\x1b[2;4r\x1b[2;1H", {"65535", "65535", "5", "2"}},
        {"inside side margins", 6, 3, "\x1b[?69h\x1b[2;4s\x1b[1;2H", {"65535", "65535", "3", "1"}},
        {"insert mode between", 5, 3, "", {"65535", "\x1b[4h", "3", "\x1b[4l", "6"}},
    };
    for (const auto &c : cases) {
        Term repeated(c.cols, c.rows, 1000), written(c.cols, c.rows, 1000);
        std::string viaRep = c.before + "x", out = c.before + "x";
        // The spelled-out stream has to know what REP would repeat at each step, so the last
        // printed character is tracked here, starting with the "x" both streams begin with.
        char last = 'x';
        for (const std::string &step : c.then) {
            // A step counts as a REP count by its first byte alone, so text to be fed as it is
            // must not begin with a digit. The cast keeps isdigit defined for bytes above 0x7F.
            if (!step.empty() && std::isdigit(static_cast<unsigned char>(step[0]))) {
                viaRep += "\x1b[" + step + "b";
                out += std::string(size_t(std::stoi(step)), last);
            } else {
                viaRep += step;
                out += step;
                // REP repeats the last graphic character: the last one outside the escapes.
                for (size_t i = 0; i < step.size(); ++i) {
                    if (step[i] == '\x1b') {
                        // Skips from ESC to the first letter, which ends a CSI sequence, so that
                        // letter is not taken for printed text: "\x1b[31m" leaves last alone,
                        // "\x1b[1;1Hzz\x1b[3;5H" makes it 'z'. A sequence that ends in something
                        // other than a letter would swallow the text after it.
                        while (++i < step.size() && !std::isalpha(static_cast<unsigned char>(step[i])))
                            ;
                    } else {
                        // One byte is kept, so printed text in a step has to be ASCII.
                        last = step[i];
                    }
                }
            }
        }
        repeated.feed(viaRep);
        written.feed(out);
        EXPECT_EQ(repeated.screen(), written.screen()) << c.name;
        EXPECT_EQ(repeated.cursor(), written.cursor()) << c.name;
    }
}

TEST(VtScreen, AnEditThatSplitsAWideCharacterBlanksBothHalves)
{
    // "a中b" with the cursor on the right half of 中.
    const std::string line = "a\xe4\xb8\xad" "b\x1b[1;3H";
    // The 中 covers columns 1 and 2, and the cursor is on 2. Blanking both halves gives "a  b"
    // first; DCH then removes one blank, ICH adds one, and insert mode puts X between the two.
    runCases({
        {"DCH", 6, 1, line + "\x1b[P", "a b", 0, 2},
        {"ICH", 6, 1, line + "\x1b[@", "a   b", 0, 2},
        {"insert mode", 6, 1, line + "\x1b[4hX", "a X b", 0, 3},
    });
}

TEST(VtScreen, SideMarginsThatCutAWideCharacterLeaveNoHalf)
{
    // Rows 1 and 3 have a 中 across each side margin (columns 4 to 9); rows 2 and 4 are plain.
    const std::string wide = "ab\xe4\xb8\xad" "cdef\xe4\xb8\xad" "gh";
    // Mode 69 has to be on before "\x1b[4;9s", since without it CSI s saves the cursor. Setting
    // the margins also homes the cursor, which is why the first case expects 0, 0.
    const std::string fill = wide + "\r\nabcdefghijkl\r\n" + wide + "\r\nabcdefghijkl\x1b[?69h\x1b[4;9s";
    // Only columns 4 to 9 move. Row 1 takes "defghi" from row 2 between its own "ab" and "gh", and
    // the halves of 中 left outside at columns 3 and 10 become blanks. Row 2 takes " cdef " from
    // row 3, whose cut halves turn blank as well.
    runCases({
        {"SU blanks the halves left behind", 12, 4, fill + "\x1b[S",
         "ab defghi gh|abc cdef jkl|ab defghi gh|abc      jkl", 0, 0},
    });
    // The last two set a scroll region and their own cursor position, so the position given by the
    // loops does not matter to them.
    const char *ops[] = {
        "\x1b[S", "\x1b[2S", "\x1b[T", "\x1b[L", "\x1b[2M", "\x1b[@", "\x1b[3@", "\x1b[P", "\x1b[3P", "\x1b[X",
        "\x1b[4hx", "\x1b[4h\xe4\xb8\x80", "x", "\xe4\xb8\x80", "\xe4\xb8\x80\xe4\xb8\x80", "\x1bM", "\n",
        "\x1b[2;3r\x1b[3;6H\x1b[S", "\x1b[2;3r\x1b[2;5H\x1b[T",
    };
    for (const char *op : ops)
        for (int y : {1, 2, 4})
            for (int x : {4, 6, 8, 9}) {
                // Columns 4 and 9 are the margins themselves, each on half of a 中 in row 1. A wide
                // character fits at column 8 but not at 9, where one column is left before the
                // margin.
                Term term(12, 4);
                term.feed(fill + "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H" + op);
                EXPECT_EQ(term.brokenWide(), "") << "row " << y << " column " << x << ": " << op + 1;
            }
}

TEST(VtScreen, RegionsMarginsAndOrigin)
{
    // Margins 3 to 6 hold "abcd", so "efg" goes on at column 3 of the next row. With origin mode
    // on, row 9 is clamped to the region's bottom, which is row 4 of the screen. A region whose
    // top is below its bottom changes nothing, so the line feed still scrolls the full screen.
    runCases({
        {"LF at the region bottom scrolls the region", 5, 4, "\x1b[2;3r\x1b[1;1Ha\x1b[2;1Hb\r\nc\r\nd", "a|c|d", 2, 1},
        {"origin mode homes to the region", 5, 5, "\x1b[2;4r\x1b[?6h\x1b[1;1HX", "|X", 1, 1},
        {"origin mode clamps to the region", 5, 5, "\x1b[2;4r\x1b[?6h\x1b[9;1HY", "|||Y", 3, 1},
        {"left and right margins wrap inside", 10, 3, "\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefg", "  abcd|  efg", 1, 5},
        {"scrolling inside left and right margins", 6, 3,
         "abcdef\r\nghijkl\r\nmnopqr\x1b[?69h\x1b[2;4s\x1b[3;1H\x1b[S", "ahijef|gnopkl|m   qr", 2, 0},
        {"a bad region is ignored", 5, 3, "\x1b[3;2r\x1b[3;1H\na", "||a", 2, 1},
        {"DECSTR ends insert and origin mode", 5, 3, "\x1b[4h\x1b[?6h\x1b[2;3r\x1b[!p\x1b[1;1HXY", "XY", 0, 2},
    });
}

TEST(VtScreen, CharsetsAndSavedCursor)
{
    runCases({
        {"DEC special graphics", 8, 1, "\x1b(0lqk\x1b(Bx", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90x", 0, 4},
        {"SO and SI switch to G1 and back", 8, 1, "\x1b)0a\x0eq\x0fq", "a\xe2\x94\x80q", 0, 3},
        {"SS2 takes one character from G2", 8, 1, "\x1b*0\x1bNqq", "\xe2\x94\x80q", 0, 2},
        {"UK set", 8, 1, "\x1b(A#", "\xc2\xa3", 0, 1},
        {"ESC 8 restores the charset", 8, 1, "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "\xe2\x94\x80", 0, 1},
        {"ESC 8 restores position and pen", 8, 2, "\x1b[2;3H\x1b[1m\x1b" "7\x1b[m\x1b[1;1H\x1b" "8x", "|  x", 1, 3},
        {"ESC 8 without ESC 7 homes", 8, 2, "abc\x1b" "8x", "xbc", 0, 1},
        {"CSI s and u save and restore", 8, 2, "ab\x1b[s\r\ncd\x1b[ux", "abx|cd", 0, 3},
    });
}

// The steps share one terminal, and each starts from the state the one before left.
TEST(VtScreen, AlternateScreenAndResets)
{
    Term term(10, 3);
    // Mode 1049 saves the cursor on the way in and restores it on the way out, hence column 5,
    // right after "shell".
    term.feed("shell\x1b[?1049h\x1b[2Jvim\x1b[?1049l");
    EXPECT_EQ(term.screen(), "shell");
    EXPECT_EQ(term.cursor(), std::make_pair(0, 5));
    term.feed("\x1b[?47hx\x1b[?47l");
    EXPECT_EQ(term.screen(), "shell");
    term.feed("\x1b[?1047hy\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(term.screen(), ""); // 1047 cleared the alternate screen on the way out
    // ESC c is sent with bold red still set, so the reset has to clear the pen as well as the
    // screen; the "z" printed next shows whether it did.
    term.feed("\x1b[?1047l\x1b[1;31m\x1b" "c");
    EXPECT_EQ(term.screen(), "");
    EXPECT_EQ(term.cursor(), std::make_pair(0, 0));
    term.feed("z");
    // Zero is the default colour; a red left over from before the reset would give a palette
    // value.
    EXPECT_EQ(term.cell(0, 0).fg, 0u);
}

TEST(VtScreen, ScrollbackClearAndFullScreenErase)
{
    Term term(5, 2, 10);
    // Four lines on two rows push "1" and "2" into the history.
    term.feed("1\r\n2\r\n3\r\n4");
    EXPECT_EQ(term.modes().scrollback_lines, 2u);
    // ED 3 empties the history and leaves the screen as it is.
    term.feed("\x1b[3J");
    EXPECT_EQ(term.modes().scrollback_lines, 0u);
    EXPECT_EQ(term.screen(), "3|4");
    // Lines deleted with DL are not history.
    term.feed("\x1b[1;1H\x1b[M");
    // DL at the top removes "3" from the screen; handled as an ordinary scroll, it would have made
    // this 1.
    EXPECT_EQ(term.modes().scrollback_lines, 0u);
}

TEST(VtScreen, SynchronizedOutputHoldsTheFrame)
{
    Term term(10, 2);
    term.feed("old");
    // Home, erase and "new" all arrive while mode 2026 is on, so the screen read back stays at the
    // last frame until the mode ends. Neither the blank screen nor a partly drawn one shows.
    term.feed("\x1b[?2026h\x1b[H\x1b[2Jnew");
    EXPECT_EQ(term.screen(), "old");
    term.feed("\x1b[?2026l");
    EXPECT_EQ(term.screen(), "new");
}
