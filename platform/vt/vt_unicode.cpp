#include "vt_unicode.h"

#include <utf8proc.h>

namespace tarvex::vt {

static_assert(kBreakOther == UTF8PROC_BOUNDCLASS_OTHER && kBreakRegional == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR
              && kBreakPictograph == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC
              && kBreakPictographJoiner == UTF8PROC_BOUNDCLASS_E_ZWG);

namespace {

int widthOf(uint32_t cp)
{
    if (cp < 0x300)
        return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? 0 : 1;
    // Where utf8proc's tables part from glibc's: Hangul medial vowels and final consonants
    // are 0 (they join the leading consonant's two columns), the circled numbers 3248-324F
    // and the hexagrams 4DC0-4DFF are wide, and the prepended concatenation marks (Arabic
    // number signs, Kaithi) take a column.
    if ((cp >= 0x1160 && cp <= 0x11FF) || (cp >= 0xD7B0 && cp <= 0xD7FF))
        return 0;
    if ((cp >= 0x3248 && cp <= 0x324F) || (cp >= 0x4DC0 && cp <= 0x4DFF))
        return 2;
    if ((cp >= 0x600 && cp <= 0x605) || cp == 0x6DD || cp == 0x70F || cp == 0x890 || cp == 0x891 || cp == 0x8E2
        || cp == 0x110BD || cp == 0x110CD)
        return 1;
    const int w = utf8proc_charwidth(utf8proc_int32_t(cp));
    if (w > 0)
        return w > 2 ? 2 : w;
    // Zero width only for nonspacing marks and format characters; spacing marks and
    // unassigned code points take a column.
    switch (utf8proc_category(utf8proc_int32_t(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF: return 0;
    default: return 1;
    }
}

} // namespace

uint8_t codepointFacts(uint32_t cp)
{
    const int width = widthOf(cp);
    const int boundary = utf8proc_get_property(utf8proc_int32_t(cp))->boundclass;
    const bool plain = width > 0
                       && (boundary == UTF8PROC_BOUNDCLASS_OTHER || boundary == UTF8PROC_BOUNDCLASS_LV
                           || boundary == UTF8PROC_BOUNDCLASS_LVT);
    const bool pictographic = boundary == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
    const bool separable = boundary == UTF8PROC_BOUNDCLASS_OTHER || boundary == UTF8PROC_BOUNDCLASS_LV
                           || boundary == UTF8PROC_BOUNDCLASS_LVT || pictographic;
    const bool leads = boundary == UTF8PROC_BOUNDCLASS_L || boundary == UTF8PROC_BOUNDCLASS_PREPEND;
    return uint8_t(width | (plain ? kPlainForClusters : 0) | (pictographic ? kPictographic : 0)
                   | (separable ? kSeparable : 0) | (leads ? kLeadsCluster : 0));
}

std::atomic<uint8_t> factTable[kTablePoints];

uint8_t makeFactBlock(uint32_t cp)
{
    const uint32_t first = cp & ~0xFFu;
    for (uint32_t i = first; i < first + 256; ++i)
        factTable[i].store(codepointFacts(i) | kKnown, std::memory_order_relaxed);
    return codepointFacts(cp) | kKnown;
}

bool graphemeBreak(uint32_t prev, uint32_t cp, int32_t *state)
{
    return utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(cp), state);
}

uint32_t decSpecialGraphic(uint8_t byte)
{
    static const uint16_t map[32] = {
        0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
        0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
        0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
    };
    return byte >= 0x5F && byte <= 0x7E ? map[byte - 0x5F] : byte;
}

} // namespace tarvex::vt
