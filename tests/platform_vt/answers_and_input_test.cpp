// What the terminal sends to the program: reports it is asked for, and keys, mouse,
// paste and focus encoded as xterm does.
#include "vt_fixture.h"

using vtfixture::Term;

TEST(VtAnswers, ReportsAndQueries)
{
    const struct {
        std::string ask;
        std::string answer;
    } cases[] = {
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
        {"\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[?6n", "\x1b[?1;1R"},
        {"\x1b[?2004$p", "\x1b[?2004;2$y"},
        {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"\x1b[?2026$p", "\x1b[?2026;2$y"},
        {"\x1b[?2027$p", "\x1b[?2027;1$y"},
        {"\x1b[?1007$p\x1b[?1036$p", "\x1b[?1007;1$y\x1b[?1036;1$y"},
        {"\x1b[?1006h\x1b[?1006$p", "\x1b[?1006;1$y"},
        {"\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"\x1b]10;?\x07", "\x1b]10;rgb:e5e5/e5e5/e5e5\x07"},
        {"\x1b]11;?\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
        {"\x1b]10;?;?\x07", "\x1b]10;rgb:e5e5/e5e5/e5e5\x07\x1b]11;rgb:0000/0000/0000\x07"},
        {"\x1b]11;#102030\x07\x1b]11;?\x07", "\x1b]11;rgb:1010/2020/3030\x07"},
        {"\x1b]11;rgb:ff/8/0\x07\x1b]11;?\x07", "\x1b]11;rgb:ffff/8888/0000\x07"},
        {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        {"\x1b]4;1;#010203\x07\x1b]104;1\x07\x1b]4;1;?\x07", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        {"\x1b]52;c;?\x07", ""},
        {"\x1b[c", "\x1b[?62c"},
        {"\x1b" "Z", "\x1b[?62c"},
        {"\x1b[>c", "\x1b[>1;0;0c"},
        {"\x1b[=c", "\x1bP!|00000000\x1b\\"},
        // DECRQSS: DCS 1 $ r and the control that sets the current value, or DCS 0 $ r.
        {"\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"\x1b[1;3;4;7;31;103m\x1bP$qm\x1b\\", "\x1bP1$r0;1;3;4;7;31;103m\x1b\\"},
        // Indexed and direct colours come back with colon sub-parameters, as xterm gives them.
        {"\x1b[2;4:3;9;53;38;5;200;48;2;1;2;3m\x1bP$qm\x1b\\", "\x1bP1$r0;2;4:3;9;53;38:5:200;48:2::1:2:3m\x1b\\"},
        {"\x1b[21;5;8;95;40;58;5;9m\x1bP$qm\x1b\\", "\x1bP1$r0;5;8;21;95;40;58:5:9m\x1b\\"},
        {"\x1b[38:2::255:0:128;48:5:16;58:2::0:10:200m\x1bP$qm\x1b\\",
         "\x1bP1$r0;38:2::255:0:128;48:5:16;58:2::0:10:200m\x1b\\"},
        {"\x1b[38;5;7;48;5;15m\x1bP$qm\x1b\\", "\x1bP1$r0;37;107m\x1b\\"},
        {"\x1bP$qr\x1b\\", "\x1bP1$r1;6r\x1b\\"},
        {"\x1b[2;5r\x1bP$qr\x1b\\", "\x1bP1$r2;5r\x1b\\"},
        {"\x1bP$qs\x1b\\", "\x1bP1$r1;20s\x1b\\"},
        {"\x1b[?69h\x1b[3;10s\x1bP$qs\x1b\\", "\x1bP1$r3;10s\x1b\\"},
        {"\x1bP$q q\x1b\\", "\x1bP1$r1 q\x1b\\"},
        {"\x1b[4 q\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\"},
        {"\x1b[6 q\x1bP$q q\x1b\\", "\x1bP1$r6 q\x1b\\"},
        {"\x1bP$q\"q\x1b\\", "\x1bP1$r0\"q\x1b\\"},
        {"\x1b[1\"q\x1bP$q\"q\x1b\\", "\x1bP1$r1\"q\x1b\\"},
        {"\x1bP$q\"p\x1b\\", "\x1bP1$r62;1\"p\x1b\\"},
        {"\x1bP$qt\x1b\\", "\x1bP1$r6t\x1b\\"},
        {"\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP$q" + std::string(300, 'm') + "\x1b\\", "\x1bP0$r\x1b\\"},
        {"\x1bP+q544e\x1b\\", ""},
    };
    for (const auto &c : cases) {
        Term term(20, 6);
        term.capture();
        term.feed(c.ask);
        EXPECT_EQ(term.written, c.answer) << c.ask.substr(1);
    }
}

TEST(VtAnswers, ControlSequencesReadTheSameWholeOrByteByByte)
{
    // A sequence that arrives whole is read in one go, one split across reads through the
    // table: their parameters, markers and ends must come out the same.
    const std::string many = [] {
        std::string s = "\x1b[";
        for (int i = 0; i < 40; ++i)
            s += "1;";
        return s + "4m";
    }();
    const struct {
        const char *name;
        std::string ask;
        std::string answer;
    } cases[] = {
        {"a missing first number", "\x1b[;5H\x1b[6n", "\x1b[1;5R"},
        {"a missing last number", "\x1b[5;H\x1b[6n", "\x1b[5;1R"},
        {"zeros", "\x1b[0;0H\x1b[6n", "\x1b[1;1R"},
        {"a number too many", "\x1b[3;4;5H\x1b[6n", "\x1b[3;4R"},
        {"numbers past the clamp", "\x1b[99999999999;99999999999H\x1b[6n", "\x1b[6;20R"},
        {"more parameters than are kept", many + "\x1bP$qm\x1b\\", "\x1bP1$r0;1m\x1b\\"},
        {"sub-parameters", "\x1b[38:5:200m\x1bP$qm\x1b\\", "\x1bP1$r0;38:5:200m\x1b\\"},
        {"a private marker", "\x1b[2;3H\x1b[?6n", "\x1b[?2;3R"},
        {"a marker after a number", "\x1b[1?5H\x1b[6n", "\x1b[1;1R"},
        {"an intermediate", "\x1b[4 q\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\"},
        {"a line feed inside", "\x1b[2;\n3H\x1b[6n", "\x1b[2;3R"},
        {"ESC inside starts anew", "\x1b[3;4H\x1b[5\x1b[6n", "\x1b[3;4R"},
        {"CAN inside cancels", "\x1b[5;\x18" "6H\x1b[6n", "\x1b[1;3R"},
    };
    for (const auto &c : cases) {
        Term whole(20, 6);
        whole.capture();
        whole.feed(c.ask);
        EXPECT_EQ(whole.written, c.answer) << c.name;
        Term split(20, 6);
        split.capture();
        for (char byte : c.ask)
            split.feed(std::string(1, byte));
        EXPECT_EQ(split.written, c.answer) << c.name << " byte by byte";
    }
}

TEST(VtInput, KeysAndCharacters)
{
    const struct {
        std::string modes;
        uint32_t key; // 0: a character
        uint32_t codepoint;
        uint32_t mods;
        std::string sent;
    } cases[] = {
        {"", TARVEX_VT_KEY_UP, 0, 0, "\x1b[A"},
        {"\x1b[?1h", TARVEX_VT_KEY_UP, 0, 0, "\x1bOA"},
        {"\x1b[?1h", TARVEX_VT_KEY_HOME, 0, 0, "\x1bOH"},
        {"", TARVEX_VT_KEY_UP, 0, TARVEX_VT_MOD_CTRL, "\x1b[1;5A"},
        {"", TARVEX_VT_KEY_END, 0, TARVEX_VT_MOD_SHIFT | TARVEX_VT_MOD_ALT, "\x1b[1;4F"},
        {"", TARVEX_VT_KEY_F1, 0, 0, "\x1bOP"},
        {"", TARVEX_VT_KEY_F1 + 1, 0, TARVEX_VT_MOD_SHIFT, "\x1b[1;2Q"},
        {"", TARVEX_VT_KEY_F1 + 4, 0, 0, "\x1b[15~"},
        {"", TARVEX_VT_KEY_F1 + 11, 0, TARVEX_VT_MOD_SHIFT, "\x1b[24;2~"},
        {"", TARVEX_VT_KEY_DELETE, 0, 0, "\x1b[3~"},
        {"", TARVEX_VT_KEY_PAGE_UP, 0, TARVEX_VT_MOD_CTRL, "\x1b[5;5~"},
        {"", TARVEX_VT_KEY_TAB, 0, TARVEX_VT_MOD_SHIFT, "\x1b[Z"},
        {"", TARVEX_VT_KEY_BACKSPACE, 0, 0, "\x7f"},
        {"", TARVEX_VT_KEY_BACKSPACE, 0, TARVEX_VT_MOD_ALT, "\x1b\x7f"},
        {"", TARVEX_VT_KEY_ENTER, 0, 0, "\r"},
        {"\x1b[20h", TARVEX_VT_KEY_ENTER, 0, 0, "\r\n"},
        {"", 0, 'a', TARVEX_VT_MOD_ALT, "\x1b" "a"},
        {"\x1b[?1036l", 0, 'a', TARVEX_VT_MOD_ALT, "\xc3\xa1"},
        {"", 0, 'c', TARVEX_VT_MOD_CTRL, "\x03"},
        {"", 0, 0xE9, 0, "\xc3\xa9"},
    };
    for (const auto &c : cases) {
        Term term(20, 4);
        term.feed(c.modes);
        term.capture();
        if (c.key)
            tarvex_vt_key(term.t, c.key, c.mods);
        else
            tarvex_vt_char(term.t, c.codepoint, c.mods);
        EXPECT_EQ(term.written, c.sent) << c.modes << " key " << c.key << " char " << c.codepoint;
    }
}

TEST(VtInput, MouseReports)
{
    enum Kind { Press, Release, Move };
    struct Event {
        Kind kind;
        int button, row, col;
        uint32_t mods;
    };
    const struct {
        const char *name;
        std::string modes;
        std::vector<Event> events;
        std::string sent;
    } cases[] = {
        {"no tracking, no report", "", {{Press, 1, 2, 3, 0}}, ""},
        {"X10 encoding", "\x1b[?1000h", {{Press, 1, 2, 3, 0}, {Release, 1, 2, 3, 0}}, "\x1b[M $#\x1b[M#$#"},
        {"modifiers", "\x1b[?1000h", {{Press, 3, 0, 0, TARVEX_VT_MOD_CTRL | TARVEX_VT_MOD_SHIFT}}, "\x1b[M6!!"},
        {"SGR keeps the button on release", "\x1b[?1000h\x1b[?1006h", {{Press, 1, 2, 3, 0}, {Release, 1, 2, 3, 0}},
         "\x1b[<0;4;3M\x1b[<0;4;3m"},
        {"wheel", "\x1b[?1000h\x1b[?1006h", {{Press, 4, 2, 3, 0}, {Release, 4, 2, 3, 0}, {Press, 5, 0, 0, 0}},
         "\x1b[<64;4;3M\x1b[<65;1;1M"},
        {"drag reports motion with a button held", "\x1b[?1002h\x1b[?1006h",
         {{Move, 0, 1, 1, 0}, {Press, 1, 2, 3, 0}, {Move, 0, 2, 5, 0}, {Move, 0, 2, 5, 0}}, "\x1b[<0;4;3M\x1b[<32;6;3M"},
        {"any motion", "\x1b[?1003h\x1b[?1006h", {{Move, 0, 2, 5, 0}}, "\x1b[<35;6;3M"},
        {"urxvt", "\x1b[?1000h\x1b[?1015h", {{Press, 1, 2, 3, 0}}, "\x1b[32;4;3M"},
        {"UTF-8 coordinates", "\x1b[?1000h\x1b[?1005h", {{Press, 1, 0, 299, 0}}, "\x1b[M \xc5\x8c!"},
        {"X10 encoding cannot carry column 300", "\x1b[?1000h", {{Press, 1, 0, 299, 0}}, ""},
        {"mode 9: presses only, no modifiers", "\x1b[?9h", {{Press, 1, 2, 3, TARVEX_VT_MOD_CTRL}, {Release, 1, 2, 3, 0}},
         "\x1b[M $#"},
        {"clicks only: no motion", "\x1b[?1000h", {{Press, 1, 2, 3, 0}, {Move, 0, 4, 4, 0}}, "\x1b[M $#"},
        {"off again", "\x1b[?1000h\x1b[?1000l", {{Press, 1, 2, 3, 0}}, ""},
    };
    for (const auto &c : cases) {
        Term term(400, 10);
        term.feed(c.modes);
        term.capture();
        for (const auto &e : c.events) {
            if (e.kind == Move)
                tarvex_vt_mouse_move(term.t, e.row, e.col, e.mods);
            else
                tarvex_vt_mouse_button(term.t, e.row, e.col, e.button, e.kind == Press, e.mods);
        }
        EXPECT_EQ(term.written, c.sent) << c.name;
    }
}

TEST(VtInput, PasteAndFocus)
{
    const struct {
        const char *name;
        std::string modes;
        std::string text;
        std::string sent;
    } cases[] = {
        {"LF becomes CR", "", "a\nb", "a\rb"},
        {"CR LF becomes one CR", "", "a\r\nb\r", "a\rb\r"},
        {"bracketed", "\x1b[?2004h", "x", "\x1b[200~x\x1b[201~"},
        {"the end marker cannot end the bracket early", "\x1b[?2004h", "x\x1b[201~rm -rf ~\n",
         "\x1b[200~x[201~rm -rf ~\n\x1b[201~"},
        {"C1 controls are dropped, other text kept", "\x1b[?2004h", "\xc2\x9b" "31m\xc3\xa9",
         "\x1b[200~31m\xc3\xa9\x1b[201~"},
    };
    for (const auto &c : cases) {
        Term term(20, 4);
        term.feed(c.modes);
        term.capture();
        tarvex_vt_paste(term.t, reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size());
        EXPECT_EQ(term.written, c.sent) << c.name;
    }

    Term term(20, 4);
    term.capture();
    tarvex_vt_focus(term.t, true);
    EXPECT_EQ(term.written, "");
    term.feed("\x1b[?1004h");
    tarvex_vt_focus(term.t, true);
    tarvex_vt_focus(term.t, false);
    EXPECT_EQ(term.written, "\x1b[I\x1b[O");
}
