// The memberships of new points over several attributes against the
// literal rule (dv_fromtab and ptl_exec, point by point), bit for bit, over
// a table of models that reach the hard cases: every kernel width of
// attributes and clusters, the nearest objects by the tree and by the scan,
// counts at and beyond the objects, ties, duplicates, null objects, points
// on objects, points that overflow once standardised, exponents with and
// without exact powers, negative and infinite offsets, crisp sets; on both
// instruction sets and with 1 and 3 threads.  Then the k-d tree alone
// against a sorted scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "map/assign.h"
#include "map/kdtree.h"
#include "map/model.h"
#include "synthetic.h"
#include "tests/map/assign_models.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"

namespace {

struct Loaded {
  MODEL m;
  MODEL_GUARD guard{&m};
};

void load(const GenModel &g, const TempDir &dir, Loaded *l) {
  const std::string cls = dir.write("m.cls", gen_description(g)), tab = dir.write("m.tab", gen_objects(g));
  const char *arg = nullptr;
  ASSERT_EQ(mdl_ptlset(&l->m, nullptr, cls.c_str(), nullptr, &arg), MDL_OK);
  DATAFMT fmt;
  ASSERT_EQ(mdl_data(&l->m, nullptr, tab.c_str(), &fmt, 0, 0, &arg), MDL_OK) << l->m.ldmsg;
}

// An assigner made with MEMSHADE_SIMD as given (null: unset).
ASSIGN *made_with(const char *simd, const MODEL *m, const std::vector<int> &num, int k) {
  if (simd) setenv("MEMSHADE_SIMD", simd, 1);
  ASSIGN *a = asg_create(m, num.data(), static_cast<int>(num.size()), k);
  unsetenv("MEMSHADE_SIMD");
  return a;
}

struct Case {
  const char *what;
  GenModel g;
  std::vector<int> ks;   // neighbour counts; n stands for the objects' count
  std::vector<int> num;  // the attributes used (empty: all)
  const char *method;    // of the first k
};

constexpr int N = -1;  // in Case::ks: the number of objects
constexpr int N1 = -2; // one less
constexpr int N5 = -3; // five more

TEST(Assign, DegreesAreTheLiteralRulesBitForBit) {
  const Case cases[] = {
      {"one attribute, one cluster", {1, 30, 1, "2, 0, 1, 0"}, {0, 3}, {}, "kernel"},
      {"two attributes, alpha 1, gamma 2", {2, 45, 2, "1, 0, 2, 0"}, {0, 1, N1}, {}, "kernel"},
      {"three, normalised", {3, 40, 3, "2, 0, 1, 0, normalized"}, {0, 3, N, N5}, {}, "kernel"},
      {"four, general exponents", {4, 70, 4, "1.7, 0.05, 0.6, 3"}, {0, 3, 7}, {}, "kernel"},
      {"five, lattice ties, negative offset", {5, 90, 5, "2, -0.3, 1, 0", GenLayout::lattice, 2}, {0, 3, 9},
       {}, "kernel"},
      {"six attributes, six clusters, nulls", {6, 50, 6, "2, 0, 1, 0", GenLayout::nulls, 3}, {0, 3}, {}, "kernel"},
      {"seven, seven clusters, normalised", {7, 33, 7, "2, 0.2, 1.3, 0, normalized", GenLayout::scatter, 4},
       {0, 2}, {}, "kernel"},
      {"eight, eight clusters, crisp", {8, 60, 8, "2, 0, 0, 0", GenLayout::lattice, 5}, {0, 4}, {}, "kernel"},
      {"nine attributes, nine clusters", {9, 41, 9, "2, 0, 1, 0", GenLayout::scatter, 6}, {0, 5}, {}, "kernel"},
      {"thirteen, eleven clusters: the scan", {13, 300, 11, "2, 0, 1, 0", GenLayout::scatter, 7}, {5, 0}, {},
       "scan"},
      {"the tree: lattice, normalised", {4, 600, 3, "2, 0, 1, 5, normalized", GenLayout::lattice, 8}, {5, 1, 40},
       {}, "tree"},
      {"the tree: nulls and duplicates", {3, 400, 4, "1.5, 0, 1, 3", GenLayout::nulls, 9}, {3, 17, 0}, {}, "tree"},
      {"an infinite offset", {3, 300, 3, "2, 1e999, 1, 0", GenLayout::lattice, 10}, {0, 4}, {}, "kernel"},
      {"some attributes used", {6, 300, 3, "2, 0, 1, 0, normalized", GenLayout::scatter, 11}, {0, 6}, {1, 2, 5},
       "kernel"},
  };
  TempDir dir("ms-assign");
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    Loaded l;
    load(cs.g, dir, &l);
    if (HasFatalFailure()) return;
    std::vector<int> num = cs.num;
    if (num.empty()) {
      num.resize(static_cast<size_t>(l.m.attcnt));
      std::iota(num.begin(), num.end(), 0);
    }
    const int d = static_cast<int>(num.size()), c = cs.g.c;
    // The points' values as read, d of each.
    std::vector<double> raw;
    for (const auto &r : gen_points(cs.g, 150, cs.g.seed + 100))
      for (int i : num) raw.push_back(num_strtod(r[static_cast<size_t>(i)].c_str(), nullptr));
    const int cnt = static_cast<int>(raw.size()) / d;
    bool first = true;
    for (int k : cs.ks) {
      if (k == N) k = cs.g.n;
      if (k == N1) k = cs.g.n - 1;
      if (k == N5) k = cs.g.n + 5;
      SCOPED_TRACE("k " + std::to_string(k));
      ASSIGN_OWNER a(made_with(nullptr, &l.m, num, k));
      ASSERT_TRUE(a);
      if (first) {
        EXPECT_EQ(std::string(asg_method(a.get())).substr(0, std::strlen(cs.method)), cs.method);
      }
      first = false;
      std::vector<double> want(static_cast<size_t>(cnt) * c);
      asg_literal(a.get(), &l.m, raw.data(), cnt, want.data());
      for (const char *simd : {static_cast<const char *>(nullptr), "portable"})
        for (int threads : {1, 3}) {
          SCOPED_TRACE(std::string(simd ? simd : "native") + ", " + std::to_string(threads) + " threads");
          ASSIGN_OWNER b(made_with(simd, &l.m, num, k));
          std::vector<double> got(want.size(), -1.0);
          asg_points(b.get(), raw.data(), cnt, got.data(), pool_of(threads));
          for (int p = 0; p < cnt; p++) {
            ASSERT_EQ(std::memcmp(got.data() + p * c, want.data() + p * c, sizeof(double) * c), 0)
                << "point " << p << ": degree 0 " << got[static_cast<size_t>(p) * c] << " against "
                << want[static_cast<size_t>(p) * c];
          }
        }
    }
  }
}

// What the table must reach: zero distances to objects, overflowing
// points, and (with normalisation) a point that standardises to infinity.
TEST(Assign, StoredValuesAsTheObjectTablesCopy) {
  GenModel g{2, 20, 2, "2, 0, 1, 0, normalized"};
  TempDir dir("ms-assign");
  Loaded l;
  load(g, dir, &l);
  const int num[2] = {0, 1};
  ASSIGN_OWNER a(asg_create(&l.m, num, 2, 0));
  for (int i = 0; i < 2; i++) {
    const double f = l.m.scales[i], t = l.m.offs[i];
    for (double raw : {0.1, -7.25, 1e-3, 3e38}) {
      const float want = static_cast<double>(static_cast<float>(raw)) * f + t > 3.5e38
                             ? std::numeric_limits<float>::infinity()
                             : static_cast<float>(static_cast<double>(static_cast<float>(raw)) * f + t);
      EXPECT_EQ(asg_value(a.get(), i, raw), want) << raw;
    }
  }
  // Every object's own values give it distance 0.
  const TUPLE *t = l.m.table->tpls[3];
  const TUPLE *o = l.m.ptltab->tpls[3];
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(asg_value(a.get(), i, t->cols[l.m.map_fwd[i]].f), o->cols[l.m.map_fwd[i]].f);
}

// The tree's choice against the full scan sorted by (distance, descending
// index), distances not finite left out.
TEST(KdTree, NearestAsTheSortedScan) {
  std::mt19937 rng(5);
  for (int d : {1, 2, 3, 4, 6}) {
    for (int lay = 0; lay < 3; lay++) {
      SCOPED_TRACE("d " + std::to_string(d) + ", layout " + std::to_string(lay));
      const int n = 500;
      std::vector<double> pts(static_cast<size_t>(n) * d);
      for (int j = 0; j < n; j++)
        for (int i = 0; i < d; i++) {
          double &v = pts[static_cast<size_t>(j) * d + i];
          if (lay == 0) v = std::uniform_real_distribution<double>(-1, 1)(rng);
          else v = std::uniform_int_distribution<int>(-2, 2)(rng);  // heaps of duplicates
          if (lay == 2 && j % 9 == 0 && i == 0) v = std::nan("");
        }
      KDTREE_OWNER t(kdt_create(pts.data(), n, d));
      ASSERT_TRUE(t);
      for (int qn = 0; qn < 60; qn++) {
        std::vector<double> q(static_cast<size_t>(d));
        for (double &v : q) v = lay ? std::uniform_int_distribution<int>(-3, 3)(rng) * 0.5 : std::uniform_real_distribution<double>(-1.2, 1.2)(rng);
        std::vector<std::pair<double, int>> all;
        for (int j = 0; j < n; j++) {
          double dist = kdt_dist(pts.data() + static_cast<size_t>(j) * d, q.data(), d);
          if (std::isfinite(dist)) all.push_back({dist, j});
        }
        std::sort(all.begin(), all.end(), [](auto a, auto b) { return a.first < b.first || (a.first == b.first && a.second > b.second); });
        for (int m : {1, 3, 7, 64, n - 1, n + 3}) {
          std::vector<double> dd(static_cast<size_t>(m));
          std::vector<int> id(static_cast<size_t>(m));
          const int got = kdt_nearest(t.get(), q.data(), m, dd.data(), id.data());
          ASSERT_EQ(got, std::min<int>(m, static_cast<int>(all.size())));
          for (int i = 0; i < got; i++) {
            ASSERT_EQ(id[static_cast<size_t>(i)], all[static_cast<size_t>(i)].second) << "m " << m << ", entry " << i;
            ASSERT_EQ(dd[static_cast<size_t>(i)], all[static_cast<size_t>(i)].first);
          }
        }
      }
    }
  }
}

}  // namespace
