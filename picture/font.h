// A small bitmap font of our own for the text of image legends: one glyph
// of 5 x 9 pixels for every printable ASCII character, 7 rows above the
// baseline (capitals and digits) and 2 below it (descenders).
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/image.h"

constexpr int FNT_WIDTH = 5;    // glyph columns
constexpr int FNT_HEIGHT = 9;   // glyph rows, the top one first
constexpr int FNT_ASCENT = 7;   // rows above the baseline
constexpr int FNT_ADVANCE = 6;  // from one character to the next
constexpr int FNT_LINE = 11;    // from one line of text to the next

// The FNT_HEIGHT rows of the glyph of ch, bit 4 the leftmost column; null
// for a character outside ' ' .. '~'.
const uint8_t *fnt_glyph(int ch);

// The width in pixels of text drawn with fnt_text: FNT_ADVANCE per
// character less the blank column after the last one, 0 for no text.
int fnt_width(std::string_view text);

// Draws text in colour c with the top of its first glyph at (x, y); only
// the set pixels are drawn.  Characters outside ' ' .. '~' (also the bytes
// of multibyte characters) are drawn as '?'.
void fnt_text(IMAGE *img, int x, int y, std::string_view text, IMGRGB c);
