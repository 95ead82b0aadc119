// Output a hostile file or server can send: every case once crashed, hung or overflowed.
#include "vt_fixture.h"

#include <atomic>
#include <thread>

using vtfixture::Term;

// Getting through the bytes is half of each case. The other half is that the parser is ready for
// ordinary input afterwards, which the closing feed checks.
TEST(VtHostileInput, OverlongSequencesAreBounded)
{
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"17 or more parameters", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m"},
        {"100 parameters", [] {
             std::string s = "\x1b[";
             for (int i = 0; i < 100; ++i)
                 s += "1;";
             return s + "1m";
         }()},
        {"16 bare separators", "\x1b[;;;;;;;;;;;;;;;;m"},
        {"17 colons then VPA", "\x1b[:::::::::::::::::d"},
        {"huge numbers", "\x1b[99999999999999999999;99999999999999999999H\x1b[99999999999@\x1b[99999999L"},
        {"REP of a huge count", "a\x1b[65535b"},
        {"overlong OSC", "\x1b]2;" + std::string(100000, 't') + "\x07"},
        {"overlong DCS", "\x1bP1$q" + std::string(100000, 'd') + "\x1b\\"},
        {"overlong APC", "\x1b_G" + std::string(100000, 'a') + "\x1b\\"},
        {"intermediates beyond two", "\x1b[ !\"#$%m\x1b ! \"#8"},
        {"C1 controls as UTF-8", "\xc2\x9b" "31m\xc2\x9d" "2;t\xc2\x9c"},
        {"combining flood", "e" + [] {
             std::string s;
             // Every U+0301 combines with the same e, so ten thousand marks are aimed at a single
             // cell.
             for (int i = 0; i < 10000; ++i)
                 s += "\xcc\x81";
             return s;
         }()},
    };
    for (const auto &c : cases) {
        Term term(20, 4);
        term.feed(c.bytes);
        // Reset the attributes, go home, clear, write. Were a sequence or string still open, it
        // would swallow some of this and row 0 would not read ok.
        term.feed("\x1b[m\x1b[H\x1b[2Jok");
        EXPECT_EQ(term.rowText(0), "ok") << c.name;
    }
}

TEST(VtHostileInput, CountsAreBoundedByTheScreen)
{
    // Each count acts on the screen it has: 65535 does no more than the screen holds.
    const struct {
        const char *name;
        std::string input;
        // Rows from the top joined by a bar, with trailing blanks and empty rows at the end left
        // out: two leading bars mean that the text is on the third row.
        std::string screen;
        // Both count from 0. Column 4 is the last one of this screen, where the cursor also rests
        // after filling a row.
        int cursorRow, cursorCol;
        // Lines expected in the scrollback. In the first case 4 lines there, two full rows and one
        // more letter make 6 * 5 + 1 = 31: the printed a and 30 repeats, twice the 15 cells of the
        // screen, not 65535.
        uint32_t history;
    } cases[] = {
        {"REP from the top left scrolls a screen or two at most", "a\x1b[65535b", "aaaaa|aaaaa|a", 2, 1, 4},
        {"REP in a scroll region", "\x1b[2;3r\x1b[2;1Hb\x1b[65535b", "|bbbbb|b", 2, 1, 0},
        {"REP without autowrap", "\x1b[?7l\x1b[3;1Hc\x1b[65535b", "||ccccc", 2, 4, 0},
        {"REP of a wide character", "\x1b[3;1H\xe4\xb8\xad\x1b[65535b", "\xe4\xb8\xad\xe4\xb8\xad|\xe4\xb8\xad\xe4\xb8\xad|\xe4\xb8\xad\xe4\xb8\xad", 2, 4, 3},
        {"ECH", "abcde\x1b[1;2H\x1b[65535X", "a", 0, 1, 0},
        {"ICH", "abcde\x1b[1;2H\x1b[65535@", "a", 0, 1, 0},
        {"DCH", "abcde\x1b[1;2H\x1b[65535P", "a", 0, 1, 0},
        {"IL", "a\r\nb\x1b[1;1H\x1b[65535L", "", 0, 0, 0},
        {"DL", "a\r\nb\x1b[1;1H\x1b[65535M", "", 0, 0, 0},
        {"SU", "a\r\nb\x1b[65535S", "", 1, 1, 3},
        {"SD", "a\r\nb\x1b[65535T", "", 1, 1, 0},
        {"CUF and CUD", "\x1b[65535C\x1b[65535Bz", "||    z", 2, 4, 0},
        {"CHT", "\x1b[65535Iz", "    z", 0, 4, 0},
    };
    for (const auto &c : cases) {
        // The limit of 100 lines is far above the largest history expected, 4, so the counts below
        // show what was scrolled and not what the limit cut.
        Term term(5, 3, 100);
        term.feed(c.input);
        EXPECT_EQ(term.screen(), c.screen) << c.name;
        EXPECT_EQ(term.cursor(), std::make_pair(c.cursorRow, c.cursorCol)) << c.name;
        EXPECT_EQ(term.modes().scrollback_lines, c.history) << c.name;
    }
}

TEST(VtHostileInput, ALongFeedGivesWayToTheView)
{
    // A feed keeps the terminal for pieces of work at a time: another thread's render-state
    // update gets in while a flood is still being parsed, not after it.
    Term term(80, 24);
    std::atomic<bool> started{false}, done{false};
    // Only a lambda without captures converts to the plain function pointer the library takes, so
    // the callback reaches the local flag through this static. It must be set before the parser
    // can ring the bell.
    static std::atomic<bool> *startedFlag = nullptr;
    startedFlag = &started;
    ghostty_terminal_set(term.t, GHOSTTY_TERMINAL_OPT_BELL,
                         reinterpret_cast<const void *>(+[](GhosttyTerminal, void *) { *startedFlag = true; }));
    // The bell comes first, so started turns true with nearly all of the 3 MB still to parse. Each
    // 7-byte round after it fills the whole screen and clears it again, which makes the parsing
    // slow for its size.
    std::string flood = "\x07";
    while (flood.size() < 3 * 1024 * 1024)
        flood += "\x1b#8\x1b[2J";
    std::thread parser([&] {
        tarvex_vt_feed(term.t, reinterpret_cast<const uint8_t *>(flood.data()), flood.size());
        done = true;
    });
    // Without this wait the update could run before the feed had begun, and would prove nothing.
    while (!started)
        std::this_thread::yield();
    GhosttyRenderState view = nullptr;
    ASSERT_EQ(ghostty_render_state_new(nullptr, &view), GHOSTTY_SUCCESS);
    EXPECT_EQ(ghostty_render_state_update(view, term.t), GHOSTTY_SUCCESS);
    // The flag is set only after the feed has returned, so false here means that the update
    // finished in the middle of it.
    EXPECT_FALSE(done.load()) << "the update waited for the whole feed";
    // The thread uses flood, done and the terminal by reference, so it must end before they go out
    // of scope.
    parser.join();
    ghostty_render_state_free(view);
}

// Neither a repeat on an empty screen nor one after a lone combining mark has a character to
// repeat. Both must leave the row and the cursor alone, since the x and its two repeats are
// expected from column 0.
TEST(VtHostileInput, RepeatBeforeAnyCharacterReturns)
{
    Term term(10, 2);
    term.feed("\x1b[b");
    term.feed("\xcc\x81\x1b[b");
    term.feed("x\x1b[2b");
    EXPECT_EQ(term.rowText(0), "xxx");
}

TEST(VtHostileInput, RegionsAndSavedCursorSurviveAShrink)
{
    {
        Term term(80, 24);
        // Rows 20 to 24 lie wholly below the ten rows left after the resize, so the scroll that
        // follows must not use the region as it was set.
        term.feed("\x1b[20;24r");
        ASSERT_EQ(tarvex_vt_resize(term.t, 80, 10), GHOSTTY_SUCCESS);
        term.feed("\x1b[2Sok");
        EXPECT_EQ(term.rows(), 10);
    }
    {
        Term term(80, 24);
        // The literal is split because \x1b7 would be read as one longer hex escape. ESC 7 saves
        // the cursor on row 20.
        term.feed("\x1b[20;1H\x1b" "7");
        ASSERT_EQ(tarvex_vt_resize(term.t, 80, 10), GHOSTTY_SUCCESS);
        // Insert mode shifts the cells of the row before X is written, so the restored row has to
        // exist. Row 20 is clamped to the last one, index 9, and X moves the cursor to column 1.
        term.feed("\x1b[4h\x1b" "8X");
        EXPECT_EQ(term.cursor(), std::make_pair(9, 1));
        EXPECT_EQ(term.rowText(9), "X");
    }
    {
        // Narrower: a saved column past the new edge is clamped too.
        Term term(80, 24);
        term.feed("\x1b[1;70H\x1b" "7");
        // The saved column 70 is clamped to the new last column, index 19. Y lands there after 19
        // blanks, and Z wraps to the next row.
        ASSERT_EQ(tarvex_vt_resize(term.t, 20, 24), GHOSTTY_SUCCESS);
        term.feed("\x1b" "8\x1b[4hYZ");
        // GCC 12 at -O2 sees the move of this long temporary copy it into the short-string
        // buffer, a path that never runs (false positive, libstdc++ PR 109299); it warns under
        // either name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
        EXPECT_EQ(term.rowText(0), std::string(19, ' ') + "Y");
#pragma GCC diagnostic pop
        EXPECT_EQ(term.rowText(1), "Z");
    }
}

TEST(VtHostileInput, Utf8EncodedC1IsNotAControl)
{
    // xterm never takes a C1 control out of decoded UTF-8: U+0080 to U+009F print nothing,
    // and the bytes after them are plain text. The 7-bit forms stay controls.
    const struct {
        const char *name;
        std::string input;
        std::string screen;
    } cases[] = {
        {"CSI", "\xc2\x9b" "31mX", "31mX"},
        {"OSC", "\xc2\x9d" "2;t\x07" "x", "2;tx"},
        {"DCS", "\xc2\x90$qm\x1b\\", "$qm"},
        {"IND and NEL", "a\xc2\x84\xc2\x85" "b", "ab"},
        {"the 7-bit CSI", "\x1b[31mX", "X"},
    };
    for (const auto &c : cases) {
        Term term(20, 2);
        // Replies are collected so that a control string wrongly taken from the decoded bytes
        // would show up as an answer, just as a wrongly taken OSC would show up as a title.
        term.capture();
        term.feed(c.input);
        EXPECT_EQ(term.screen(), c.screen) << c.name;
        EXPECT_EQ(term.written, "") << c.name;
        GhosttyString title{};
        ghostty_terminal_get(term.t, GHOSTTY_TERMINAL_DATA_TITLE, &title);
        EXPECT_EQ(title.len, 0u) << c.name;
    }
    Term term(10, 1);
    term.feed("\xc2\x9b" "31mX");
    // X is in column 3, after the printed 31m. Its foreground is still the default, so the colour
    // was not applied.
    EXPECT_EQ(term.cell(0, 3).fg, 0u);
    // A UTF-8 ST does not end a string either; BEL or ESC \ does.
    term.feed("\x1b]2;a\xc2\x9c" "b\x1b\\");
    GhosttyString title{};
    ghostty_terminal_get(term.t, GHOSTTY_TERMINAL_DATA_TITLE, &title);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(title.ptr), title.len), "a\xc2\x9c" "b");
}

TEST(VtHostileInput, MalformedUtf8ReadsTheSameWholeOrByteByByte)
{
    // A sequence that arrives whole is decoded at once, one split across reads a byte at a
    // time: both give one U+FFFD for what is not a character and keep the byte after it.
    const std::string bad = "\xef\xbf\xbd";
    const struct {
        const char *name;
        std::string input;
        // The number of marks depends on the bytes: C0 can start nothing, so C0 AF gives two,
        // while E0 80 AF is a lead byte with its continuations and gives one.
        std::string screen;
    } cases[] = {
        {"a lead byte cut by ASCII", "a\xe4\xb8" "b", "a" + bad + "b"},
        {"a lead byte cut by ESC", "\xe4\x1b[31mX", bad + "X"},
        {"a stray continuation byte", "a\x80" "b", "a" + bad + "b"},
        {"an overlong slash", "\xc0\xaf" "z", bad + bad + "z"},
        {"an overlong three bytes", "\xe0\x80\xaf" "z", bad + "z"},
        {"a surrogate", "\xed\xa0\x80" "z", bad + "z"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80" "z", bad + "z"},
        {"a lead byte after a lead byte", "\xe4\xe4\xb8\xad", bad + "\xe4\xb8\xad"},
        {"four bytes whole", "\xf0\x9f\x98\x80" "z", "\xf0\x9f\x98\x80" "z"},
    };
    for (const auto &c : cases) {
        Term whole(20, 2);
        whole.feed(c.input);
        Term split(20, 2);
        // One byte per feed, so no character longer than a byte ever arrives whole.
        for (char byte : c.input)
            split.feed(std::string(1, byte));
        EXPECT_EQ(whole.rowText(0), c.screen) << c.name;
        EXPECT_EQ(split.rowText(0), c.screen) << c.name;
    }
}

// A null buffer is accepted only with length 0. Sizes beyond what can be allocated are refused
// with no handle given out, and a refused resize leaves the terminal as it was: still 10 columns
// and still taking text.
TEST(VtHostileInput, ArgumentsAtTheInterfaceEdges)
{
    Term term(10, 2);
    EXPECT_EQ(tarvex_vt_feed(term.t, nullptr, 0), GHOSTTY_SUCCESS);
    EXPECT_EQ(tarvex_vt_feed(term.t, nullptr, 5), GHOSTTY_INVALID_VALUE);
    EXPECT_EQ(tarvex_vt_feed(nullptr, reinterpret_cast<const uint8_t *>("x"), 1), GHOSTTY_INVALID_VALUE);

    GhosttyTerminal huge = nullptr;
    GhosttyTerminalOptions o{};
    o.cols = 65535;
    o.rows = 65535;
    // 65535 * 65535 is 4,294,836,225 cells, which just fits 32 bits as a count but not once
    // multiplied by the size of a cell.
    EXPECT_EQ(ghostty_terminal_new(nullptr, &huge, o), GHOSTTY_OUT_OF_MEMORY);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(tarvex_vt_resize(term.t, 65535, 65535), GHOSTTY_OUT_OF_MEMORY);
    term.feed("still");
    EXPECT_EQ(term.rowText(0), "still");
    EXPECT_EQ(term.cols(), 10);
}

TEST(VtHostileInput, OneLargeFeedDoesNotNeedStack)
{
    Term term(80, 24, 1000);
    std::string big;
    // The loop may pass the 2 MB mark by less than one line of 33 bytes, so 64 spare bytes avoid a
    // second allocation.
    big.reserve(2 * 1024 * 1024 + 64);
    while (big.size() < 2 * 1024 * 1024)
        big += "\x1b[1;31mline of text \xe4\xb8\xad\xf0\x9f\xa5\xba\x1b[0m\r\n";
    term.feed(big);
    term.feed("\x1b[Hend");
    // Going home does not clear the row, so the rest of an old line still follows end and only the
    // first three cells are compared.
    EXPECT_EQ(term.rowText(0).substr(0, 3), "end");
}

TEST(VtHostileInput, TitlesAreCutAndMaySpanReads)
{
    Term term(10, 2);
    term.feed("\x1b]2;hel");
    // The read ends between the two bytes of the terminator: this ESC must be remembered, and the
    // title is complete only when the backslash arrives in the next feed.
    term.feed("lo\x1b");
    term.feed("\\");
    GhosttyString title{};
    ghostty_terminal_get(term.t, GHOSTTY_TERMINAL_DATA_TITLE, &title);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(title.ptr), title.len), "hello");
    term.feed("\x1b]2;" + std::string(100000, 'x') + "\x07");
    ghostty_terminal_get(term.t, GHOSTTY_TERMINAL_DATA_TITLE, &title);
    // The bounds are loose on purpose of the check: an overlong title is cut but not dropped, and
    // the exact limit may change between them without breaking this test.
    EXPECT_LT(title.len, 10000u);
    EXPECT_GT(title.len, 1000u);
}
