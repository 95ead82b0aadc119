// Resizing: soft-wrapped lines rejoin and wrap again, on the screen and in the scrollback,
// the cursor stays on its character, and nothing the shell printed is lost.
#include "vt_fixture.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <vector>

using vtfixture::Term;

namespace {

void resize(Term &term, uint16_t cols, uint16_t rows)
{
    ASSERT_EQ(tarvex_vt_resize(term.t, cols, rows), GHOSTTY_SUCCESS);
    term.update();
}

// Every history and screen row, oldest first, read through the viewport a screen at a time.
std::vector<std::string> allRows(Term &term)
{
    const uint32_t history = term.modes().scrollback_lines;
    const uint16_t height = term.rows();
    std::vector<std::string> out;
    uint32_t offset = tarvex_vt_scroll_viewport(term.t, int32_t(history));
    for (;;) {
        term.update();
        for (uint16_t y = 0; y < height; ++y)
            out.push_back(term.rowText(y));
        if (offset == 0)
            break;
        const uint32_t step = std::min<uint32_t>(offset, height);
        offset = tarvex_vt_scroll_viewport(term.t, -int32_t(step));
        if (step < height)
            out.resize(out.size() - (height - step)); // rows read twice
    }
    return out;
}

// The first row where two readings part, for a short failure message.
std::string firstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return "row " + std::to_string(i) + ": \"" + a[i] + "\" / \"" + b[i] + "\"";
    if (a.size() != b.size())
        return std::to_string(a.size()) + " rows / " + std::to_string(b.size());
    return {};
}

} // namespace

TEST(VtResize, ReflowFollowsTheWidth)
{
    const struct {
        const char *name;
        uint16_t cols, rows;
        std::string input;
        uint16_t newCols;
        std::string screen;
        int cursorRow, cursorCol;
    } cases[] = {
        {"a wrapped line rejoins", 10, 4, "abcdefghijkl", 20, "abcdefghijkl", 0, 12},
        {"and wraps again narrower", 10, 4, "abcdefghijkl", 6, "abcdef|ghijkl", 1, 5},
        {"hard line ends stay", 10, 4, "ab\r\ncd", 3, "ab|cd", 1, 2},
        {"the cursor stays on its character", 10, 4, "abcdefghijkl\x1b[1;4H", 4, "abcd|efgh|ijkl", 0, 3},
        {"a cursor after the prompt keeps its distance", 10, 4, "$ \x1b[3C", 20, "$", 0, 5},
        {"a wide character moves whole", 4, 4, "ab\xe4\xb8\xad" "d", 3, "ab|\xe4\xb8\xad" "d", 1, 2},
        {"marks move with their cell", 4, 4, "abce\xcc\x81" "fg", 3, "abc|e\xcc\x81" "fg", 1, 2},
        {"rows below the cursor with text are kept", 10, 4, "one\r\n\r\nthree\x1b[1;1H", 5, "one||three", 0, 0},
    };
    for (const auto &c : cases) {
        Term term(c.cols, c.rows);
        term.feed(c.input);
        resize(term, c.newCols, c.rows);
        EXPECT_EQ(term.screen(), c.screen) << c.name;
        EXPECT_EQ(term.cursor(), std::make_pair(c.cursorRow, c.cursorCol)) << c.name;
    }
}

TEST(VtResize, OneColumnAndBackKeepsWideCharacters)
{
    // One column cannot hold a wide character; it stays wide and is laid out again later.
    Term term(10, 2, 100);
    term.feed("\xe4\xb8\xad\xe6\x96\x87 ok\r\nline\r\n$ \xe4\xb8\xad");
    const std::string screen = term.screen();
    const auto cursor = term.cursor();
    const auto wide = uint16_t(GHOSTTY_CELL_WIDE_WIDE << TARVEX_VT_FLAG_WIDE_SHIFT);
    resize(term, 1, 2);
    EXPECT_EQ(term.cell(1, 0).flags & TARVEX_VT_FLAG_WIDE_MASK, wide);
    for (const uint16_t cols : {10, 1, 3, 1, 10}) {
        resize(term, cols, 2);
        EXPECT_EQ(term.brokenWide(), "") << cols;
    }
    EXPECT_EQ(term.screen(), screen);
    EXPECT_EQ(term.cursor(), cursor);
    EXPECT_EQ(term.cell(1, 2).flags & TARVEX_VT_FLAG_WIDE_MASK, wide);
    term.feed("x");
    EXPECT_EQ(term.rowText(1), "$ \xe4\xb8\xadx");
    ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, 1), 1u);
    term.update();
    EXPECT_EQ(term.rowText(0), "\xe4\xb8\xad\xe6\x96\x87 ok");
    EXPECT_EQ(term.cell(0, 2).flags & TARVEX_VT_FLAG_WIDE_MASK, wide);
}

TEST(VtResize, PendingWrapSurvivesAndPrintingContinues)
{
    Term term(10, 4);
    term.feed("abcdefghijkl");
    resize(term, 6, 4);
    term.feed("m");
    EXPECT_EQ(term.screen(), "abcdef|ghijkl|m");
    resize(term, 20, 4);
    EXPECT_EQ(term.screen(), "abcdefghijklm");
}

TEST(VtResize, ShrinkingUnderAFullScreenProgramKeepsTheShellOutput)
{
    Term term(10, 5, 100);
    term.feed("p1\r\np2\r\np3\r\np4$ ");
    term.feed("\x1b[?1049h\x1b[2J\x1b[Hvim");
    resize(term, 10, 2);
    term.feed("\x1b[?1049l");
    EXPECT_EQ(term.screen(), "p3|p4$");
    EXPECT_EQ(term.cursor(), std::make_pair(1, 4));
    EXPECT_EQ(term.modes().scrollback_lines, 2u);
    resize(term, 10, 5);
    EXPECT_EQ(term.screen(), "p1|p2|p3|p4$");
    EXPECT_EQ(term.cursor(), std::make_pair(3, 4));
    EXPECT_EQ(term.modes().scrollback_lines, 0u);
}

TEST(VtResize, ScrollbackIsReflowedToo)
{
    Term term(5, 2, 100);
    term.feed("\x1b[1;31maaaaaaa\x1b[m\r\nb\r\nc\r\nd");
    EXPECT_EQ(term.modes().scrollback_lines, 3u); // "aaaaa", "aa", "b"
    resize(term, 10, 2);
    EXPECT_EQ(term.modes().scrollback_lines, 2u);
    EXPECT_EQ(tarvex_vt_scroll_viewport(term.t, 2), 2u);
    term.update();
    EXPECT_EQ(term.rowText(0), "aaaaaaa");
    EXPECT_EQ(term.cell(0, 6).fg, TARVEX_VT_COLOR_PALETTE | 1u);
    EXPECT_EQ(term.rowText(1), "b");
}

TEST(VtResize, NarrowingToOneColumnAndBackKeepsEveryLine)
{
    // The history keeps lines, not rows: a window narrowed for a moment loses nothing.
    Term term(120, 40, 6000);
    std::string input;
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i) + " \xe4\xb8\xad ";
        line += std::string(111 - 5 - std::to_string(i).size() - 4, char('a' + i % 26));
        lines.push_back(line);
        input += "\x1b[3" + std::to_string(i % 8) + "m" + line + "\x1b[m\r\n";
    }
    input += "$ ";
    term.feed(input);
    lines.push_back("$");
    const auto before = allRows(term);
    ASSERT_EQ(firstDifference(before, lines), "");
    const uint32_t history = term.modes().scrollback_lines;
    for (const uint16_t cols : {80, 20, 1, 7, 120}) {
        resize(term, cols, 40);
        EXPECT_EQ(term.brokenWide(), "") << cols;
        if (cols == 80) { // every line two rows, the prompt's one, the screen's 40 rows off
            EXPECT_EQ(term.modes().scrollback_lines, 2 * 5000 + 1 - 40);
        }
    }
    EXPECT_EQ(firstDifference(allRows(term), before), "");
    EXPECT_EQ(term.modes().scrollback_lines, history);
    EXPECT_EQ(term.cursor(), std::make_pair(39, 2));
    EXPECT_EQ(term.cell(39, 0).fg, 0u);
    ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, int32_t(history)), history);
    term.update();
    EXPECT_EQ(term.cell(0, 0).fg, TARVEX_VT_COLOR_PALETTE | 0u);
    EXPECT_EQ(term.cell(1, 0).fg, TARVEX_VT_COLOR_PALETTE | 1u);
}

TEST(VtResize, HeightAndWidthChangesMoveRowsBetweenScreenAndHistory)
{
    const struct {
        const char *name;
        std::vector<std::pair<uint16_t, uint16_t>> sizes;
        std::string screen;
        uint32_t history;
    } cases[] = {
        {"fewer rows push the top ones to the history", {{6, 2}}, "cc|dd$", 3},
        {"more rows take them back", {{6, 2}, {6, 6}}, "aaaaaa|aa|b|cc|dd$", 0},
        {"a line the history ends in rejoins the screen", {{6, 3}, {4, 3}, {6, 7}}, "aaaaaa|aa|b|cc|dd$", 0},
        {"narrower and lower at once", {{3, 2}}, "cc|dd$", 4},
    };
    for (const auto &c : cases) {
        Term term(6, 4, 100);
        term.feed("aaaaaaaa\r\nb\r\ncc\r\ndd$");
        for (const auto &[cols, rows] : c.sizes)
            resize(term, cols, rows);
        EXPECT_EQ(term.screen(), c.screen) << c.name;
        EXPECT_EQ(term.modes().scrollback_lines, c.history) << c.name;
        resize(term, 6, 4);
        EXPECT_EQ(allRows(term), (std::vector<std::string>{"aaaaaa", "aa", "b", "cc", "dd$"})) << c.name;
    }
}

TEST(VtHistory, TheCapacityCountsLinesAndAnEndlessLineStaysBounded)
{
    Term term(10, 2, 3);
    term.feed(std::string(35, 'x') + "\r\n1\r\n2\r\n3\r\n4");
    // Three lines in the history: the four rows of the long one and two more.
    EXPECT_EQ(term.modes().scrollback_lines, 6u);
    EXPECT_EQ(allRows(term).front(), "xxxxxxxxxx");
    term.feed("\r\n5");
    EXPECT_EQ(term.modes().scrollback_lines, 3u);
    EXPECT_EQ(allRows(term).front(), "1");

    // One line kept: each new line takes the place of the one that held the whole block.
    const struct {
        std::string written, shown;
    } kept[] = {{"second", "second"}, {"\x1b[31mred\x1b[m", "red"}, {"\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"}};
    for (const auto &k : kept) {
        Term one(10, 2, 1);
        one.feed("first\r\n" + k.written + "\r\nthird\r\nfour");
        EXPECT_EQ(one.modes().scrollback_lines, 1u) << k.shown;
        EXPECT_EQ(allRows(one).front(), k.shown);
    }

    Term endless(80, 24, 10);
    endless.feed(std::string(1000000, 'y'));
    EXPECT_LE(endless.modes().scrollback_lines, 65535u / 80 + 2);
    EXPECT_GT(endless.modes().scrollback_lines, 100u);
}

TEST(VtHistory, AHistoryThatTurnsOverHoldsNoMoreMemory)
{
    // Short lines through a full history: each line that leaves gives its bytes back, and a
    // block its last line left goes, so many blocks' worth turned over hold no more memory
    // than the history did when it was first full.
    auto lines = [](int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i)
            s += std::to_string(i) + "\r\n";
        return s;
    };
    const std::string fill = lines(0, 30000), more = lines(30000, 330000); // some 40 blocks
    Term term(20, 4, 100);
    term.feed(fill);
    malloc_trim(0);
    const size_t held = mallinfo2().uordblks;
    term.feed(more);
    EXPECT_EQ(term.modes().scrollback_lines, 100u);
    EXPECT_LT(mallinfo2().uordblks, held + 256 * 1024);
}

TEST(VtHistory, LinesOfEveryLengthReadBackAcrossManyBlocks)
{
    // Lines of 0 to 89 cells, each cell a truecolour of its own, and one line far longer than
    // the rest, through a history that keeps 400 lines: far more bytes than one block holds,
    // so lines end blocks, move to new ones as their rows arrive, and leave in any order
    // of block. What is kept must read back cell for cell, also after a narrower reflow.
    const uint16_t cols = 20;
    Term term(cols, 5, 400);
    auto letter = [](size_t i, size_t x) { return char('a' + (i * 7 + x) % 26); };
    auto colour = [](size_t i, size_t x) { return uint32_t(i % 256) << 16 | uint32_t(x % 256) << 8 | uint32_t((i + x) % 256); };
    std::vector<std::string> expected; // every row of the output at `cols`
    std::string input;
    const size_t lines = 1500;
    for (size_t i = 0; i < lines; ++i) {
        const size_t length = i == 1400 ? 30000 : i * 37 % 90;
        std::string text;
        for (size_t x = 0; x < length; ++x) {
            const uint32_t c = colour(i, x);
            input += "\x1b[38;2;" + std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";"
                     + std::to_string(c & 0xFF) + "m" + letter(i, x);
            text += letter(i, x);
        }
        input += "\x1b[m\r\n";
        for (size_t at = 0; at == 0 || at < text.size(); at += cols)
            expected.push_back(text.substr(at, cols));
    }
    expected.push_back("");
    term.feed(input);
    auto check = [&](const char *when) {
        const std::vector<std::string> rows = allRows(term);
        ASSERT_LE(rows.size(), expected.size()) << when;
        // At least the rows of the last 400 lines (the screen holds a few rows of them).
        size_t keep = 0;
        for (size_t i = lines - 400; i < lines; ++i)
            keep += i == 1400 ? 30000 / cols : std::max<size_t>(1, (i * 37 % 90 + cols - 1) / cols);
        EXPECT_GE(rows.size(), keep) << when;
        const std::vector<std::string> tail(expected.end() - long(rows.size()), expected.end());
        EXPECT_EQ(firstDifference(rows, tail), "") << when;
        // The oldest rows kept, cell for cell: the first line whose rows start the history.
        size_t first = lines, row = expected.size() - rows.size();
        for (size_t i = 0, at = 0; i < lines; ++i) {
            if (at == row)
                first = i;
            at += i == 1400 ? 30000 / cols : std::max<size_t>(1, (i * 37 % 90 + cols - 1) / cols);
        }
        ASSERT_LT(first, lines) << when << ": the history starts inside a line";
        tarvex_vt_scroll_viewport(term.t, int32_t(term.modes().scrollback_lines));
        term.update();
        for (uint16_t x = 0; x < std::min<size_t>(cols, first * 37 % 90); ++x)
            EXPECT_EQ(term.cell(0, x).fg, TARVEX_VT_COLOR_RGB | colour(first, x)) << when << ": column " << x;
        tarvex_vt_scroll_viewport(term.t, -int32_t(term.modes().scrollback_lines));
    };
    check("as written");
    resize(term, 7, 5);
    resize(term, cols, 5);
    check("after a narrower reflow and back");
}

TEST(VtResize, ScrollbackKeepsTextStyleAndMarksWhenPacked)
{
    Term term(12, 1, 10);
    term.feed("\x1b[4:3;58;2;1;2;3mx\x1b[m \xe4\xb8\xad" "e\xcc\x81\x1b[44m \x1b[m\xf0\x9f\xa5\xba\r\n");
    ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, 1), 1u);
    term.update();
    EXPECT_EQ(term.rowText(0), "x \xe4\xb8\xad" "e\xcc\x81 \xf0\x9f\xa5\xba");
    EXPECT_EQ((term.cell(0, 0).flags & TARVEX_VT_FLAG_UNDERLINE_MASK) >> TARVEX_VT_FLAG_UNDERLINE_SHIFT,
              uint16_t(GHOSTTY_SGR_UNDERLINE_CURLY));
    uint32_t color = 0;
    ASSERT_TRUE(tarvex_vt_render_underline_color(term.rs, term.cell(0, 0).extra & TARVEX_VT_EXTRA_UNDERLINE_MASK,
                                                 &color));
    EXPECT_EQ(color, TARVEX_VT_COLOR_RGB | 0x010203u);
    EXPECT_EQ(term.cell(0, 3).flags & TARVEX_VT_FLAG_WIDE_MASK,
              uint16_t(GHOSTTY_CELL_WIDE_SPACER_TAIL << TARVEX_VT_FLAG_WIDE_SHIFT));
    EXPECT_EQ(term.cell(0, 5).bg, TARVEX_VT_COLOR_PALETTE | 4u);
}

TEST(VtHistory, EveryWayIntoARowSurvivesPacking)
{
    // Row 0 is written one way, then the whole screen scrolls into the history; the packed
    // line must read back the same, and the rows that come back in must be empty.
    struct Case {
        const char *name;
        std::string input;
        std::string text;
        uint32_t lastBg; // background of the row's last cell
    };
    const uint32_t blue = TARVEX_VT_COLOR_PALETTE | 4u;
    const std::vector<Case> cases = {
        {"printed text", "hello", "hello", 0},
        {"ICH moves text right", "ab\r\x1b[8@", "        ab", 0},
        {"insert mode shifts text right", "ab\r\x1b[4h12345678\x1b[4l", "12345678ab", 0},
        {"EL paints the background", "ab\x1b[44m\x1b[K\x1b[m", "ab", blue},
        {"DCH opens coloured cells", "abc\r\x1b[44m\x1b[P\x1b[m", "bc", blue},
        {"ECH with colour", "\x1b[44m\x1b[20X\x1b[m", "", blue},
        {"a wide character leaves a head at the edge", "\x1b[1;12H\xe4\xb8\xad", "", 0},
        {"the head keeps its background", "\x1b[44m\x1b[1;12H\xe4\xb8\xad", "", blue},
        {"DECALN fills the screen", "\x1b#8", "EEEEEEEEEEEE", 0},
        {"SU inside side margins", "\x1b[?69h\x1b[3;12s\x1b[2;11Hx\x1b[S\x1b[?69l", "          x", 0},
        {"REP", "a\x1b[11b", "aaaaaaaaaaaa", 0},
        {"marks written right to left", "\x1b[1;5He\xcc\x81\x1b[1;2Ha\xcc\x88\x1b[1;1Ho\xcc\x82",
         "o\xcc\x82" "a\xcc\x88  e\xcc\x81", 0},
        {"ICH moves marked text right", "e\xcc\x81x\xe4\xb8\xad\xcc\x81" "a\xcc\x88\r\x1b[2@",
         "  e\xcc\x81x\xe4\xb8\xad\xcc\x81" "a\xcc\x88", 0},
    };
    for (const auto &c : cases) {
        Term term(12, 3, 10);
        term.feed(c.input + "\x1b[m\x1b[3;1H\n\n\n");
        for (uint16_t y = 0; y < 3; ++y) {
            EXPECT_EQ(term.rowText(y), "") << c.name;
            EXPECT_EQ(term.cell(y, 11).bg, 0u) << c.name;
        }
        ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, 3), 3u) << c.name;
        term.update();
        EXPECT_EQ(term.rowText(0), c.text) << c.name;
        EXPECT_EQ(term.cell(0, 11).bg, c.lastBg) << c.name;
    }
}

TEST(VtHistory, WideTextComesBackCellForCell)
{
    // Each line is read off the screen, then scrolled into the history and read back there:
    // every cell the same, colours, attributes and wide halves included.
    const std::vector<std::string> lines = {
        "\x1b[38;2;10;20;30m\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \x1b[38;2;40;50;60m\xed\x95\x9c\xea\xb5\xad\x1b[m",
        "\x1b[1;38;5;200m\xe4\xb8\xad\x1b[22m\xe6\x96\x87\x1b[44m\xe4\xb8\xad\x1b[m" "ab\xe6\x96\x87",
        "\xe4\xb8\xad\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xe6\x96\x87\xe2\x9d\xa4\xef\xb8\x8f\xe4\xb8\xad",
        "\x1b[38;2;1;1;1m\xe4\xb8\xad\x1b[38;2;1;1;2m\xe4\xb8\xad\x1b[38;2;1;1;1m\xe4\xb8\xad\x1b[m",
        "abcdefghijk\xe4\xb8\xad\xe6\x96\x87", // a head at the edge, the line runs on
        "\x1b[7m\xe4\xb8\xad\x1b[27m\x1b[4m\xe6\x96\x87\x1b[24m\x1b[9C\xe4\xb8\xad",
    };
    auto rowCells = [](Term &term, uint16_t y) {
        uint16_t n = 0;
        const TarvexVtCell *cells = tarvex_vt_render_row(term.rs, y, &n);
        std::vector<TarvexVtCell> out(cells, cells + n);
        return out;
    };
    auto same = [](const std::vector<TarvexVtCell> &a, const std::vector<TarvexVtCell> &b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TarvexVtCell)) == 0;
    };
    Term term(12, 8, 50);
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\r\n") + line;
    term.feed(text);
    std::vector<std::vector<TarvexVtCell>> shown;
    std::vector<std::string> texts;
    for (uint16_t y = 0; y < 8; ++y) {
        shown.push_back(rowCells(term, y));
        texts.push_back(term.rowText(y));
    }
    ASSERT_EQ(texts[7], "\xe4\xb8\xad"); // every line on the screen, none in the history yet
    term.feed("\x1b[m\x1b[8;1H\n\n\n\n\n\n\n\n");
    ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, 8), 8u);
    term.update();
    for (uint16_t y = 0; y < 8; ++y) {
        EXPECT_EQ(term.rowText(y), texts[y]) << "row " << y;
        EXPECT_TRUE(same(rowCells(term, y), shown[y])) << "row " << y << ": " << texts[y];
    }
}

TEST(VtHistory, StyledTextComesBackCellForCell)
{
    // A style is packed as the fields it sets: each field alone, all of them, the largest
    // values and a new style on every cell must read back from the history as they were shown.
    const std::vector<std::string> lines = {
        "\x1b[38;2;255;255;255mfg\x1b[m plain",
        "\x1b[48;2;1;0;0mbg\x1b[m \x1b[45mpalette\x1b[m",
        "\x1b[1;3;9;53mflags\x1b[m",
        "\x1b[58;2;9;8;7munder\x1b[4:5mline\x1b[m",
        "\x1b[1;4:3;38;2;1;2;3;48;2;255;254;253;58;5;200mall\x1b[m",
        "\x1b[31ma\x1b[32mb\x1b[33mc\x1b[34md\x1b[35me\x1b[36mf\x1b[7mg\x1b[27mh",
        "\x1b[44m \x1b[m \x1b[44m  \x1b[m x",
    };
    const uint16_t rows = uint16_t(lines.size());
    Term term(16, rows, 50);
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\x1b[m\r\n") + line;
    term.feed(text);
    std::vector<std::vector<TarvexVtCell>> shown;
    for (uint16_t y = 0; y < rows; ++y) {
        uint16_t n = 0;
        const TarvexVtCell *cells = tarvex_vt_render_row(term.rs, y, &n);
        shown.emplace_back(cells, cells + n);
    }
    term.feed("\x1b[m\x1b[" + std::to_string(rows) + ";1H" + std::string(rows, '\n'));
    ASSERT_EQ(tarvex_vt_scroll_viewport(term.t, rows), rows);
    term.update();
    for (uint16_t y = 0; y < rows; ++y)
        for (uint16_t x = 0; x < 16; ++x) {
            const TarvexVtCell &was = shown[y][x], &is = term.cell(y, x);
            EXPECT_TRUE(was.codepoint == is.codepoint && was.fg == is.fg && was.bg == is.bg && was.flags == is.flags
                        && was.extra == is.extra)
                << "row " << y << " column " << x << ": " << lines[y];
        }
}
