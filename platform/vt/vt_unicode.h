// Character widths and grapheme breaks (Unicode 15 via utf8proc), DEC special graphics.
#pragma once

#include <cstdint>

namespace tarvex::vt {

// Columns a code point takes on its own, as glibc's wcwidth counts them: 0 (nonspacing
// marks, joiners), 1 (spacing vowel signs too) or 2.
int codepointWidth(uint32_t cp);
// Whether a grapheme cluster breaks between prev and cp; state carries across calls.
bool graphemeBreak(uint32_t prev, uint32_t cp, int32_t *state);
// A spacing mark (Mc): it joins its cluster but takes a column of its own.
bool isSpacingMark(uint32_t cp);
// VS16 after this character asks for its emoji presentation, two columns wide.
bool hasEmojiPresentation(uint32_t base);
inline bool isRegionalIndicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// The line-drawing set selected with ESC ( 0.
uint32_t decSpecialGraphic(uint8_t byte);

} // namespace tarvex::vt
