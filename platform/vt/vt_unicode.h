// Character widths and grapheme breaks (Unicode 15 via utf8proc), DEC special graphics.
#pragma once

#include <cstdint>

namespace tarvex::vt {

// Columns a code point takes on its own, as glibc's wcwidth counts them: 0 (nonspacing
// marks, joiners), 1 (spacing vowel signs too) or 2.
int codepointWidth(uint32_t cp);
// Whether a grapheme cluster breaks between prev and cp; state carries across calls.
bool graphemeBreak(uint32_t prev, uint32_t cp, int32_t *state);
// A code point that joins its cluster but takes the columns glibc's wcwidth gives it, as
// the shell counts them: spacing marks (Mc), Thai SARA AM, the halfwidth voiced sound marks,
// a second Hangul leading consonant, a regional indicator; not an emoji joined to an emoji.
bool takesColumnsInCluster(uint32_t cp);
// VS16 after this character asks for its emoji presentation, two columns wide.
bool hasEmojiPresentation(uint32_t base);
// The line-drawing set selected with ESC ( 0.
uint32_t decSpecialGraphic(uint8_t byte);

} // namespace tarvex::vt
