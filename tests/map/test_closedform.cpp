// The closed form against the literal path.  End to end: every pixel's
// winner and shade of the engine (closed form on, no degrees asked for)
// against rnd_area over a table of models that reach the hard cases, on both
// instruction sets and with 1 and 3 threads.  Then its parts: the cost
// intervals must hold the literal sums (and stay narrow), and the interval
// steps must decide only what every cost within the intervals agrees on.
// Last, MEMSHADE_ENGINE=literal against the default on the bundled examples.
//
// The whole RNDPIX is compared everywhere, so the winner counts also where
// the viewer's grey mode would not show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "map/cfcost.h"
#include "map/cfdecide.h"
#include "map/cfsums.h"
#include "map/cftail.h"
#include "map/engine.h"
#include "map/view.h"
#include "map/model.h"
#include "synthetic.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Engines made with the environment set as given, kept for the run (so each
// case also meets what the previous one left in them).
ENGINE *engine_with(const char *simd, const char *mode) {
  auto make = [](const char *s, const char *m) {
    if (s) setenv("MEMSHADE_SIMD", s, 1);
    if (m) setenv("MEMSHADE_ENGINE", m, 1);
    ENGINE *e = eng_create();
    unsetenv("MEMSHADE_SIMD");
    unsetenv("MEMSHADE_ENGINE");
    return e;
  };
  static ENGINE_OWNER native(make(nullptr, nullptr)), portable(make("portable", nullptr)),
      literal(make(nullptr, "literal"));
  if (mode) return literal.get();
  return simd ? portable.get() : native.get();
}

// What the table's models are changed by after they are drawn.
enum : unsigned {
  MIRROR = 1,  // objects and the columns of clusters 0 and 1 mirrored about the middle column
  SAME = 2,    // cluster 1's column made cluster 0's (and 3's made 2's)
  ONE_AXIS = 4,  // the vertical axis is the horizontal one
  TINY = 8,      // every degree times 3e-8: weights of 1e-15 and less
};

enum class Expect {
  ordinary,  // the closed form runs and leaves at most 1 % to the exact kernel
  hard,      // the closed form runs and must leave some pixels to it
  exact,     // the closed form does not apply
};

struct Case {
  const char *name;
  Layout lay;
  int n, c;
  double alpha, beta, gamma;
  int shdcnt;
  double hmin, hmax, vmin, vmax;  // the axes; the objects lie within
  int mw, mh;                     // the map
  int x, y, w, h;                 // the area computed
  unsigned change;
  bool norm;                      // the pixel values normalised
  Expect expect;
};

class Model {
 public:
  explicit Model(const Case &cs) : cs_(cs) {
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(cs.name)));
    vatt_ = cs.change & ONE_AXIS ? SYN_X : SYN_Y;
    RNDAXES ax = {SYN_X, vatt_, cs.hmin, cs.hmax, cs.vmin, cs.vmax};
    const double norm[4] = {0.5, 1.25, 2.0, -3.0};
    rnd_geometry(&g_, &ax, cs.mw, cs.mh, cs.norm ? norm : nullptr);
    syn_.objects(cs.lay, cs.n, rnd_colval(&g_, 0), rnd_colval(&g_, cs.mw - 1), rnd_rowval(&g_, cs.mh - 1),
                 rnd_rowval(&g_, 0), rng);
    syn_.clusters(cs.c, cs.alpha, cs.beta, cs.gamma, rng);
    if (cs.change & MIRROR) mirror(rnd_colval(&g_, cs.mw / 2));
    if (cs.change & TINY)
      for (double &u : syn_.degs) u *= 3e-8;
    if (cs.change & SAME)
      for (int j = 0; j < cs.n; j++)
        for (int q = 1; q < cs.c; q += 2) syn_.rows[j][q] = syn_.rows[j][q - 1];
    dists_.assign(static_cast<size_t>(cs.n + cs.c), 0);
    ids_.assign(static_cast<size_t>(cs.n), 0);
  }

  RNDCTX ctx(int k) {
    rnd_setmarks(syn_.set, SYN_X, vatt_);
    return {syn_.set, &syn_.ps, syn_.tab, SYN_X, vatt_, k, cs_.shdcnt, dists_, ids_};
  }
  std::vector<RNDPIX> literal(int k) {
    RNDCTX c = ctx(k);
    std::vector<RNDPIX> px(static_cast<size_t>(cs_.w) * cs_.h);
    rnd_area(&c, &g_, {cs_.x, cs_.y, cs_.w, cs_.h}, px.data());
    return px;
  }
  std::vector<RNDPIX> engine(ENGINE *e, POOL *pool, int k, double *degs = nullptr) {
    RNDCTX c = ctx(k);
    std::vector<RNDPIX> px(static_cast<size_t>(cs_.w) * cs_.h, RNDPIX{-1, -1});
    eng_area(e, &c, &g_, {cs_.x, cs_.y, cs_.w, cs_.h}, px.data(), degs, pool);
    return px;
  }

  Synth syn_;

 private:
  // Object n-1-j is object j mirrored about xc, with the degrees of
  // clusters 0 and 1 swapped; a middle object lies on the line with both
  // degrees equal.  So in exact arithmetic cluster 1's costs are cluster
  // 0's mirrored, and on the line the two are equal.
  void mirror(float xc) {
    const int n = cs_.n;
    for (int j = 0; j < n / 2; j++) {
      const CELL *a = syn_.tab->tpls[j]->cols;
      CELL *b = syn_.tab->tpls[n - 1 - j]->cols;
      b[SYN_X].f = static_cast<float>(2.0 * xc - a[SYN_X].f);
      b[SYN_Y].f = a[SYN_Y].f;
      double *ua = syn_.rows[j], *ub = syn_.rows[n - 1 - j];
      for (int q = 0; q < cs_.c; q++) ub[q] = ua[q];
      ub[0] = ua[1];
      ub[1] = ua[0];
    }
    if (n % 2) {
      syn_.tab->tpls[n / 2]->cols[SYN_X].f = xc;
      syn_.rows[n / 2][1] = syn_.rows[n / 2][0];
    }
  }

  const Case &cs_;
  int vatt_;
  RNDGEOM g_{};
  std::vector<double> dists_;
  std::vector<int> ids_;
};

// Where the first difference lies, or empty.
std::string difference(const std::vector<RNDPIX> &want, const std::vector<RNDPIX> &got, int w) {
  for (size_t i = 0; i < want.size(); i++)
    if (want[i].cluster != got[i].cluster || want[i].shade != got[i].shade)
      return "column " + std::to_string(i % w) + " row " + std::to_string(i / w) + ": literal " +
             std::to_string(want[i].cluster) + "/" + std::to_string(want[i].shade) + ", engine " +
             std::to_string(got[i].cluster) + "/" + std::to_string(got[i].shade);
  return "";
}

TEST(ClosedForm, GivesTheLiteralPixels) {
  const Layout S = Layout::scatter, L = Layout::lattice, D = Layout::dupes, C = Layout::clumps,
               N = Layout::nulls;
  const Expect O = Expect::ordinary, H = Expect::hard, X = Expect::exact;
  const double E5 = 1e5;
  // Boxes: B an arbitrary one; lattice maps have unit steps from 0, so their
  // pixel values are the integers the objects sit on (and mirror exactly).
  const Case cases[] = {
      {"scatter", S, 500, 3, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 41, 31, 0, 0, 41, 31, 0, false, O},
      {"clumps, partial odd area, 256 shades", C, 1500, 3, 2, 0, 1, 256, -1.5, 10.25, -2, 7.5, 61, 45, 7, 5,
       33, 27, 0, false, O},
      {"mirrored columns, pixels on the mirror line", L, 301, 2, 2, 0, 1, 32, 0, 30, 0, 20, 31, 21, 0, 0,
       31, 21, MIRROR, false, H},
      {"mirrored, three clusters, crisp", L, 200, 3, 2, 0, 0, 32, 0, 20, 0, 16, 21, 17, 0, 0, 21, 17,
       MIRROR, false, H},
      {"mirrored, gamma 7, 256 shades", L, 120, 2, 1, 0.1, 7, 256, 0, 24, 0, 14, 25, 15, 0, 0, 25, 15,
       MIRROR, false, H},
      {"identical columns", S, 400, 4, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 37, 23, 0, 0, 37, 23, SAME, false,
       O},
      {"identical columns, crisp", S, 400, 4, 2, 0, 0, 32, -1.5, 10.25, -2, 7.5, 37, 23, 0, 0, 37, 23, SAME,
       false, O},
      {"near 1e5 with a spread of 1", S, 1500, 3, 2, 0, 1, 256, E5, E5 + 1, E5, E5 + 1, 41, 29, 0, 0, 41, 29,
       0, false, O},
      {"near 1e5, seven clusters, crisp", C, 700, 7, 2, 0, 0, 32, E5, E5 + 1, -E5 - 1, -E5, 33, 25, 0, 0, 33,
       25, 0, false, O},
      {"costs around 1e-12: objects close together", S, 60, 3, 2, 0, 1, 32, 0, 6e-7, 0, 4e-7, 31, 21, 0, 0,
       31, 21, 0, false, O},
      {"costs around 1e-12: tiny weights", S, 300, 3, 2, 0, 2, 32, -1.5, 10.25, -2, 7.5, 31, 21, 0, 0, 31,
       21, TINY, false, O},
      {"alpha and gamma 0.3, duplicates", D, 300, 3, 0.3, 0, 0.3, 256, -1.5, 10.25, -2, 7.5, 29, 23, 0, 0,
       29, 23, 0, false, O},
      {"alpha 7, duplicates, one shade", D, 200, 2, 7, 0.1, 2, 1, -1.5, 10.25, -2, 7.5, 29, 23, 0, 0, 29, 23,
       0, false, O},
      {"33 clusters", C, 300, 33, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 23, 17, 0, 0, 23, 17, 0, false, O},
      {"one cluster", S, 100, 1, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 21, 13, 0, 0, 21, 13, 0, false, O},
      {"seven clusters, normalised", S, 300, 7, 1, 0.1, 2, 32, -1.5, 10.25, -2, 7.5, 27, 19, 2, 1, 23, 17, 0,
       true, O},
      {"integer lattice, identical columns", L, 200, 3, 2, 0, 1, 32, 0, 20, 0, 14, 21, 15, 0, 0, 21, 15,
       SAME, false, O},
      {"one object", S, 1, 2, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 11, 7, 0, 0, 11, 7, 0, false, O},
      {"negative beta", S, 100, 2, 2, -0.05, 1, 32, -1.5, 10.25, -2, 7.5, 17, 11, 0, 0, 17, 11, 0, false, X},
      {"a null value", N, 100, 3, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 17, 11, 0, 0, 17, 11, 0, false, X},
      {"infinite weights", S, 50, 2, 1, INF, 1, 32, -1.5, 10.25, -2, 7.5, 17, 11, 0, 0, 17, 11, 0, false, X},
      {"one attribute on both axes", S, 50, 2, 2, 0, 1, 32, -1.5, 10.25, -1.5, 10.25, 17, 11, 0, 0, 17, 11,
       ONE_AXIS, false, X},
  };
  for (const Case &cs : cases) {
    Model m(cs);
    const long area = static_cast<long>(cs.w) * cs.h;
    // All objects, and neighbour lists that leave out the farthest few (a
    // tail of one, two, and of half the objects).
    for (int k : {0, cs.n, cs.n + 3, cs.n - 1, cs.n - 2, cs.n - cs.n / 2}) {
      if (k < 1 && k != 0) continue;
      const bool tail = k > 0 && k < cs.n;
      const std::vector<RNDPIX> want = m.literal(k);
      long first = -1;
      for (ENGINE *e : {engine_with(nullptr, nullptr), engine_with("portable", nullptr)})
        for (int threads : {1, 3}) {
          const std::string where =
              std::string(cs.name) + ", k " + std::to_string(k) + ", " + eng_simd(e) + ", " + std::to_string(threads);
          EXPECT_EQ(difference(want, m.engine(e, pool_of(threads), k), cs.w), "") << where;
          EXPECT_EQ(eng_closed(e), cs.expect != Expect::exact) << where;
          const long fb = eng_fallback(e);
          if (first < 0) first = fb;
          EXPECT_EQ(fb, first) << where << ": the fallback must not depend on the path";
          // A list that leaves out one of two mirror images is not
          // symmetric: only the sums over all objects tie on the line.
          if (cs.expect == Expect::ordinary) {
            EXPECT_LE(fb * 100, area) << where;
          } else if (cs.expect == Expect::hard && !tail) {
            EXPECT_GT(fb, 0) << where;
          }
        }
    }
  }
}

// Degrees asked for, or the nearest objects only: the exact path.
TEST(ClosedForm, DegreesAndNearestObjectsKeepTheExactPath) {
  const Case cs = {"exact", Layout::clumps, 300, 3, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 21, 15, 0, 0, 21, 15,
                   0, false, Expect::exact};
  Model m(cs);
  ENGINE *e = engine_with(nullptr, nullptr);
  std::vector<double> degs(static_cast<size_t>(cs.w) * cs.h * cs.c);
  EXPECT_EQ(difference(m.literal(0), m.engine(e, pool_of(3), 0, degs.data()), cs.w), "");
  EXPECT_FALSE(eng_closed(e));
  EXPECT_EQ(difference(m.literal(5), m.engine(e, pool_of(3), 5), cs.w), "");
  EXPECT_FALSE(eng_closed(e));
  m.engine(e, pool_of(3), 0);
  EXPECT_TRUE(eng_closed(e));
}

// The sums are kept, but a model changed in place is seen on the next call.
TEST(ClosedForm, ModelsChangedInPlaceAreSeen) {
  const Case cs = {"changed", Layout::scatter, 200, 3, 2, 0, 1, 32, -1.5, 10.25, -2, 7.5, 25, 17, 0, 0, 25,
                   17, 0, false, Expect::ordinary};
  Model m(cs);
  ENGINE_OWNER e(eng_create());
  m.engine(e.get(), pool_of(3), 0);
  // Most objects moved, then most degrees changed, at the same addresses.
  for (int j = 0; j < cs.n; j += 2) m.syn_.tab->tpls[j]->cols[SYN_X].f += 4.5f;
  EXPECT_EQ(difference(m.literal(0), m.engine(e.get(), pool_of(3), 0), cs.w), "");
  EXPECT_TRUE(eng_closed(e.get()));
  for (int j = 0; j < cs.n; j += 2) std::swap(m.syn_.rows[j][0], m.syn_.rows[j][2]);
  EXPECT_EQ(difference(m.literal(0), m.engine(e.get(), pool_of(3), 0), cs.w), "");
  m.syn_.ps.msoff = 0.5;
  EXPECT_EQ(difference(m.literal(0), m.engine(e.get(), pool_of(3), 0), cs.w), "");
  m.syn_.ps.trexp = 2;  // read on every call, not derived
  EXPECT_EQ(difference(m.literal(0), m.engine(e.get(), pool_of(3), 0), cs.w), "");
}

// --- The cost intervals ---

// Objects (floats widened), weights and pixels to look at.
struct Cloud {
  Cloud(const char *what, int clusters) : name(what), c(clusters) {}
  const char *name;
  int n = 0, c = 0;
  std::vector<double> ox, oy, w;  // w: n * c, object after object
  std::vector<std::pair<double, double>> pixels;
  void add(float x, float y, std::initializer_list<double> ws) {
    ox.push_back(x), oy.push_back(y), w.insert(w.end(), ws);
    n++;
  }
};

// The literal cost: each term as the distance and the membership
// computation form it, added in object order from 0.
double literal_cost(const Cloud &k, int q, double x, double y) {
  double sum = 0;
  for (int j = 0; j < k.n; j++) {
    const double dx = k.ox[j] - x, dy = k.oy[j] - y, d = dx * dx + dy * dy;
    if (d > 0) sum += k.w[static_cast<size_t>(j) * k.c + q] * d;
  }
  return sum;
}

std::vector<Cloud> clouds() {
  std::mt19937 rng(2026);
  std::normal_distribution<double> nd(0, 1);
  std::uniform_real_distribution<double> uu(0, 1);
  std::vector<Cloud> all;
  Cloud k("near 1e5 with a spread of 1", 3);
  for (int j = 0; j < 3000; j++) {
    const double u0 = uu(rng), u1 = uu(rng);
    k.add(static_cast<float>(1e5 + 0.3 * nd(rng)), static_cast<float>(1e5 + 0.3 * nd(rng)),
          {u0 * u0, u1 * u1, (1 - u0) * (1 - u1)});
  }
  for (int i = 0; i < 60; i++)
    k.pixels.push_back({static_cast<float>(1e5 - 0.5 + 0.05 * i), static_cast<float>(1e5 + 1.5 - 0.04 * i)});
  for (int j = 0; j < 40; j++) k.pixels.push_back({k.ox[j], k.oy[j]});
  all.push_back(k);
  // The first term is so large that every later one is lost in the literal
  // sum: its error comes near n u, the bound's worst case.
  k = Cloud("a far object first, then many the literal sum loses", 1);
  k.add(1000, 0, {1});
  for (int j = 1; j < 5000; j++) k.add(j % 2 ? 5e-6f : -5e-6f, j % 3 ? 5e-6f : -5e-6f, {1});
  k.pixels = {{0, 0}, {1e-6f, 0}, {0, -3e-6f}, {0.5, 0.25}};
  all.push_back(k);
  k = Cloud("costs around 1e-12: tiny weights, objects close together", 2);
  for (int j = 0; j < 200; j++)
    k.add(static_cast<float>(1e-6 * uu(rng)), static_cast<float>(1e-6 * uu(rng)), {1e-15 * uu(rng), 0.1 * uu(rng)});
  for (int i = 0; i < 30; i++) k.pixels.push_back({static_cast<float>(4e-8 * i), static_cast<float>(3e-8 * i)});
  all.push_back(k);
  k = Cloud("integer lattice, duplicates, a column of zeros", 3);
  for (int j = 0; j < 400; j++) {
    const double u = uu(rng);
    k.add(static_cast<float>(j % 7 * 3), static_cast<float>(j % 5), {u, 1 - u, 0});
  }
  for (int i = 0; i < 21; i++) k.pixels.push_back({i, i % 6});
  all.push_back(k);
  k = Cloud("three objects close together", 2);
  k.add(1, 1, {0.5, 0.25});
  k.add(1.5f, 1, {0.125, 1});
  k.add(1, 1.25f, {1, 0.0625});
  for (int i = 0; i < 20; i++) k.pixels.push_back({static_cast<float>(0.9 + 0.04 * i), static_cast<float>(1.2 - 0.02 * i)});
  all.push_back(k);
  k = Cloud("one object", 2);
  k.add(3.5f, -2.25f, {0.25, 0.5625});
  k.pixels = {{3.5f, -2.25f}, {3.5f, 0}, {-1e30f, 1e30f}};
  all.push_back(k);
  return all;
}

TEST(ClosedFormCosts, IntervalsHoldTheLiteralSumAndStayNarrow) {
  for (const Cloud &k : clouds()) {
    CFSUMS s;
    ASSERT_EQ(cfs_build(&s, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, pool_of(3)), CFS_OK) << k.name;
    const int np = static_cast<int>(k.pixels.size());
    std::vector<double> lo(static_cast<size_t>(k.c) * np), hi(lo.size()), hx(static_cast<size_t>(np));
    for (int p = 0; p < np; p++) {
      hx[p] = k.pixels[p].first;
      // One pixel at a time, each with its own vertical value.
      cfc_row(&s, &hx[p], 1, k.pixels[p].second, &lo[0], &hi[0]);
      for (int q = 0; q < k.c; q++) {
        double l, h;
        cfc_row(&s, &hx[p], 1, k.pixels[p].second, lo.data(), hi.data());
        l = lo[q], h = hi[q];
        const double lit = literal_cost(k, q, hx[p], k.pixels[p].second);
        EXPECT_LE(l, lit) << k.name << ", pixel " << p << ", cluster " << q;
        EXPECT_GE(h, lit) << k.name << ", pixel " << p << ", cluster " << q;
        // About (n + 30) u relative: a bound much looser would send many
        // more pixels to the exact kernel.
        // (Plus an absolute 1e-300, which no comparison with 1e-12 can feel.)
        EXPECT_LE(h - l, 2 * (k.n + 128) * CF_U * lit + 1e-300) << k.name << ", pixel " << p << ", cluster " << q;
      }
    }
  }
}

// A neighbour list's cost: the full intervals less the left-out objects'
// terms (cftail.h) must hold the literal sum over the list, added in the
// list's order, and stay narrow.
TEST(ClosedFormCosts, ListIntervalsHoldTheListsLiteralSum) {
  for (const Cloud &k : clouds()) {
    CFSUMS s;
    ASSERT_EQ(cfs_build(&s, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, nullptr), CFS_OK) << k.name;
    for (auto [x, y] : k.pixels) {
      // Every object by ascending distance, equal ones by descending index.
      std::vector<std::pair<double, int>> all;
      for (int j = 0; j < k.n; j++) {
        const double dx = k.ox[j] - x, dy = k.oy[j] - y;
        all.push_back({dx * dx + dy * dy, -j});
      }
      std::sort(all.begin(), all.end());
      for (int e : {1, 2, k.n / 2}) {
        if (e < 1 || e >= k.n) continue;
        const int m = k.n - e;
        std::vector<double> lo(static_cast<size_t>(k.c)), hi(lo.size()), d;
        std::vector<int> ids;
        for (int i = m; i < k.n; i++) d.push_back(all[i].first), ids.push_back(-all[i].second);
        cfc_row(&s, &x, 1, y, lo.data(), hi.data());
        std::vector<double> sums(static_cast<size_t>(k.c));
        cft_pixel(&s, k.w.data(), d.data(), ids.data(), e, lo.data(), hi.data(), 1, sums.data());
        for (int q = 0; q < k.c; q++) {
          double lit = 0;
          for (int i = 0; i < m; i++)
            if (all[i].first > 0) lit += k.w[static_cast<size_t>(-all[i].second) * k.c + q] * all[i].first;
          const std::string where = std::string(k.name) + ", tail " + std::to_string(e) + ", cluster " +
                                    std::to_string(q) + ", pixel " + std::to_string(x) + ", " + std::to_string(y);
          EXPECT_TRUE(lo[q] <= lit && lit <= hi[q]) << where << ": " << lo[q] << " " << lit << " " << hi[q];
          // The full cost's width and some 5 e u of the left-out terms.
          double left = 0;
          for (int i = 0; i < e; i++) left += k.w[static_cast<size_t>(ids[i]) * k.c + q] * d[i];
          EXPECT_LE(hi[q] - lo[q], 2 * (k.n + 128) * CF_U * literal_cost(k, q, x, y) + 6 * (e + 4) * CF_U * left + 1e-300)
              << where;
        }
      }
    }
  }
}

// The proof takes W, A and B anywhere within their bounds, however wide:
// so must the code.  The sums are moved by 8 times their bound, and the
// bound made 9 times as wide (so it still bounds their distance from the
// exact sums); the intervals must still hold the literal sum.  No slack
// elsewhere hides a bound left out.
TEST(ClosedFormCosts, IntervalsHoldForSumsAnywhereWithinTheirBounds) {
  for (const Cloud &k : clouds()) {
    CFSUMS s;
    ASSERT_EQ(cfs_build(&s, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, nullptr), CFS_OK) << k.name;
    for (int signs = 0; signs < 16; signs++) {
      CFSUMS t = s;
      auto edge = [signs](double *v, double *e, int bit) {
        *v += signs >> bit & 1 ? 8 * *e : -8 * *e;
        *e *= 9;
      };
      for (CFCLUSTER &cl : t.cl) {
        edge(&cl.w, &cl.ew, 0);
        edge(&cl.ax, &cl.eax, 1);
        edge(&cl.ay, &cl.eay, 2);
        edge(&cl.b, &cl.eb, 3);
      }
      for (auto [x, y] : k.pixels) {
        std::vector<double> lo(static_cast<size_t>(k.c)), hi(lo.size());
        cfc_row(&t, &x, 1, y, lo.data(), hi.data());
        for (int q = 0; q < k.c; q++) {
          const double lit = literal_cost(k, q, x, y);
          EXPECT_TRUE(lo[q] <= lit && lit <= hi[q])
              << k.name << ", signs " << signs << ", cluster " << q << ", pixel " << x << ", " << y;
        }
      }
    }
  }
}

// The sums' bounds against the exact sums, on two points each taken many
// times: the rounding errors of equal terms all go the same way, so a bound
// too small shows.  And none is needlessly wide.
TEST(ClosedFormCosts, SumsStayWithinTheirBounds) {
  using Q = __float128;  // products of doubles exact, sums of them nearly
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uu(0, 1);
  for (int trial = 0; trial < 40; trial++) {
    Cloud k("two points", 1);
    const float x0 = static_cast<float>(1e3 * uu(rng)), y0 = static_cast<float>(1e3 * uu(rng));
    const float x1 = static_cast<float>(x0 + uu(rng)), y1 = static_cast<float>(y0 + uu(rng));
    const double w0 = uu(rng), w1 = uu(rng);
    for (int j = 0; j < 3000; j++) k.add(j % 2 ? x1 : x0, j % 2 ? y1 : y0, {j % 2 ? w1 : w0});
    CFSUMS s;
    ASSERT_EQ(cfs_build(&s, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, pool_of(3)), CFS_OK);
    const CFCLUSTER &cl = s.cl[0];
    Q w = 0, ax = 0, ay = 0, b = 0, abs = 0;
    for (int j = 0; j < k.n; j++) {
      const Q dx = Q(k.ox[j]) - Q(cl.mx), dy = Q(k.oy[j]) - Q(cl.my);
      w += k.w[j];
      ax += k.w[j] * dx;
      ay += k.w[j] * dy;
      b += k.w[j] * (dx * dx + dy * dy);
      abs += k.w[j] * (dx < 0 ? -dx : dx);
    }
    auto off = [](double got, Q want) { return static_cast<double>(got > want ? Q(got) - want : want - Q(got)); };
    EXPECT_LE(off(cl.w, w), cl.ew) << trial;
    EXPECT_LE(off(cl.ax, ax), cl.eax) << trial;
    EXPECT_LE(off(cl.ay, ay), cl.eay) << trial;
    EXPECT_LE(off(cl.b, b), cl.eb) << trial;
    EXPECT_LE(cl.ew, 4 * CF_U * static_cast<double>(w));
    EXPECT_LE(cl.eax, 16 * CF_U * static_cast<double>(abs + (ax < 0 ? -ax : ax)) + 2 * s.tiny);
    EXPECT_LE(cl.eb, 16 * CF_U * static_cast<double>(b) + 2 * s.tiny);
  }
}

// The sums are the same bits whatever the pool.
TEST(ClosedFormCosts, SumsDoNotDependOnTheThreads) {
  Cloud k = clouds()[0];
  for (int j = 0; j < 4; j++) k.ox.insert(k.ox.end(), k.ox.begin(), k.ox.end()), k.oy.insert(k.oy.end(), k.oy.begin(), k.oy.end()),
                                 k.w.insert(k.w.end(), k.w.begin(), k.w.end()), k.n *= 2;
  CFSUMS one, many;
  ASSERT_EQ(cfs_build(&one, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, nullptr), CFS_OK);
  for (int threads : {2, 3, 16}) {
    ASSERT_EQ(cfs_build(&many, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, pool_of(threads)), CFS_OK);
    EXPECT_EQ(std::memcmp(one.cl.data(), many.cl.data(), sizeof(CFCLUSTER) * k.c), 0) << threads;
  }
}

TEST(ClosedFormCosts, WhatTheSumsDoNotTake) {
  struct Bad {
    const char *what;
    float x;
    double w;
  } bad[] = {{"a null value", std::nanf(""), 0.5},
             {"an infinite coordinate", INFINITY, 0.5},
             {"a negative weight", 1, -0.25},
             {"a weight not a number", 1, std::nan("")},
             {"an infinite weight", 1, INF},
             {"a weight above 2^600", 1, 0x1p601}};
  for (const Bad &b : bad) {
    Cloud k("bad", 1);
    k.add(0, 0, {1});
    k.add(b.x, 2, {b.w});
    CFSUMS s;
    EXPECT_EQ(cfs_build(&s, k.ox.data(), k.oy.data(), k.w.data(), k.n, k.c, nullptr), CFS_NOTAPPLICABLE) << b.what;
  }
}

// --- The steps after the costs ---

struct Step {
  const char *name;
  double gamma;
  int shdcnt;
  std::vector<int> group;
  std::vector<std::pair<double, double>> cost;  // the intervals
  bool certain;
};

// Costs within the intervals: their ends, the doubles next to the ends,
// and points between.
double pick(std::pair<double, double> iv, std::mt19937 &rng) {
  auto [lo, hi] = iv;
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0: return lo;
    case 1: return hi;
    case 2: return lo < hi ? std::nextafter(lo, INF) : lo;
    case 3: return lo < hi ? std::nextafter(hi, 0.0) : hi;
    default: return std::isinf(hi) ? lo * 1e10 : lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  }
}

TEST(ClosedFormSteps, DecideOnlyWhatEveryCostWithinAgreesOn) {
  const double E = 1e-15;  // a relative half width
  auto around = [](double v, double r) { return std::pair<double, double>{v * (1 - r), v * (1 + r)}; };
  const Step steps[] = {
      // Inverting: 1e12 below 1e-12, 1/L from there on.
      {"a cost across 1e-12, far ahead", 1, 1, {0, 1}, {{5e-13, 2e-12}, {1, 1}}, true},
      {"a cost across 1e-12, far ahead, crisp", 0, 32, {0, 1}, {{5e-13, 2e-12}, {1, 1}}, true},
      {"a cost across 1e-12, far ahead, its shade", 1, 32, {0, 1}, {{5e-13, 2e-12}, {1, 1}}, false},
      {"a cost across 1e-12 against a close rival", 1, 32, {0, 1}, {{5e-13, 2e-12}, {1.5e-12, 1.5e-12}}, false},
      {"two costs below 1e-12: an exact tie, the higher wins", 1, 32, {0, 1, 2}, {{1e-13, 5e-13}, {0, 9e-13}, {1, 1}},
       true},
      {"two costs below 1e-12, crisp: the lower wins", 0, 32, {0, 1, 2}, {{1e-13, 5e-13}, {0, 9e-13}, {1, 1}}, true},
      {"a cost across 1e-12 beside one below", 1, 32, {0, 1}, {{1e-13, 5e-13}, {9e-13, 1.1e-12}}, false},
      // The sum of the inverted costs: exactly 1 at the points, not 1 beside.
      {"a sum that may be 1", 1, 32, {0, 1}, {around(1.5, E), around(3, E)}, true},
      {"a sum that may be 1, squared", 2, 256, {0, 1, 2}, {around(1, E), around(2, E), around(2, E)}, false},
      // Tie groups: bit-identical columns tie exactly, others do not.
      {"identical columns in front", 2, 32, {0, 0, 2}, {around(1, 1e-12), around(1, 1e-12), {5, 5}}, true},
      {"identical columns in front, crisp", 0, 32, {0, 0, 2}, {around(1, 1e-12), around(1, 1e-12), {5, 5}}, true},
      {"overlapping rivals", 2, 32, {0, 1, 2}, {around(1, 1e-12), around(1, 1e-12), {5, 5}}, false},
      {"overlapping rivals, crisp", 0, 32, {0, 1, 2}, {around(1, 1e-12), around(1, 1e-12), {5, 5}}, false},
      // Shades: a boundary inside the interval leaves it open.
      {"a shade boundary inside", 1, 4, {0, 1}, {around(0.6, 1e-12), {1, 1}}, false},
      {"a shade boundary beside", 1, 4, {0, 1}, {around(0.61, 1e-12), {1, 1}}, true},
      {"one cluster", 1, 256, {0}, {{2, 3}}, true},
      {"one shade", 7, 1, {0, 1}, {around(1, 1e-9), around(1, 1e-9)}, false},
      // Powers through std::pow, widened.
      {"gamma 7", 7, 256, {0, 1, 2}, {around(0.7, E), around(1.3, E), around(2, E)}, true},
      {"gamma 0.3", 0.3, 256, {0, 1, 2}, {around(0.7, E), around(1.3, E), around(2, E)}, true},
      {"gamma 7, degrees below the floor", 7, 32, {0, 1}, {around(1e-3, E), around(10, E)}, true},
      {"a cost beyond the bounded range", 1, 32, {0, 1}, {{1e299, INF}, {1, 1}}, true},
  };
  std::mt19937 rng(7);
  for (const Step &st : steps) {
    const int c = static_cast<int>(st.cost.size());
    PTLSET ps{};
    ps.clusters = c;
    ps.trexp = st.gamma;
    CFDECIDE d;
    cfd_init(&d, &ps, st.group.data(), st.shdcnt);
    std::vector<double> lo, hi, scratch(3 * static_cast<size_t>(c)), costs(static_cast<size_t>(c));
    for (auto [l, h] : st.cost) lo.push_back(l), hi.push_back(h);
    RNDPIX got{-1, -1};
    const bool certain = cfd_pixel(&d, lo.data(), hi.data(), 1, scratch.data(), &got);
    EXPECT_EQ(certain, st.certain) << st.name;
    if (!certain) continue;
    for (int i = 0; i < 400; i++) {
      for (int q = 0; q < c; q++) {
        // Tie groups get the same cost, as they do on every path.
        costs[q] = st.group[q] == q ? pick(st.cost[q], rng) : costs[st.group[q]];
      }
      std::vector<double> keep = costs;
      const RNDPIX want = eng_fromcosts(&ps, costs.data(), st.shdcnt);
      EXPECT_TRUE(want.cluster == got.cluster && want.shade == got.shade)
          << st.name << ": costs " << keep[0] << (c > 1 ? ", " + std::to_string(keep[1]) : "") << " give "
          << want.cluster << "/" << want.shade << ", decided " << got.cluster << "/" << got.shade;
    }
  }
}

// --- MEMSHADE_ENGINE=literal ---

TEST(ClosedForm, TheLiteralEngineGivesTheSamePixelsOnTheExamples) {
  for (const char *name : {"blobs", "mixed", "line"}) {
    const std::string base = std::string(MS_SOURCE_DIR) + "/examples/" + name;
    MODEL m;
    MODEL_GUARD guard{&m};
    int nbcnt = 0;
    ASSERT_EQ(mdl_ptlset(&m, nullptr, (base + ".cls").c_str(), &nbcnt, nullptr), MDL_OK) << name;
    const DATAFMT fmt;
    ASSERT_EQ(mdl_data(&m, nullptr, (base + ".tab").c_str(), &fmt, nbcnt, 0, nullptr), MDL_OK) << name;
    constexpr int W = 97, H = 61;
    MAPVIEW v;
    v.width = W, v.height = H;
    view_initial(&v, &m);
    view_setmarks(&v, &m);
    const RNDGEOM g = view_geometry(&v, &m);
    for (int k : {nbcnt, 0}) {
      v.nbcnt = k, v.shdcnt = 64;
      RNDCTX ctx = view_context(&v, &m);
      std::vector<RNDPIX> closed(W * H), literal(W * H);
      ENGINE *e = engine_with(nullptr, nullptr), *lit = engine_with(nullptr, "literal");
      eng_area(e, &ctx, &g, {0, 0, W, H}, closed.data(), nullptr, pool_of(3));
      const bool took = eng_closed(e);
      eng_area(lit, &ctx, &g, {0, 0, W, H}, literal.data(), nullptr, pool_of(3));
      EXPECT_FALSE(eng_closed(lit)) << name;
      EXPECT_EQ(difference(literal, closed, W), "") << name << ", k " << k;
      // The one-dimensional example has both axes on one attribute.
      if (k == 0) {
        EXPECT_EQ(took, std::string(name) != "line") << name;
      }
    }
  }
}

}  // namespace
