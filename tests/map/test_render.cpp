// The pixel functions of the membership map: axis intervals, winner and
// shade of a pixel, pixels of tiny cluster sets worked out by hand, marker
// positions and the graph's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "map/render.h"

namespace {

constexpr float FMAX = std::numeric_limits<float>::max();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(RenderInterval, WidensTheRangeOrFallsBack) {
  struct Case {
    float min, max;
    double lo, hi;
  } cases[] = {
      {2, 12, 1.5, 12.5},       // 5 % of the width on each side
      {3, 3, 2, 4},             // one value
      {FMAX, -FMAX, 0, 1},      // no value at all
      {0, 1, -0.05, 1.05},
      {-FMAX, 5, -INF, INF},    // one end at the float limit
      {5, FMAX, -INF, INF},
      {-FMAX, FMAX, -INF, INF},
  };
  for (const Case &c : cases) {
    double lo = 7, hi = 7;
    rnd_interval(c.min, c.max, &lo, &hi);
    EXPECT_DOUBLE_EQ(lo, c.lo) << c.min << " .. " << c.max;
    EXPECT_DOUBLE_EQ(hi, c.hi) << c.min << " .. " << c.max;
  }
}

TEST(RenderDominance, WinnerAndShade) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> degs;
    int shdcnt;
    int cluster, shade;
  } cases[] = {
      {{0.5, 0.5}, 32, 1, 0},        // a tie goes to the higher cluster, no dominance
      {{0.7}, 32, 0, 0},             // one cluster: never any dominance
      {{0, 0, 0}, 32, 0, 0},         // nothing above 0: cluster 0
      {{1, 0}, 32, 0, 31},           // full dominance is the last shade, never S
      {{0, 0, 1}, 1, 2, 0},          // a single shade
      {{0.8, 0.2}, 32, 0, 19},       // m = 0.6, 19.2 truncated
      {{0.2, 0.3, 0.5}, 10, 2, 2},   // m = (0.5 - 1/3) * 1.5 = 0.25
      {{nan, nan}, 32, 0, 0},        // not a number: no conversion of it
  };
  for (const Case &c : cases) {
    RNDPIX p = rnd_dominance(c.degs.data(), static_cast<int>(c.degs.size()), c.shdcnt);
    EXPECT_EQ(p.cluster, c.cluster) << c.degs[0] << ", ...";
    EXPECT_EQ(p.shade, c.shade) << c.degs[0] << ", ...";
  }
}

TEST(RenderGeometry, PixelValuesWithAndWithoutNormalisation) {
  RNDAXES ax = {0, 1, 10, 20, -1, 1};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 11, 5, nullptr);
  EXPECT_DOUBLE_EQ(g.sx, 1.0);
  EXPECT_DOUBLE_EQ(g.sy, 0.5);
  EXPECT_EQ(rnd_colval(&g, 0), 10.0f);
  EXPECT_EQ(rnd_colval(&g, 10), 20.0f);
  EXPECT_EQ(rnd_rowval(&g, 0), 1.0f);   // row 0 is the top
  EXPECT_EQ(rnd_rowval(&g, 4), -1.0f);

  const double norm[4] = {2, -20, 4, 1};  // normalised = factor * raw + term
  rnd_geometry(&g, &ax, 11, 5, norm);
  EXPECT_EQ(rnd_colval(&g, 0), 0.0f);
  EXPECT_EQ(rnd_colval(&g, 10), 20.0f);
  EXPECT_EQ(rnd_rowval(&g, 0), 5.0f);
  EXPECT_EQ(rnd_rowval(&g, 4), -3.0f);
  EXPECT_DOUBLE_EQ(g.sx, 1.0);  // markers stay in raw values

  // Typed intervals beyond the float range, reversed or of zero width.
  RNDAXES wild = {0, 1, -1e300, 1e39, 5, 5};
  rnd_geometry(&g, &wild, 11, 5, nullptr);
  EXPECT_EQ(rnd_colval(&g, 0), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(rnd_rowval(&g, 3), 5.0f);
  RNDAXES edge = {0, 1, 3.4028235e38, 3.4028235e38, 1, -1};
  rnd_geometry(&g, &edge, 11, 5, nullptr);
  EXPECT_EQ(rnd_colval(&g, 0), FMAX);  // just above the largest float rounds down to it
  EXPECT_EQ(rnd_rowval(&g, 4), 1.0f);  // min > max turns the axis round
}

// A cluster set over objects on the x axis with real attributes "x" and
// "y" (and a nominal "tag" in front, which must take no part).
class TinySet : public ::testing::Test {
 protected:
  void build(std::vector<std::pair<float, float>> objs, std::vector<double> degs, int c,
             double msexp = 2, double trexp = 1) {
    set_ = as_create("domains", att_delete);
    ASSERT_NE(set_, nullptr);
    ASSERT_EQ(as_attadd(set_, att_create("tag", ATT_NOMINAL)), 0);
    ASSERT_EQ(as_attadd(set_, att_create("x", ATT_REAL)), 0);
    ASSERT_EQ(as_attadd(set_, att_create("y", ATT_REAL)), 0);
    tab_ = tab_create("table", set_, tpl_delete);
    ASSERT_NE(tab_, nullptr);
    for (auto [x, y] : objs) {
      set_->atts[0]->inst.n = 0;
      set_->atts[1]->inst.f = x;
      set_->atts[2]->inst.f = y;
      ASSERT_EQ(tab_tpladd(tab_, nullptr), 0);
    }
    degs_ = std::move(degs);
    int n = static_cast<int>(objs.size());
    rows_.resize(n);
    for (int i = 0; i < n; i++) rows_[i] = degs_.data() + i * c;
    ps_ = {c, n, 0, 0, msexp, 0.0, trexp, rows_.data(), degs_.data()};
    dists_.assign(n + c, -1);
    ids_.assign(n, -1);
  }
  void TearDown() override {
    if (tab_) tab_delete(tab_, 0);
    if (set_) as_delete(set_);
  }
  RNDCTX ctx(int shdcnt, int nbcnt = 0) {
    rnd_setmarks(set_, 1, 2);
    return {set_, &ps_, tab_, 1, 2, nbcnt, shdcnt, dists_, ids_};
  }

  ATTSET *set_ = nullptr;
  TABLE *tab_ = nullptr;
  PTLSET ps_{};
  std::vector<double> degs_, dists_;
  std::vector<double *> rows_;
  std::vector<int> ids_;
};

// What RNDCTX asks of its caller, checked where assert is on (the
// sanitizer build): buffers for the objects, the shade count, the axes and
// their marks.  A context that meets it is also rnd_ctxvalid's.
TEST_F(TinySet, PixelChecksItsContext) {
  build({{0, 0}, {3, 0}}, {1, 0, 0, 1}, 2);
  RNDCTX good = ctx(10);
  EXPECT_TRUE(rnd_ctxvalid(&good));
  struct Case {
    const char *what;
    void (*spoil)(RNDCTX *c);
  };
  const Case cases[] = {
      {"distances for n + c - 1", [](RNDCTX *c) { c->dists = c->dists.first(c->dists.size() - 1); }},
      {"neighbour ids for n - 1", [](RNDCTX *c) { c->nbids = c->nbids.first(c->nbids.size() - 1); }},
      {"no shades", [](RNDCTX *c) { c->shdcnt = 0; }},
      {"257 shades", [](RNDCTX *c) { c->shdcnt = 257; }},
      {"an axis beyond the attributes", [](RNDCTX *c) { c->vatt = c->attset->cnt; }},
      {"an axis not marked", [](RNDCTX *c) { c->attset->atts[c->hatt]->mark = -1; }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    RNDCTX c = ctx(10);
    k.spoil(&c);
    EXPECT_FALSE(rnd_ctxvalid(&c));
#ifndef NDEBUG
    EXPECT_DEATH(rnd_pixel(&c, 1, 0), "rnd_ctxvalid");
#endif
  }
}

TEST_F(TinySet, PixelsWorkedOutByHand) {
  // Objects at x = 0 (all in cluster 0) and x = 3 (all in cluster 1).
  build({{0, 0}, {3, 0}}, {1, 0, 0, 1}, 2);
  RNDCTX c = ctx(10);
  // At x = 1: squared distances 1 and 4, costs 1 and 4, degrees 0.8 and
  // 0.2, dominance (0.8 - 0.5) * 2 = 0.6: shade 6 of 10.
  RNDPIX p = rnd_pixel(&c, 1, 0);
  EXPECT_EQ(p.cluster, 0);
  EXPECT_EQ(p.shade, 6);
  EXPECT_DOUBLE_EQ(dists_[2], 0.8);
  EXPECT_EQ(set_->atts[1]->inst.f, 1.0f);  // the axis values are the pixel's
  // Half-way (and off the axis, where y adds equally to both): a tie, which
  // the higher cluster wins without any dominance.
  p = rnd_pixel(&c, 1.5f, 2);
  EXPECT_EQ(p.cluster, 1);
  EXPECT_EQ(p.shade, 0);
  // Right on an object: its distance is skipped, so the other cluster's
  // cost alone counts and cluster 0's inverted cost (1e12) dominates fully.
  p = rnd_pixel(&c, 0, 0);
  EXPECT_EQ(p.cluster, 0);
  EXPECT_EQ(p.shade, 9);
}

TEST_F(TinySet, OneClusterHasTheFirstShadeEverywhere) {
  build({{0, 0}, {3, 1}, {1, 5}}, {1, 0.4, 0.9}, 1);
  RNDCTX c = ctx(32);
  RNDAXES ax = {1, 2, -2, 6, -1, 7};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 9, 7, nullptr);
  std::vector<RNDPIX> px(9 * 7, RNDPIX{-1, -1});
  rnd_area(&c, &g, {0, 0, 9, 7}, px.data());
  for (RNDPIX p : px) {
    EXPECT_EQ(p.cluster, 0);
    EXPECT_EQ(p.shade, 0);
  }
}

TEST_F(TinySet, AreaMatchesSinglePixelsAndSameAxisVariesByRowOnly) {
  build({{0, 0}, {4, 2}, {1, 3}, {3, 3}}, {1, 0, 0, 1, 0.3, 0.7, 0.6, 0.4}, 2);
  RNDCTX c = ctx(16, 2);  // the two nearest objects only
  RNDAXES ax = {1, 2, -1, 5, -1, 4};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 12, 10, nullptr);
  std::vector<RNDPIX> area(5 * 4);
  rnd_area(&c, &g, {3, 2, 5, 4}, area.data());
  for (int py = 2; py < 6; py++)
    for (int px = 3; px < 8; px++) {
      RNDPIX one = rnd_pixel(&c, rnd_colval(&g, px), rnd_rowval(&g, py));
      RNDPIX a = area[(py - 2) * 5 + (px - 3)];
      EXPECT_EQ(a.cluster, one.cluster) << px << "," << py;
      EXPECT_EQ(a.shade, one.shade) << px << "," << py;
    }

  // Both axes on x: only the vertical value counts, so every row is uniform.
  rnd_setmarks(set_, 1, 1);
  EXPECT_EQ(set_->atts[1]->mark, 0);
  EXPECT_EQ(set_->atts[2]->mark, -1);
  EXPECT_EQ(set_->atts[0]->mark, -1);
  c.vatt = 1;
  std::vector<RNDPIX> same(12 * 10);
  rnd_area(&c, &g, {0, 0, 12, 10}, same.data());
  bool rows_differ = false;
  for (int py = 0; py < 10; py++) {
    for (int px = 1; px < 12; px++) {
      EXPECT_EQ(same[py * 12 + px].cluster, same[py * 12].cluster);
      EXPECT_EQ(same[py * 12 + px].shade, same[py * 12].shade);
    }
    if (py && (same[py * 12].cluster != same[0].cluster || same[py * 12].shade != same[0].shade))
      rows_differ = true;
  }
  EXPECT_TRUE(rows_differ);
}

TEST_F(TinySet, MarkerPositions) {
  const float nan = std::nanf("");
  build({{10, 20}, {nan, 5}, {5, nan}, {1e10f, 5}, {-1e10f, 5}, {5, 1e10f}, {0, 100}, {100, 0}},
        std::vector<double>(8, 1.0), 1);
  RNDAXES ax = {1, 2, 0, 100, 0, 100};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 101, 101, nullptr);
  std::vector<int> xs(8), ys(8);
  rnd_markers(tab_, &ax, &g, xs.data(), ys.data());
  const int H = RND_HIDDEN;
  std::vector<int> want_x = {10, H, H, H, H, H, 0, 100};
  EXPECT_EQ(xs, want_x);
  EXPECT_EQ(ys[0], 80);
  EXPECT_EQ(ys[6], 0);
  EXPECT_EQ(ys[7], 100);

  // A zero-width interval gives no finite position at all.
  RNDAXES flat = {1, 2, 10, 10, 0, 100};
  rnd_geometry(&g, &flat, 101, 101, nullptr);
  rnd_markers(tab_, &flat, &g, xs.data(), ys.data());
  for (int x : xs) EXPECT_EQ(x, H);
}

struct Edges {
  std::vector<std::pair<int, int>> got;
  static void add(int j, int t, void *d) { static_cast<Edges *>(d)->got.push_back({j, t}); }
};

TEST(RenderEdges, PairsNeighboursAndHiddenRecords) {
  const int H = RND_HIDDEN;
  std::vector<int> xs = {0, 5, H, 7};
  using V = std::vector<std::pair<int, int>>;

  Edges all;  // no matrix: every pair of drawn records once
  rnd_edges(nullptr, 4, xs.data(), Edges::add, &all);
  EXPECT_EQ(all.got, (V{{3, 1}, {3, 0}, {1, 0}}));

  DISTMAT *full = dm_create(4, 4);  // a count not below the records: no lists
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(full->neighbours, 0);
  Edges f;
  rnd_edges(full, 4, xs.data(), Edges::add, &f);
  EXPECT_EQ(f.got, all.got);
  dm_delete(full);

  DISTMAT *nb = dm_create(4, 2);
  ASSERT_NE(nb, nullptr);
  int lists[4][2] = {{1, 2}, {0, 3}, {3, 0}, {2, 1}};
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 2; k++) nb->ids[i][k] = lists[i][k];
  Edges e;
  rnd_edges(nb, 4, xs.data(), Edges::add, &e);
  // From the last record down, each one's partners from the farthest down;
  // record 2 and partners that are record 2 are skipped.
  EXPECT_EQ(e.got, (V{{3, 1}, {1, 3}, {1, 0}, {0, 1}}));
  // In pieces of records, the pieces from the last down give the sequence.
  for (const DISTMAT *dm : {static_cast<const DISTMAT *>(nullptr), static_cast<const DISTMAT *>(nb)}) {
    Edges whole, parts;
    rnd_edges(dm, 4, xs.data(), Edges::add, &whole);
    for (int hi = 4; hi > 0; hi -= 2) rnd_edges_of(dm, 4, xs.data(), hi - 2, hi, Edges::add, &parts);
    rnd_edges_of(dm, 4, xs.data(), 2, 2, Edges::add, &parts);  // an empty piece
    EXPECT_EQ(parts.got, whole.got);
  }
  dm_delete(nb);
}

TEST(RenderEdges, TheBudgetCountsTheLinesOfTheDrawnRecords) {
  const int H = RND_HIDDEN;
  struct Case {
    int drawn, hidden, nbcnt;
    double lines, most;
    bool fits;
  };
  // 6325 records make 19 999 650 pairs, 6326 make 20 005 975; every
  // case's records are the drawn ones followed by the hidden ones.
  const Case cases[] = {
      {6325, 0, 0, 19999650, 3162, true},
      {6326, 0, 0, 20005975, 3161, false},
      {6326, 50, 0, 20005975, 3161, false},  // hidden records take no part
      {6326, 0, 7000, 20005975, 3161, false},  // a count not below the records: every pair
      {6326, 0, 3161, 6326.0 * 3161, 3161, true},
      {6326, 0, 3162, 6326.0 * 3162, 3161, false},
      {6326, 1000, 3500, 6326.0 * 3500, 3161, false},  // a list per record, partners hidden or not
      {5000, 0, 4000, 2e7, 4000, true},                 // the budget itself is drawn
      {1, 0, 0, 0, 2e7, true},
      {0, 3, 2, 0, 2e7, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.drawn << " drawn, " << c.hidden << " hidden, count " << c.nbcnt);
    std::vector<int> xs(static_cast<size_t>(c.drawn), 5);
    xs.insert(xs.end(), static_cast<size_t>(c.hidden), H);
    double lines = -1, most = -1;
    EXPECT_EQ(rnd_graph_fits(static_cast<int>(xs.size()), xs.data(), c.nbcnt, &lines, &most), c.fits);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(most, c.most);
  }
  // More drawn records than the budget: one line each is still drawn.
  std::vector<int> many(20000001, 0);
  double most = 0;
  EXPECT_TRUE(rnd_graph_fits(static_cast<int>(many.size()), many.data(), 1, nullptr, &most));
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(rnd_graph_fits(static_cast<int>(many.size()), many.data(), 2, nullptr, nullptr));
}

}  // namespace
