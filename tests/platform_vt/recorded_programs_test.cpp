// Output recorded from real programs on an 80x24 pseudo-terminal (TERM=xterm-256color),
// replayed: the final screen is what the program meant to draw.
#include "vt_fixture.h"

#include <fstream>
#include <iterator>

using vtfixture::Term;

namespace {

std::string recording(const char *name)
{
    // GCC 12 at -O2 sees the move of this long temporary copy it into the short-string
    // buffer, a path that never runs (false positive, libstdc++ PR 109299); it warns under
    // either name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    std::ifstream in(std::string(TARVEX_VT_RECORDINGS) + "/" + name, std::ios::binary);
#pragma GCC diagnostic pop
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string tildes(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "~|";
    return out;
}

} // namespace

TEST(VtRecordedPrograms, FinalScreens)
{
    const struct {
        const char *file;
        std::string screen;
        int cursorRow, cursorCol;
    } cases[] = {
        // vim -u NONE on a three-line file, then "jA!": insert mode at the end of line two.
        {"vim-insert.bin",
         "first line|second line caf\xc3\xa9!|        indented|" + tildes(20) + "-- INSERT --", 1, 17},
        // less, then G: the end of the file above its prompt.
        {"less-end.bin", tildes(20) + "first line|second line caf\xc3\xa9|        indented|(END)", 23, 5},
        // bash: "echo café 🥺 end", four times Left, "X", Home, "# ".
        {"bash-editing.bin", "$ # echo caf\xc3\xa9 \xf0\x9f\xa5\xbaX end", 0, 4},
    };
    for (const auto &c : cases) {
        const std::string bytes = recording(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        Term term(80, 24);
        term.feed(bytes);
        EXPECT_EQ(term.screen(), c.screen) << c.file;
        EXPECT_EQ(term.cursor(), std::make_pair(c.cursorRow, c.cursorCol)) << c.file;
        // One byte per read: no sequence or character arrives whole, so the parser's fast
        // paths never apply and the table must reach the same screen.
        Term bytewise(80, 24);
        for (const char &b : bytes)
            ASSERT_EQ(tarvex_vt_feed(bytewise.t, reinterpret_cast<const uint8_t *>(&b), 1), GHOSTTY_SUCCESS);
        bytewise.update();
        EXPECT_EQ(bytewise.screen(), c.screen) << c.file << " byte by byte";
        EXPECT_EQ(bytewise.cursor(), term.cursor()) << c.file << " byte by byte";
    }
}
