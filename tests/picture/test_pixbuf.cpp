// The viewer's picture in pixel values: the graph and the markers drawn on
// several workers, into any part of the drawing area, give the pixels of
// drawing them one after the other into the whole area (the image's
// drawing, which xtest_draw holds against the server): lines first, then
// the markers from the last record to the first, each filled, then
// outlined, with a fill of its own per record when one is given.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picture/pixbuf.h"
#include "picture/image.h"

namespace {

constexpr int W = 150, H = 110;  // the drawing area

// Distinct colours for the values the canvas is given.
IMGRGB rgb(uint32_t v) { return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

struct PoolDelete {
  void operator()(POOL *p) const { pool_delete(p); }
};

struct Scene {
  std::vector<int> xs, ys;
  std::vector<uint32_t> fills;
  DISTMAT *dm = nullptr;
  ~Scene() { dm_delete(dm); }
};

// n records around and across the area: most inside, some just outside its
// edges, some hidden, some far beyond the 16-bit range; with k > 0 a
// neighbour matrix of k random partners per record.
void make_scene(Scene *s, int n, int k, uint32_t seed) {
  std::mt19937 rng(seed);
  auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int j = 0; j < n; j++) {
    int x = in(-20, W + 20), y = in(-20, H + 20);
    switch (j % 17) {
      case 3: x = RND_HIDDEN; break;
      case 5: x = in(-3000000, 3000000); break;
      case 9: y = in(-50000, 50000); break;
      default: break;
    }
    s->xs.push_back(x);
    s->ys.push_back(y);
    s->fills.push_back(0x100000u + static_cast<uint32_t>(j % 5));
  }
  if (k > 0) {
    s->dm = dm_create(n, k);
    ASSERT_NE(s->dm, nullptr);
    for (int j = 0; j < n; j++)
      for (int i = 0; i < k; i++) s->dm->ids[j][i] = in(0, n - 1);
  }
}

struct Edges {
  IMAGE *img;
  const Scene *s;
  IMGRGB c;
  static void draw(int j, int t, void *d) {
    auto *e = static_cast<Edges *>(d);
    img_line(e->img, e->s->xs[j], e->s->ys[j], e->s->xs[t], e->s->ys[t], e->c);
  }
};

constexpr uint32_t kBase = 0x123456, kLine = 0x000001, kFill = 0x0000aa, kBorder = 0x00bb00;

// The whole area drawn one request after the other.
IMAGE reference(const Scene &s, int size, bool graph, bool own_fills) {
  IMAGE img;
  img_init(&img, W, H, rgb(kBase));
  const int n = static_cast<int>(s.xs.size());
  if (graph) {
    Edges e{&img, &s, rgb(kLine)};
    rnd_edges(s.dm, n, s.xs.data(), Edges::draw, &e);
  }
  for (int j = n - 1; j >= 0; j--) {
    int bx, by, d;
    if (s.xs[j] == RND_HIDDEN || !rnd_markerbox(s.xs[j], s.ys[j], size, &bx, &by, &d)) continue;
    img_fillcircle(&img, bx, by, d, rgb(own_fills ? s.fills[j] : kFill));
    img_drawcircle(&img, bx, by, d, rgb(kBorder));
  }
  return img;
}

struct Case {
  const char *label;
  int n, k, size;
  bool graph, own_fills;
};

TEST(Canvas, GraphAndMarkersOnWorkersAsDrawnInOrder) {
  std::unique_ptr<POOL, PoolDelete> four(pool_create(4));
  ASSERT_NE(four, nullptr);
  const Case cases[] = {
      {"markers of 6", 400, 0, 6, false, false},
      {"every pair, markers of 1", 120, 0, 1, true, false},
      {"neighbour lists, markers of 2", 300, 3, 2, true, false},
      {"a fill per record, markers of 13", 200, 2, 13, true, true},
      {"odd large markers", 60, 0, 41, false, true},
      {"markers past the protocol's size", 5, 0, 1 << 20, true, false},
      {"one record", 1, 0, 7, true, false},
      // So many that most lie under later ones and whole blocks of pixels
      // are covered long before the last records are reached.
      {"dense, a fill per record", 20000, 0, 6, false, true},
      {"dense, small, neighbour lists", 30000, 1, 3, true, false},
  };
  // The whole area, an exposed rectangle inside it, one row, one column,
  // a corner.
  const RNDRECT areas[] = {{0, 0, W, H}, {37, 21, 53, 40}, {0, 57, W, 1}, {88, 0, 1, H}, {W - 9, H - 7, 9, 7}};
  for (const Case &c : cases) {
    Scene s;
    ASSERT_NO_FATAL_FAILURE(make_scene(&s, c.n, c.k, 77u + static_cast<uint32_t>(c.n)));
    const IMAGE want = reference(s, c.size, c.graph, c.own_fills);
    for (const RNDRECT &a : areas)
      for (POOL *pool : {static_cast<POOL *>(nullptr), four.get()}) {
        SCOPED_TRACE(testing::Message() << c.label << ", area " << a.x << "," << a.y << " " << a.w << "x" << a.h
                                        << (pool ? ", four workers" : ", one"));
        PIXBUF cv;
        ASSERT_EQ(pxb_init(&cv, a), 0);
        pxb_fill(&cv, a, kBase);
        const int n = static_cast<int>(s.xs.size());
        if (c.graph) {
          ASSERT_EQ(pxb_graph(&cv, s.dm, n, s.xs.data(), s.ys.data(), kLine, pool, nullptr), PXB_DONE);
        }
        PXBMARKS m;
        m.size = c.size;
        m.fill = kFill;
        m.border = kBorder;
        m.fills = c.own_fills ? s.fills.data() : nullptr;
        ASSERT_EQ(pxb_markers(&cv, s.xs.data(), s.ys.data(), n, &m, pool, nullptr), PXB_DONE);
        long diff = 0;
        std::string where;
        for (int y = a.y; y < a.y + a.h; y++)
          for (int x = a.x; x < a.x + a.w; x++)
            if (!(rgb(pxb_get(&cv, x, y)) == img_get(&want, x, y)) && diff++ < 4)
              where += " " + std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(diff, 0) << "first at" << where;
      }
  }
}

TEST(Canvas, MapPixelsTakeTheirRowAndShade) {
  const uint32_t table[] = {10, 11, 12, 20, 21, 22};  // two hues of three shades
  PXBSHADES colour{2, 3, table}, grey{0, 3, table};
  const RNDPIX px[4] = {{0, 2}, {1, 0}, {1, 2}, {5, 1}};  // cluster 5 is beyond the table
  PIXBUF cv;
  ASSERT_EQ(pxb_init(&cv, {10, 20, 4, 3}), 0);
  pxb_fill(&cv, cv.area, 99);
  pxb_map(&cv, {11, 21, 2, 2}, px, &colour);
  EXPECT_EQ(pxb_get(&cv, 10, 20), 99u);
  EXPECT_EQ(pxb_get(&cv, 11, 21), 12u);
  EXPECT_EQ(pxb_get(&cv, 12, 21), 20u);
  EXPECT_EQ(pxb_get(&cv, 11, 22), 22u);
  EXPECT_EQ(pxb_get(&cv, 12, 22), 11u);
  EXPECT_EQ(pxb_get(&cv, 13, 22), 99u);
  pxb_map(&cv, {11, 21, 2, 2}, px, &grey);  // one ramp for every cluster
  EXPECT_EQ(pxb_get(&cv, 12, 21), 10u);
  EXPECT_EQ(pxb_get(&cv, 11, 22), 12u);
  EXPECT_EQ(pxb_init(&cv, {0, 0, -1, 4}), -1);
  EXPECT_EQ(cv.area.w * cv.area.h, 0);
}

TEST(Canvas, AStopBeforeTheWorkLeavesTheCanvasAsItIs) {
  Scene s;
  ASSERT_NO_FATAL_FAILURE(make_scene(&s, 500, 0, 5));
  PIXBUF cv;
  ASSERT_EQ(pxb_init(&cv, {0, 0, W, H}), 0);
  pxb_fill(&cv, cv.area, kBase);
  std::atomic<bool> stop{true};
  PXBMARKS m;
  EXPECT_EQ(pxb_graph(&cv, nullptr, 500, s.xs.data(), s.ys.data(), kLine, nullptr, &stop), PXB_STOPPED);
  EXPECT_EQ(pxb_markers(&cv, s.xs.data(), s.ys.data(), 500, &m, nullptr, &stop), PXB_STOPPED);
  for (uint32_t v : cv.pix) ASSERT_EQ(v, kBase);
}

}  // namespace
