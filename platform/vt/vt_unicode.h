// Character widths and grapheme breaks (Unicode 15 via utf8proc), DEC special graphics.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvex::vt {

// Facts of one code point: bits 0-1 its width, then the flags below (kKnown aside).
uint8_t codepointFacts(uint32_t cp);
constexpr uint8_t kPlainForClusters = 4;
constexpr uint8_t kPictographic = 8; // extended pictographic (emoji)
// Boundary class Other, a Hangul syllable or extended pictographic: only marks, joiners,
// Hangul vowels and trailing consonants and (by state) regional indicators join after it.
constexpr uint8_t kSeparable = 16;
// Boundary class Hangul leading consonant or prepended mark: it joins what follows.
constexpr uint8_t kLeadsCluster = 32;
// Text asks for them at least twice per character: in the first two planes (the second has
// the emoji) they are kept in one table, one byte a code point with kKnown set once worked
// out, a block of 256 at a time on the block's first use (by any thread; every thread works
// out the same bytes). One load a lookup: no block pointer to follow first.
constexpr uint32_t kTablePoints = 0x20000;
constexpr uint8_t kKnown = 0x80;
extern std::atomic<uint8_t> factTable[kTablePoints];
uint8_t makeFactBlock(uint32_t cp); // fills cp's block; cp's facts

inline uint8_t factsOf(uint32_t cp)
{
    if (cp >= kTablePoints)
        return codepointFacts(cp);
    const uint8_t facts = factTable[cp].load(std::memory_order_relaxed);
    if (!facts) [[unlikely]]
        return makeFactBlock(cp);
    return facts;
}

// Columns a code point takes on its own, as glibc's wcwidth counts them: 0 (nonspacing
// marks, joiners), 1 (spacing vowel signs too) or 2.
inline int codepointWidth(uint32_t cp)
{
    if (cp < 0x300)
        return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? 0 : 1;
    return factsOf(cp) & 3;
}
// Whether a grapheme cluster breaks between prev and cp; state carries across calls.
bool graphemeBreak(uint32_t prev, uint32_t cp, int32_t *state);
// graphemeBreak's answers for the pairs text repeats (joined emoji, marks on letters): the
// same pair in the same state always gets the same answer and state after it.
class GraphemeBreaks {
public:
    bool operator()(uint32_t prev, uint32_t cp, int32_t *state)
    {
        Entry &e = _entries[(prev * 0x9E3779B1u ^ cp * 0x85EBCA77u ^ uint32_t(*state) * 0xC2B2AE3Du) >> 24];
        if (e.prev == prev && e.cp == cp && e.state == *state) {
            *state = e.after;
            return e.breaks;
        }
        const int32_t before = *state;
        const bool breaks = graphemeBreak(prev, cp, state);
        e = {prev, cp, before, *state, breaks};
        return breaks;
    }

private:
    struct Entry {
        uint32_t prev = 0; // 0: empty (nothing printed is U+0000)
        uint32_t cp = 0;
        int32_t state = 0, after = 0;
        bool breaks = false;
    };
    Entry _entries[256];
};
// The states graphemeBreak keeps (utf8proc's boundary classes) that joined emoji go through.
constexpr int32_t kBreakOther = 1, kBreakRegional = 11, kBreakPictograph = 19, kBreakPictographJoiner = 20;
// The state graphemeBreak counts from after cp when its state is fresh, where it is one that
// emojiJoin starts from; 0 for any other.
inline int32_t freshEmojiState(uint32_t cp)
{
    if (factsOf(cp) & kPictographic)
        return kBreakPictograph;
    return cp - 0x1F1E6u < 26 ? kBreakRegional : 0;
}
// graphemeBreak's answer, without asking it, for what emoji text joins most: a skin tone or
// VS16 after a pictograph, a joiner after it and the pictograph after that, a flag's second
// half. from: the state before cp (freshEmojiState of the code point before, for a fresh one).
// The state after cp joins; -1 for anything else (graphemeBreak answers those).
inline int32_t emojiJoin(int32_t from, uint32_t cp, uint8_t facts)
{
    if (cp == 0x200D)
        return from == kBreakPictograph ? kBreakPictographJoiner : -1;
    if (cp == 0xFE0F || cp - 0x1F3FBu < 5) // VS16, a skin tone
        return from == kBreakPictograph ? kBreakPictograph : -1;
    if (cp - 0x1F1E6u < 26)
        return from == kBreakRegional ? kBreakOther : -1;
    return from == kBreakPictographJoiner && (facts & kPictographic) ? kBreakPictograph : -1;
}
// A break no rule can take away: after a separable code point, before one that is
// separable or leads a cluster (the state after such a pair is the fresh one of cp).
inline bool clustersApart(uint32_t prev, uint32_t cp)
{
    return (factsOf(prev) & kSeparable) && (factsOf(cp) & (kSeparable | kLeadsCluster));
}
// A code point that takes columns and whose boundary class is Other or a Hangul syllable:
// no grapheme rule joins two of them, so a cluster always breaks between them.
inline bool plainForClusters(uint32_t cp)
{
    if (cp < 0x80)
        return cp >= 0x20 && cp < 0x7F;
    return factsOf(cp) & kPlainForClusters;
}
// A code point that joins its cluster but takes the columns glibc's wcwidth gives it, as
// the shell counts them: spacing marks (Mc), Thai SARA AM, the halfwidth voiced sound marks,
// a second Hangul leading consonant, a regional indicator; not an emoji joined to an emoji.
inline bool takesColumnsInCluster(uint32_t cp, uint8_t facts)
{
    // Emoji joined to an emoji (after ZWJ, skin tones) draw as one two-column picture.
    const bool emoji = (cp >= 0x1F3FB && cp <= 0x1F3FF) || (facts & kPictographic);
    return (facts & 3) && !emoji;
}
inline bool takesColumnsInCluster(uint32_t cp) { return takesColumnsInCluster(cp, factsOf(cp)); }
// VS16 after this character asks for its emoji presentation, two columns wide.
inline bool hasEmojiPresentation(uint32_t base)
{
    // Emoji characters: the pictographs, and the keycap bases (# * 0-9) that are emoji
    // without being pictographic.
    if (base == '#' || base == '*' || (base >= '0' && base <= '9'))
        return true;
    return factsOf(base) & kPictographic;
}
// The line-drawing set selected with ESC ( 0.
uint32_t decSpecialGraphic(uint8_t byte);

} // namespace tarvex::vt
