// The legend font: a distinct glyph for every printable ASCII character,
// inside its cell, and text drawn where and how it is asked for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "picture/font.h"

namespace {

std::vector<uint8_t> rows(int ch) {
  const uint8_t *g = fnt_glyph(ch);
  return g ? std::vector<uint8_t>(g, g + FNT_HEIGHT) : std::vector<uint8_t>{};
}

bool below_baseline(int ch) {
  auto r = rows(ch);
  for (int i = FNT_ASCENT; i < FNT_HEIGHT; i++)
    if (r[i]) return true;
  return false;
}

TEST(Font, CoversPrintableAsciiWithDistinctGlyphs) {
  std::set<std::vector<uint8_t>> seen;
  for (int ch = ' '; ch <= '~'; ch++) {
    auto r = rows(ch);
    ASSERT_EQ(r.size(), static_cast<size_t>(FNT_HEIGHT)) << static_cast<char>(ch);
    bool blank = true;
    for (uint8_t bits : r) {
      EXPECT_LT(bits, 1u << FNT_WIDTH) << static_cast<char>(ch);
      if (bits) blank = false;
    }
    EXPECT_EQ(blank, ch == ' ') << static_cast<char>(ch);
    EXPECT_TRUE(seen.insert(r).second) << "glyph of '" << static_cast<char>(ch) << "' repeats another";
  }
  for (int ch : {0, 9, 10, 31, 127, 128, 233, 255, -1}) EXPECT_EQ(fnt_glyph(ch), nullptr) << ch;
  // Only the descenders and the marks that belong low reach below the line.
  for (int ch = ' '; ch <= '~'; ch++)
    EXPECT_EQ(below_baseline(ch), std::string("gjpqy,;_|").find(static_cast<char>(ch)) != std::string::npos)
        << static_cast<char>(ch);
}

// The pixels of text drawn at (x, y) as rows of '#' and '.'.
std::vector<std::string> drawn(std::string_view text, int w, int h, int x, int y) {
  IMAGE img;
  img_init(&img, w, h, IMG_WHITE);
  fnt_text(&img, x, y, text, IMG_BLACK);
  std::vector<std::string> out(h, std::string(w, '.'));
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++)
      if (img_get(&img, c, r) == IMG_BLACK) out[r][c] = '#';
  return out;
}

TEST(Font, DrawsGlyphsSideBySideAndReplacesOtherBytes) {
  EXPECT_EQ(fnt_width(""), 0);
  EXPECT_EQ(fnt_width("a"), FNT_WIDTH);
  EXPECT_EQ(fnt_width("c = 33"), 6 * FNT_ADVANCE - 1);
  // "1-" at (1, 0): the glyph of 1 from column 1, the dash one advance on.
  std::vector<std::string> want = {
      "...#.........",
      "..##.........",
      "...#.........",
      "...#...#####.",
      "...#.........",
      "...#.........",
      "..###........",
      ".............",
      ".............",
  };
  EXPECT_EQ(drawn("1-", 13, 9, 1, 0), want);
  // Clipped on every side without harm, and the rest still in place.
  auto part = drawn("1-", 13, 9, -3, -2);
  EXPECT_EQ(part[0], ".............");
  EXPECT_EQ(part[1], "...#####.....");
  EXPECT_EQ(part[4], "#............");  // the foot of the 1
  EXPECT_EQ(drawn("\xe9\t", 11, 9, 0, 0), drawn("??", 11, 9, 0, 0));
  EXPECT_NE(drawn("?", 5, 9, 0, 0), drawn(" ", 5, 9, 0, 0));
}

}  // namespace
