// Drawing into images: the map from its pixels, circles and lines with the
// X server's pixel rules (checked against a server by xtest_draw), markers
// in the viewer's order, and clipping at any distance.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/image.h"
#include "widgets/shades.h"

namespace {

const IMGRGB kInk{1, 2, 3};

// The image as rows of '#' (kInk) and '.' (anything else).
std::vector<std::string> art(const IMAGE &img) {
  std::vector<std::string> out(img.height, std::string(img.width, '.'));
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++)
      if (img_get(&img, x, y) == kInk) out[y][x] = '#';
  return out;
}

int count(const IMAGE &img, IMGRGB c) {
  int n = 0;
  for (IMGRGB p : img.pix) n += p == c;
  return n;
}

TEST(Image, InitAndRectangles) {
  IMAGE img;
  ASSERT_EQ(img_init(&img, 4, 3, IMG_WHITE), 0);
  EXPECT_EQ(img.pix.size(), 12u);
  img_rect(&img, {-2, 1, 4, 5}, kInk);  // hangs over the left and the bottom
  EXPECT_EQ(art(img), (std::vector<std::string>{"....", "##..", "##.."}));
  img_rect(&img, {2, 0, 0, 3}, IMG_BLACK);  // empty
  img_rect(&img, {2, 0, 2, -1}, IMG_BLACK);
  EXPECT_EQ(count(img, IMG_BLACK), 0);
  EXPECT_EQ(img_init(&img, -1, 5, IMG_WHITE), -1);
  EXPECT_EQ(img.width, 0);
  EXPECT_TRUE(img.pix.empty());
  ASSERT_EQ(img_init(&img, 0, 7, IMG_WHITE), 0);
  EXPECT_TRUE(img.pix.empty());
}

TEST(Image, MapPixelsTakeTheirRowAndShade) {
  IMGSHADES t;
  ASSERT_EQ(img_shades(&t, SHD_CIRCLE, 2, 1, 3, 0), 0);
  const RNDPIX map[6] = {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {0, 1}, {1, 0}};
  IMAGE img;
  ASSERT_EQ(img_init(&img, 4, 3, kInk), 0);
  img_map(&img, {1, 1, 3, 2}, map, &t);  // its last row hangs over the bottom
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) {
      IMGRGB want = (x >= 1 && y >= 1) ? img_shade(&t, map[(y - 1) * 3 + (x - 1)]) : kInk;
      EXPECT_EQ(img_get(&img, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(img_get(&img, 2, 1), (IMGRGB{255, 0, 0}));       // cluster 0, full shade from white
  EXPECT_EQ(img_get(&img, 3, 1), (IMGRGB{0, 255, 255}));     // cluster 1, full shade
  EXPECT_EQ(img_get(&img, 1, 1), (IMGRGB{255, 255, 255}));   // the base
}

struct CircleCase {
  int d;
  std::vector<std::string> fill, outline;  // in a (d + 3) square, box corner at (1, 1)
};

TEST(Image, SmallCirclesAsTheServerDrawsThem) {
  const std::vector<CircleCase> cases = {
      {0, {"...", "...", "..."}, {"...", "...", "..."}},
      {1, {"....", "....", "....", "...."}, {"....", ".##.", ".##.", "...."}},
      {2, {".....", "..#..", ".##..", ".....", "....."}, {".....", ".###.", ".#.#.", ".###.", "....."}},
      {3,
       {"......", "......", "..##..", "..##..", "......", "......"},
       {"......", "..##..", ".#..#.", ".#..#.", "..##..", "......"}},
      {6,
       {".........", "....#....", "..#####..", "..#####..", ".######..", "..#####..", "..#####..", ".........",
        "........."},
       {".........", "...###...", "..#...#..", ".#.....#.", ".#.....#.", ".#.....#.", "..#...#..", "...###...",
        "........."}},
  };
  for (const CircleCase &c : cases) {
    SCOPED_TRACE(c.d);
    IMAGE img;
    img_init(&img, c.d + 3, c.d + 3, IMG_WHITE);
    img_fillcircle(&img, 1, 1, c.d, kInk);
    EXPECT_EQ(art(img), c.fill);
    img_init(&img, c.d + 3, c.d + 3, IMG_WHITE);
    img_drawcircle(&img, 1, 1, c.d, kInk);
    EXPECT_EQ(art(img), c.outline);
  }
}

TEST(Image, CirclesFarLargerThanTheImage) {
  // A circle of the largest marker size around a small image: filled, the
  // image lies wholly inside; outlined, the curve misses it.
  IMAGE img;
  img_init(&img, 30, 20, IMG_WHITE);
  img_fillcircle(&img, -16000, -16000, 32767, kInk);
  EXPECT_EQ(count(img, kInk), 600);
  img_init(&img, 30, 20, IMG_WHITE);
  img_drawcircle(&img, -16000, -16000, 32767, kInk);
  EXPECT_EQ(count(img, kInk), 0);
  // Its left edge crosses the image as a nearly vertical outline.
  img_drawcircle(&img, 10, -16373, 32767, kInk);
  for (int y = 0; y < 20; y++) EXPECT_EQ(art(img)[y], "..........#..................." ) << y;
}

TEST(Image, LinesStepAlongTheLongerAxisRoundingHalvesAwayFromTheStart) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {0, 0, 4, 1, {"##...", "..###", "....."}},   // the middle step is a half: it goes down
      {4, 1, 0, 0, {"###..", "...##", "....."}},   // reversed, the half goes the other way
      {1, 2, 1, 0, {".#...", ".#...", ".#..."}},
      {3, 1, 3, 1, {".....", "...#.", "....."}},    // a point
      {0, 2, 4, 0, {"...##", ".##..", "#...."}},
      {-100000, 1, 100000, 1, {".....", "#####", "....."}},  // far ends are moved into 16 bits first
      {-40000, -40000, -39000, -40000, {".....", ".....", "....."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    IMAGE img;
    img_init(&img, 5, 3, IMG_WHITE);
    img_line(&img, c.x0, c.y0, c.x1, c.y1, kInk);
    EXPECT_EQ(art(img), c.want);
  }
}

TEST(Image, MarkersLikeTheViewers) {
  IMAGE img;
  img_init(&img, 12, 8, IMG_WHITE);
  const IMGRGB fill{9, 9, 9};
  // Record 0 is drawn last, on top of record 1; record 2 is hidden;
  // record 3's box corner is beyond 16 bits.
  const int xs[] = {4, 6, RND_HIDDEN, 40000}, ys[] = {3, 3, 3, 3};
  img_markers(&img, xs, ys, 4, 4, fill, kInk);
  IMAGE two;
  img_init(&two, 12, 8, IMG_WHITE);
  img_markers(&two, xs, ys, 2, 4, fill, kInk);
  EXPECT_EQ(img.pix, two.pix);
  std::vector<std::string> want = {
      "............",
      "...#####....",
      "..#...#.#...",  // record 0's fill covers record 1's left edge
      "..#...#.#...",
      "..#...#.#...",
      "...#####....",
      "............",
      "............",
  };
  EXPECT_EQ(art(img), want);
  EXPECT_EQ(img_get(&img, 4, 3), fill);  // the centre of record 0 is filled
  // A fill per record: each its own, the same shapes, record 0 on top.
  const IMGRGB fills[] = {{20, 2, 3}, {4, 50, 6}, {7, 8, 90}, {10, 11, 12}};
  IMAGE each;
  img_init(&each, 12, 8, IMG_WHITE);
  img_markers(&each, xs, ys, 4, 4, fills, kInk);
  EXPECT_EQ(art(each), want);
  EXPECT_EQ(img_get(&each, 4, 3), fills[0]);
  EXPECT_EQ(img_get(&each, 7, 3), fills[1]);
  EXPECT_EQ(count(each, fills[1]), 3);  // what record 0 leaves of record 1's inside
  // Sizes beyond the protocol's are drawn at 32767; one pixel is a 1 x 1
  // box, which the server leaves empty when filled and outlines as 2 x 2.
  IMAGE big, capped;
  img_init(&big, 6, 6, IMG_WHITE);
  img_init(&capped, 6, 6, IMG_WHITE);
  const int cx[] = {3}, cy[] = {16386};
  img_markers(&big, cx, cy, 1, 1 << 20, fill, kInk);
  img_markers(&capped, cx, cy, 1, 32767, fill, kInk);
  EXPECT_EQ(big.pix, capped.pix);
  EXPECT_GT(count(big, fill), 0);
  img_init(&img, 4, 4, IMG_WHITE);
  const int px[] = {1}, py[] = {1};
  img_markers(&img, px, py, 1, 1, fill, kInk);
  EXPECT_EQ(art(img), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
}

// A repaint of part of the window leaves out the markers and lines that
// rnd_marker_touches and rnd_line_touches rule out: none of them may set a
// pixel of that part.  Drawn here with the server's pixel rules, over
// markers and lines placed at random around and across a small area.
TEST(Image, WhatARepaintLeavesOutCannotReachItsArea) {
  uint32_t r = 12345u;
  auto next = [&r](int lo, int hi) {  // lo .. hi, xorshift
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    return lo + static_cast<int>(r % static_cast<uint32_t>(hi - lo + 1));
  };
  const RNDRECT area = {20, 24, 9, 5};
  int skipped = 0;
  for (int i = 0; i < 20000; i++) {
    IMAGE img;
    img_init(&img, 64, 64, IMG_WHITE);
    bool touches;
    if (i % 2) {
      int x = next(0, 63), y = next(0, 63), size = next(1, 12);
      int bx, by, d;
      ASSERT_TRUE(rnd_markerbox(x, y, size, &bx, &by, &d));
      touches = rnd_marker_touches(&area, x, y, d);
      img_markers(&img, &x, &y, 1, size, kInk, kInk);
    } else {
      int x0 = next(0, 63), y0 = next(0, 63), x1 = next(0, 63), y1 = next(0, 63);
      touches = rnd_line_touches(&area, x0, y0, x1, y1);
      img_line(&img, x0, y0, x1, y1, kInk);
    }
    if (touches) continue;
    skipped++;
    for (int y = area.y; y < area.y + area.h; y++)
      for (int x = area.x; x < area.x + area.w; x++)
        ASSERT_NE(img_get(&img, x, y), kInk) << "case " << i << " reaches (" << x << ", " << y << ")";
  }
  EXPECT_GT(skipped, 10000);  // most of them lie away from the area
  // Far outside in 32 bits: no end overflows.
  const RNDRECT whole = {0, 0, 400, 400};
  EXPECT_FALSE(rnd_marker_touches(&whole, INT32_MAX, INT32_MAX, 32767));
  EXPECT_FALSE(rnd_line_touches(&whole, INT32_MIN + 1, -5, INT32_MIN + 1, 500));
  EXPECT_TRUE(rnd_line_touches(&whole, INT32_MIN + 1, -5, INT32_MAX, 500));
}

}  // namespace
