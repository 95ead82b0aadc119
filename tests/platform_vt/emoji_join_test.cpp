// The joins of emoji text decided without utf8proc must be decided as utf8proc decides them.
#include "vt_unicode.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using tarvex::vt::emojiJoin;
using tarvex::vt::freshEmojiState;

constexpr uint32_t kLastCodePoint = 0x10FFFF;

TEST(VtEmojiJoin, AFreshStateCountsFromTheClassUtf8procGives)
{
    uint32_t wrong = 0, wrongCount = 0;
    for (uint32_t cp = 0; cp <= kLastCodePoint; ++cp) {
        const int boundary = utf8proc_get_property(utf8proc_int32_t(cp))->boundclass;
        const int32_t expected = boundary == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC      ? boundary
                                 : boundary == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR ? boundary
                                                                                      : 0;
        if (freshEmojiState(cp) != expected && !wrongCount++)
            wrong = cp;
    }
    EXPECT_EQ(wrongCount, 0u) << "first at U+" << std::hex << wrong;
}

TEST(VtEmojiJoin, EveryJoinItAnswersIsUtf8procsAnswer)
{
    // One code point of every boundary class, as the one before: utf8proc may look at it.
    const uint32_t before[] = {
        'a',     0x0D,    0x0A,    0x01,    0x0301, 0x1100,  0x1161,  0x11A8, 0xAC00,  0xAC01,
        0x1F1EF, 0x0903,  0x0600,  0x200D,  0xFE0F, 0x1F3FD, 0x1F468, 0x2764, 0x4E2D,  0x20E3,
    };
    std::vector<uint8_t> facts(kLastCodePoint + 1);
    for (uint32_t cp = 0; cp <= kLastCodePoint; ++cp)
        facts[cp] = tarvex::vt::factsOf(cp);
    // Every state utf8proc keeps (its boundary classes and the pictograph followed by a
    // joiner), every code point after: where the shortcut answers, it must be no break and
    // the state utf8proc goes on with.
    size_t answered = 0, wrongCount = 0;
    std::string firstWrong;
    auto compare = [&](uint32_t prev, int32_t state, uint32_t cp, int32_t after) {
        int32_t utf8procState = state;
        const bool breaks = utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(cp), &utf8procState);
        if ((breaks || utf8procState != after) && !wrongCount++) {
            char text[120];
            std::snprintf(text, sizeof text, "U+%X then U+%X from state %d: breaks %d, state %d, answered %d", prev, cp,
                          state, int(breaks), utf8procState, after);
            firstWrong = text;
        }
    };
    for (int32_t state = 1; state <= UTF8PROC_BOUNDCLASS_E_ZWG; ++state) {
        for (uint32_t cp = 0; cp <= kLastCodePoint; ++cp) {
            const int32_t after = emojiJoin(state, cp, facts[cp]);
            if (after < 0)
                continue;
            ++answered;
            for (uint32_t prev : before)
                compare(prev, state, cp, after);
        }
    }
    // A fresh state: the shortcut counts from the class of the code point before, any of them.
    const uint32_t joiners[] = {0x200D, 0xFE0F, 0x1F3FB, 0x1F3FF, 0x1F1E6, 0x1F1F5, 0x1F1FF, 0x1F469, 0x2764, 0x1F308};
    for (uint32_t prev = 0; prev <= kLastCodePoint; ++prev) {
        for (uint32_t cp : joiners) {
            const int32_t after = emojiJoin(freshEmojiState(prev), cp, facts[cp]);
            if (after >= 0)
                compare(prev, 0, cp, after);
        }
    }
    EXPECT_EQ(wrongCount, 0u) << firstWrong;
    // What the unicode stream joins is answered here: skin tones, VS16 and the joiner after
    // pictographs, a pictograph after the joiner, a flag's second half.
    EXPECT_EQ(emojiJoin(freshEmojiState(0x1F44D), 0x1F3FD, facts[0x1F3FD]), UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC);
    EXPECT_EQ(emojiJoin(freshEmojiState(0x2764), 0xFE0F, facts[0xFE0F]), UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC);
    EXPECT_EQ(emojiJoin(freshEmojiState(0x1F468), 0x200D, facts[0x200D]), UTF8PROC_BOUNDCLASS_E_ZWG);
    EXPECT_EQ(emojiJoin(UTF8PROC_BOUNDCLASS_E_ZWG, 0x1F469, facts[0x1F469]), UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC);
    EXPECT_EQ(emojiJoin(freshEmojiState(0x1F1EF), 0x1F1F5, facts[0x1F1F5]), UTF8PROC_BOUNDCLASS_OTHER);
    EXPECT_GT(answered, 1000u);
}

} // namespace
