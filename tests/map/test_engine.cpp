// The map engine against the literal per-pixel path: every pixel's winner,
// shade and membership degrees to the bit, and the axis values left
// behind, over a table of models and neighbour counts, on both instruction
// sets and with 1, 2, 3 and 16 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "map/engine.h"
#include "synthetic.h"

namespace {

// One engine on the processor's best instruction set and one told to use
// the portable path; both live through all tests, so every case also
// meets what the previous model left in them.
struct Engines {
  ENGINE_OWNER native, portable;
  Engines() {
    setenv("MEMSHADE_SIMD", "portable", 1);
    portable.reset(eng_create());
    unsetenv("MEMSHADE_SIMD");
    native.reset(eng_create());
  }
};
Engines &engines() {
  static Engines e;
  return e;
}

enum class Axes { xy, yx, same };  // x across and y up, y across and x up, z on both

struct Case {
  const char *name;
  Layout lay;
  int n, c;
  double alpha, beta, gamma;
  Axes axes;
  bool norm;         // the pixel values normalised
  bool poison;       // a degree that is not a number (weights not all finite)
  int mw, mh;        // the map
  int x, y, w, h;    // the area computed
};

// The literal result of an area: rnd_area's pixels, rnd_pixel's degrees,
// and the axis values rnd_area leaves.
struct Result {
  std::vector<RNDPIX> px;
  std::vector<double> degs;
  float hval = 0, vval = 0;
};

class EngineModel {
 public:
  explicit EngineModel(const Case &cs) : cs_(cs) {
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(cs.name)));
    hatt_ = cs.axes == Axes::yx ? SYN_Y : cs.axes == Axes::same ? SYN_Z : SYN_X;
    vatt_ = cs.axes == Axes::yx ? SYN_X : cs.axes == Axes::same ? SYN_Z : SYN_Y;
    // Lattice maps have unit steps, so pixel values are the integers the
    // objects sit on; the others are an arbitrary box.
    const bool lattice = cs.lay == Layout::lattice || cs.lay == Layout::lattnull;
    RNDAXES ax = lattice
                     ? RNDAXES{hatt_, vatt_, 0, double(cs.mw - 1), 0, double(cs.mh - 1)}
                     : RNDAXES{hatt_, vatt_, -1.5, 10.25, -2.0, 7.5};
    const double norm[4] = {0.5, 1.25, 2.0, -3.0};
    rnd_geometry(&g_, &ax, cs.mw, cs.mh, cs.norm ? norm : nullptr);
    double x0 = rnd_colval(&g_, 0), x1 = rnd_colval(&g_, cs.mw - 1);
    double y0 = rnd_rowval(&g_, cs.mh - 1), y1 = rnd_rowval(&g_, 0);
    // Objects drawn in the plane of the axes, whichever attributes they are.
    if (cs.axes == Axes::yx) std::swap(x0, y0), std::swap(x1, y1);
    syn_.objects(cs.lay, cs.n, x0, x1, y0, y1, rng);
    syn_.clusters(cs.c, cs.alpha, cs.beta, cs.gamma, rng);
    if (cs.poison && cs.n > 3) syn_.rows[3][0] = std::nan("");
    dists_.assign(static_cast<size_t>(cs.n + cs.c), 0);
    ids_.assign(static_cast<size_t>(cs.n), 0);
  }

  RNDCTX ctx(int k) {
    rnd_setmarks(syn_.set, hatt_, vatt_);
    return {syn_.set, &syn_.ps, syn_.tab, hatt_, vatt_, k, 32, dists_, ids_};
  }

  Result literal(int k) {
    RNDCTX c = ctx(k);
    Result r;
    const size_t cnt = static_cast<size_t>(cs_.w) * cs_.h;
    r.px.resize(cnt);
    r.degs.resize(cnt * cs_.c);
    for (int py = 0; py < cs_.h; py++)
      for (int px = 0; px < cs_.w; px++) {
        rnd_pixel(&c, rnd_colval(&g_, cs_.x + px), rnd_rowval(&g_, cs_.y + py));
        std::memcpy(&r.degs[(static_cast<size_t>(py) * cs_.w + px) * cs_.c], dists_.data() + cs_.n,
                    sizeof(double) * cs_.c);
      }
    rnd_area(&c, &g_, {cs_.x, cs_.y, cs_.w, cs_.h}, r.px.data());
    r.hval = syn_.set->atts[hatt_]->inst.f;
    r.vval = syn_.set->atts[vatt_]->inst.f;
    return r;
  }

  Result engine(ENGINE *e, POOL *pool, int k, int *res) {
    RNDCTX c = ctx(k);
    Result r;
    const size_t cnt = static_cast<size_t>(cs_.w) * cs_.h;
    r.px.assign(cnt, RNDPIX{-1, -1});
    r.degs.assign(cnt * cs_.c, -7.0);
    syn_.set->atts[hatt_]->inst.f = -12345.0f;
    syn_.set->atts[vatt_]->inst.f = -12345.0f;
    *res = eng_area(e, &c, &g_, {cs_.x, cs_.y, cs_.w, cs_.h}, r.px.data(), r.degs.data(), pool);
    r.hval = syn_.set->atts[hatt_]->inst.f;
    r.vval = syn_.set->atts[vatt_]->inst.f;
    return r;
  }

  Synth syn_;
  int hatt_, vatt_;

 private:
  const Case &cs_;
  RNDGEOM g_{};
  std::vector<double> dists_;
  std::vector<int> ids_;
};

// Empty when a and b agree to the bit, else where they first differ.
std::string difference(const Result &a, const Result &b, int w, int c) {
  size_t bad = 0, first = 0;
  for (size_t i = 0; i < a.px.size(); i++) {
    bool same = a.px[i].cluster == b.px[i].cluster && a.px[i].shade == b.px[i].shade &&
                std::memcmp(&a.degs[i * c], &b.degs[i * c], sizeof(double) * c) == 0;
    if (!same && bad++ == 0) first = i;
  }
  std::string out;
  if (bad) {
    out = std::to_string(bad) + " pixels differ, first at column " + std::to_string(first % w) +
          " row " + std::to_string(first / w) + ": cluster " + std::to_string(a.px[first].cluster) +
          "/" + std::to_string(b.px[first].cluster) + " shade " + std::to_string(a.px[first].shade) +
          "/" + std::to_string(b.px[first].shade);
    char buf[80];
    std::snprintf(buf, sizeof buf, " degree 0 %a/%a", a.degs[first * c], b.degs[first * c]);
    out += buf;
  }
  if (std::memcmp(&a.hval, &b.hval, sizeof(float)) || std::memcmp(&a.vval, &b.vval, sizeof(float)))
    out += " axis values left " + std::to_string(a.hval) + "," + std::to_string(a.vval) + " / " +
           std::to_string(b.hval) + "," + std::to_string(b.vval);
  return out;
}

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(Engine, InstructionSetIsChosenAtRunTime) {
  std::string native = eng_simd(engines().native.get());
  EXPECT_EQ(native, __builtin_cpu_supports("avx2") ? "avx2" : "portable");
  EXPECT_STREQ(eng_simd(engines().portable.get()), "portable");
}

TEST(Engine, EqualsTheLiteralPathBitForBit) {
  const Layout S = Layout::scatter, L = Layout::lattice, D = Layout::dupes, N = Layout::nulls,
               C = Layout::clumps;
  const Case cases[] = {
      {"scatter", S, 40, 3, 2, 0, 1, Axes::xy, false, false, 37, 23, 0, 0, 37, 23},
      {"lattice, partial odd area", L, 60, 2, 1, 0, 2, Axes::xy, false, false, 21, 15, 3, 2, 13, 9},
      {"duplicates, swapped axes", D, 50, 7, 2.5, 0.1, 0.5, Axes::yx, false, false, 19, 17, 0, 0, 19, 17},
      {"nulls, negative beta", N, 45, 3, 2, -0.05, 1, Axes::xy, false, false, 25, 19, 5, 3, 17, 11},
      {"clumps, 33 clusters, crisp", C, 400, 33, 2, 0, 0, Axes::xy, false, false, 33, 21, 0, 0, 33, 21},
      {"one cluster, one attribute", S, 30, 1, 2, 0, 1, Axes::same, false, false, 17, 13, 0, 0, 17, 13},
      {"lattice, one attribute", L, 50, 2, 2, 0, 1, Axes::same, false, false, 15, 31, 2, 1, 11, 29},
      {"normalised", S, 70, 7, 1, 0.1, 2, Axes::yx, true, false, 23, 19, 1, 1, 21, 17},
      {"dense lattice", L, 200, 2, 2, 0, 1, Axes::xy, false, false, 15, 15, 0, 0, 15, 15},
      {"costs below zero", S, 35, 2, 2, -0.3, 1, Axes::xy, false, false, 19, 11, 0, 0, 19, 11},
      {"nulls, 7 clusters", N, 60, 7, 2.5, 0, 0.5, Axes::yx, false, false, 21, 13, 0, 0, 21, 13},
      {"weight not a number", L, 40, 3, 2, 0, 1, Axes::xy, false, true, 13, 11, 0, 0, 13, 11},
      {"a null on a pixel row", Layout::lattnull, 30, 2, 2, 0, 1, Axes::xy, false, false, 13, 11, 0, 0, 13,
       11},
      {"infinite weights", L, 40, 2, 1, INF, 1, Axes::xy, false, false, 13, 11, 0, 0, 13, 11},
      {"one pixel", S, 25, 3, 2, 0, 1, Axes::xy, false, false, 9, 9, 4, 4, 1, 1},
      {"one column", L, 25, 2, 2, 0.1, 1, Axes::xy, false, false, 9, 9, 3, 0, 1, 9},
      {"one object", S, 1, 2, 2, 0, 1, Axes::xy, false, false, 11, 7, 0, 0, 11, 7},
      {"two objects", L, 2, 3, 2, 0, 2, Axes::xy, false, false, 11, 7, 0, 0, 11, 7},
      {"clumps in a large map", C, 3000, 3, 2, 0, 1, Axes::xy, false, false, 400, 400, 190, 180, 41, 23},
      // Long neighbour lists (k near n) over ties: copies and integer positions.
      {"many duplicates", D, 300, 3, 2, 0, 1, Axes::xy, false, false, 13, 11, 0, 0, 13, 11},
      {"lattice, many objects", L, 500, 3, 2, 0.1, 1, Axes::xy, false, false, 17, 13, 0, 0, 17, 13},
      {"lattice, lists sorted by radix", L, 2600, 2, 2, 0, 1, Axes::xy, false, false, 9, 7, 0, 0, 9, 7},
  };
  for (const Case &cs : cases) {
    EngineModel m(cs);
    for (int k : {0, 1, 2, 5, cs.n / 2, cs.n - 2, cs.n - 1, cs.n, cs.n + 3}) {
      if (k < 0) continue;
      Result want = m.literal(k);
      for (ENGINE *e : {engines().native.get(), engines().portable.get()})
        for (int threads : {1, 2, 3, 16}) {
          int res = -1;
          Result got = m.engine(e, pool_of(threads), k, &res);
          EXPECT_EQ(res, ENG_FAST) << cs.name << " k " << k;
          EXPECT_EQ(difference(want, got, cs.w, cs.c), "")
              << cs.name << ", k " << k << ", " << eng_simd(e) << ", " << threads << " threads";
        }
    }
  }
}

TEST(Engine, NoPoolRunsOnTheCaller) {
  const Case cs = {"no pool", Layout::clumps, 300, 3, 2, 0, 1, Axes::xy, false, false, 31, 17, 0, 0, 31, 17};
  EngineModel m(cs);
  for (int k : {0, 5}) {
    int res = -1;
    EXPECT_EQ(difference(m.literal(k), m.engine(engines().native.get(), nullptr, k, &res), cs.w, cs.c), "");
    EXPECT_EQ(res, ENG_FAST);
  }
}

TEST(Engine, ModelsChangedInPlaceAreSeen) {
  const Case cs = {"changed", Layout::scatter, 80, 3, 2, 0, 1, Axes::xy, false, false, 21, 17, 0, 0, 21, 17};
  EngineModel m(cs);
  ENGINE_OWNER e(eng_create());
  int res;
  for (int k : {0, 4}) {
    m.engine(e.get(), nullptr, k, &res);
    // An object moved and a degree changed at the same addresses.
    m.syn_.tab->tpls[17]->cols[SYN_X].f += 1.5f;
    m.syn_.rows[40][1] = 0.75;
    EXPECT_EQ(difference(m.literal(k), m.engine(e.get(), nullptr, k, &res), cs.w, cs.c), "") << k;
    m.syn_.ps.msexp = 1;
    EXPECT_EQ(difference(m.literal(k), m.engine(e.get(), nullptr, k, &res), cs.w, cs.c), "") << k;
    eng_reset(e.get());
    EXPECT_EQ(difference(m.literal(k), m.engine(e.get(), nullptr, k, &res), cs.w, cs.c), "") << k;
    m.syn_.ps.msexp = 2;
  }
}

// Models the engine does not lay out are computed by the literal path.
TEST(Engine, OtherModelsFallBackToTheLiteralPath) {
  const Case cs = {"fallback", Layout::scatter, 30, 2, 2, 0, 1, Axes::xy, false, false, 11, 9, 0, 0, 11, 9};
  struct Variant {
    const char *what;
    int k;
    void (*change)(EngineModel &);
  } variants[] = {
      {"farthest objects", -3, [](EngineModel &) {}},
      {"an integer axis", 0, [](EngineModel &m) { m.hatt_ = SYN_N; }},
      {"a nominal axis", 2, [](EngineModel &m) { m.vatt_ = SYN_TAG; }},
      {"a third attribute selected", 0, [](EngineModel &) {}},
  };
  for (const Variant &v : variants) {
    EngineModel m(cs);
    v.change(m);
    RNDCTX c = m.ctx(v.k);
    if (std::string(v.what) == "a third attribute selected") m.syn_.set->atts[SYN_Z]->mark = 0;
    RNDGEOM g;
    RNDAXES ax = {m.hatt_, m.vatt_, -1, 10, -2, 8};
    rnd_geometry(&g, &ax, cs.mw, cs.mh, nullptr);
    std::vector<RNDPIX> want(cs.w * cs.h), got(cs.w * cs.h);
    rnd_area(&c, &g, {0, 0, cs.w, cs.h}, want.data());
    EXPECT_EQ(eng_area(engines().native.get(), &c, &g, {0, 0, cs.w, cs.h}, got.data(), nullptr, pool_of(3)),
              ENG_LITERAL)
        << v.what;
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].cluster, want[i].cluster) << v.what << " " << i;
      EXPECT_EQ(got[i].shade, want[i].shade) << v.what << " " << i;
    }
  }
}

TEST(Engine, AnObjectWithoutAnAxisValueFallsBack) {
  const Case cs = {"old tuple", Layout::scatter, 20, 2, 2, 0, 1, Axes::xy, false, false, 9, 7, 0, 0, 9, 7};
  EngineModel m(cs);
  // An attribute added after the objects were made: they hold no value for
  // it, so the literal path's generic distance has the last word.
  ASSERT_EQ(as_attadd(m.syn_.set, att_create("late", ATT_REAL)), 0);
  m.vatt_ = SYN_ATTS;
  RNDCTX c = m.ctx(0);
  RNDAXES ax = {m.hatt_, m.vatt_, -1, 10, -2, 8};
  RNDGEOM g;
  rnd_geometry(&g, &ax, cs.mw, cs.mh, nullptr);
  std::vector<RNDPIX> want(cs.w * cs.h), got(cs.w * cs.h);
  rnd_area(&c, &g, {0, 0, cs.w, cs.h}, want.data());
  EXPECT_EQ(eng_area(engines().native.get(), &c, &g, {0, 0, cs.w, cs.h}, got.data(), nullptr, nullptr),
            ENG_LITERAL);
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i].shade, want[i].shade) << i;
}

TEST(Engine, AnEmptyAreaChangesNothing) {
  const Case cs = {"empty", Layout::scatter, 10, 2, 2, 0, 1, Axes::xy, false, false, 9, 7, 0, 0, 0, 7};
  EngineModel m(cs);
  RNDCTX c = m.ctx(0);
  m.syn_.set->atts[SYN_X]->inst.f = 42;
  RNDGEOM g{};
  RNDPIX px{-1, -1};
  EXPECT_EQ(eng_area(engines().native.get(), &c, &g, {0, 0, 0, 7}, &px, nullptr, nullptr), ENG_FAST);
  EXPECT_EQ(eng_area(engines().native.get(), &c, &g, {0, 0, 5, 0}, &px, nullptr, nullptr), ENG_FAST);
  EXPECT_EQ(m.syn_.set->atts[SYN_X]->inst.f, 42.0f);
  EXPECT_EQ(px.cluster, -1);
}

}  // namespace
