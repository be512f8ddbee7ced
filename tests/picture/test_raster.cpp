// The pixel rules over a clip box: a line, a filled circle or an outline
// drawn into a box sets exactly the pixels of the whole drawing that lie in
// the box, wherever the box cuts it (the rules skip what lies outside
// instead of clipping each pixel, so every edge of that skipping counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "picture/raster.h"

namespace {

// Pixels of a W x H grid with its top left corner at (ox, oy); the clip
// box is given apart.  Counts every pixel set, so that a pixel outside the
// box (or set by a span that runs backwards) shows.
struct Grid {
  long long x0, y0, x1, y1;
  long long ox, oy, w, h;
  std::vector<uint8_t> set;
  long long outside = 0;
  Grid(long long gx, long long gy, long long gw, long long gh)
      : x0(gx), y0(gy), x1(gx + gw - 1), y1(gy + gh - 1), ox(gx), oy(gy), w(gw), h(gh),
        set(static_cast<size_t>(gw * gh)) {}
  void clip(long long bx0, long long by0, long long bx1, long long by1) { x0 = bx0, y0 = by0, x1 = bx1, y1 = by1; }
  void point(long long x, long long y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) {
      outside++;
      return;
    }
    set[static_cast<size_t>((y - oy) * w + (x - ox))] = 1;
  }
  void span(long long xa, long long xb, long long y) {
    if (xa > xb) outside++;
    for (long long x = xa; x <= xb; x++) point(x, y);
  }
  bool at(long long x, long long y) const { return set[static_cast<size_t>((y - oy) * w + (x - ox))] != 0; }
};

enum Shape { LINE, FILL, OUTLINE };

void draw(Grid &g, Shape s, const int (&a)[4]) {
  switch (s) {
    case LINE: ras_line(g, a[0], a[1], a[2], a[3]); break;
    case FILL: ras_fillcircle(g, a[0], a[1], a[2]); break;
    case OUTLINE: ras_drawcircle(g, a[0], a[1], a[2]); break;
  }
}

TEST(Raster, ABoxGetsExactlyItsPartOfTheWholeDrawing) {
  std::mt19937 rng(2024);
  auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  constexpr long long G = 200;  // the whole grid: -100 .. 99 on both axes, holding every drawing
  for (int n = 0; n < 30000; n++) {
    const Shape s = static_cast<Shape>(n % 3);
    int a[4];
    if (s == LINE) {
      for (int &v : a) v = in(-90, 89);
      if (n % 7 == 0) a[2] = a[0] + in(-3, 3), a[3] = a[1] + in(-3, 3);  // short ones: every octant
    } else {
      a[2] = in(0, 60);
      a[0] = in(-90, 89 - a[2]), a[1] = in(-90, 89 - a[2]);
    }
    Grid whole(-100, -100, G, G);
    draw(whole, s, a);
    ASSERT_EQ(whole.outside, 0);
    // A box anywhere, from one pixel or one row to most of the grid, also
    // empty or off the drawing.
    long long bx0 = in(-100, 99), by0 = in(-100, 99);
    long long bx1 = bx0 + in(-1, n % 5 == 0 ? 0 : 120), by1 = by0 + in(-1, n % 5 == 1 ? 0 : 120);
    bx1 = std::min(bx1, 99LL), by1 = std::min(by1, 99LL);
    Grid part(-100, -100, G, G);
    part.clip(bx0, by0, bx1, by1);
    draw(part, s, a);
    ASSERT_EQ(part.outside, 0) << "shape " << s << " " << a[0] << "," << a[1] << "," << a[2] << "," << a[3]
                               << " box " << bx0 << "," << by0 << " .. " << bx1 << "," << by1;
    std::vector<uint8_t> want = whole.set;
    for (long long y = -100; y < 100; y++)
      for (long long x = -100; x < 100; x++)
        if (x < bx0 || x > bx1 || y < by0 || y > by1) want[static_cast<size_t>((y + 100) * G + (x + 100))] = 0;
    if (part.set == want) continue;
    size_t at = 0;
    while (part.set[at] == want[at]) at++;
    FAIL() << "shape " << s << " " << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << " box " << bx0 << ","
           << by0 << " .. " << bx1 << "," << by1 << ": pixel " << static_cast<long long>(at % G) - 100 << ","
           << static_cast<long long>(at / G) - 100 << (want[at] ? " missing" : " extra");
  }
}

}  // namespace
