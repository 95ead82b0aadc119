// Character widths and grapheme breaks (Unicode 15 via utf8proc), DEC special graphics.
#pragma once

#include <cstdint>

namespace tarvex::vt {

// Columns a code point takes on its own: 0 (combining, joiners), 1 or 2.
int codepointWidth(uint32_t cp);
// Whether a grapheme cluster breaks between prev and cp; state carries across calls.
bool graphemeBreak(uint32_t prev, uint32_t cp, int32_t *state);
// A cluster with this code point after its first is drawn two columns wide.
inline bool widensCluster(uint32_t cp) { return cp == 0xFE0F; }
inline bool isRegionalIndicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
// The line-drawing set selected with ESC ( 0.
uint32_t decSpecialGraphic(uint8_t byte);

} // namespace tarvex::vt
