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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "map/assign.h"
#include "map/cfnd.h"
#include "map/kdtree.h"
#include "map/model.h"
#include "map/render.h"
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

// The literal costs of a point with the stored values q (in the order of
// num): the marks and current values set, dv_fromtab's distances, and the
// sums the membership computation forms over all objects before it
// inverts them.
std::vector<double> literal_costs(MODEL &m, const std::vector<int> &num, const std::vector<float> &q) {
  ATTSET *set = m.attset;
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = -1;
  for (size_t i = 0; i < num.size(); i++) {
    set->atts[m.map_fwd[num[i]]]->mark = 0;
    set->atts[m.map_fwd[num[i]]]->inst.f = q[i];
  }
  const PTLSET *ps = m.ptlset;
  dv_fromtab(m.dists, ps->objects, m.nbids, 0, m.ptltab, nullptr);
  std::vector<double> cost(static_cast<size_t>(ps->clusters), 0.0);
  for (int j = 0; j < ps->objects; j++) {
    const double dist = m.dists[j];
    if (dist <= 0) continue;
    for (int k = 0; k < ps->clusters; k++) {
      const double u = ps->rows[j][k];
      const double pw = ps->msexp == 1 ? u : ps->msexp == 2 ? u * u : std::pow(u, ps->msexp);
      cost[static_cast<size_t>(k)] += (pw + ps->msoff) * dist;
    }
  }
  return cost;
}

// A description file and table of 2 n objects mirrored about a0 = 0 (the
// second half the first with a0 negated and the degrees of clusters 0 and 1
// swapped), on which a point with a0 = 0 has equal costs in exact
// arithmetic and only the literal sums' rounding tells the clusters apart.
void mirrored(int n, const TempDir &dir, Loaded *l) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0, 1), x(0.1, 3);
  std::string cls = "dom(a0) = IR;\ndom(a1) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n", tab = "a0 a1\n";
  std::vector<std::string> rows, objs;
  char b[160];
  for (int j = 0; j < n; j++) {
    const double d0 = 0.2 * u(rng), d1 = 0.2 - d0, d2 = 0.8;  // cluster 2 the costliest everywhere
    const float x0 = static_cast<float>(x(rng)), x1 = static_cast<float>(x(rng));
    std::snprintf(b, sizeof b, "    { %.17g, %.17g, %.17g },\n", d0, d1, d2);
    cls += b;
    std::snprintf(b, sizeof b, "    { %.17g, %.17g, %.17g }%s\n", d1, d0, d2, j + 1 < n ? "," : "");
    rows.push_back(b);
    std::snprintf(b, sizeof b, "%.9g %.9g\n", x0, x1);
    tab += b;
    std::snprintf(b, sizeof b, "%.9g %.9g\n", -x0, x1);
    objs.push_back(b);
  }
  for (const std::string &r : rows) cls += r;
  for (const std::string &o : objs) tab += o;
  cls += "  };\n};\n";
  const std::string cp = dir.write("mirror.cls", cls), tp = dir.write("mirror.tab", tab);
  const char *arg = nullptr;
  ASSERT_EQ(mdl_ptlset(&l->m, nullptr, cp.c_str(), nullptr, &arg), MDL_OK);
  DATAFMT fmt;
  ASSERT_EQ(mdl_data(&l->m, nullptr, tp.c_str(), &fmt, 0, 0, &arg), MDL_OK) << l->m.ldmsg;
}

// The closed form: its intervals hold the literal costs and stay narrow;
// the cluster shown is the exact rule's for every point, the degrees close
// to the exact ones (and exact where it left the point to the kernel); on
// the mirror the points on the plane go to the kernel.  Where it does not
// apply, nothing changes.
TEST(Assign, ClosedFormHoldsTheLiteralCostsAndShowsTheExactCluster) {
  struct FastCase {
    const char *what;
    GenModel g;
    bool applies;
  };
  const FastCase cases[] = {
      {"three attributes", {3, 200, 3, "2, 0, 1, 0"}, true},
      {"one attribute, normalised, general exponents", {1, 90, 4, "1.7, 0.05, 0.6, 0, normalized"}, true},
      {"lattice ties, gamma 2", {5, 300, 5, "2, 0, 2, 0", GenLayout::lattice, 2}, true},
      {"nine attributes, nine clusters", {9, 150, 9, "1, 0.3, 1, 0", GenLayout::scatter, 3}, true},
      {"crisp", {4, 120, 3, "2, 0, 0, 0", GenLayout::scatter, 4}, true},
      {"a null object", {3, 50, 2, "2, 0, 1, 0", GenLayout::nulls, 5}, false},
      {"a negative offset", {3, 50, 2, "2, -0.1, 1, 0", GenLayout::scatter, 6}, false},
      {"the nearest objects", {3, 50, 2, "2, 0, 1, 5", GenLayout::scatter, 7}, false},
  };
  TempDir dir("ms-assign");
  for (const FastCase &cs : cases) {
    SCOPED_TRACE(cs.what);
    Loaded l;
    load(cs.g, dir, &l);
    if (HasFatalFailure()) return;
    std::vector<int> num(static_cast<size_t>(cs.g.d));
    std::iota(num.begin(), num.end(), 0);
    const int d = cs.g.d, c = cs.g.c, k = mdl_nbcnt(&l.m);
    std::vector<double> raw;
    for (const auto &r : gen_points(cs.g, 300, cs.g.seed + 7))
      for (int i : num) raw.push_back(num_strtod(r[static_cast<size_t>(i)].c_str(), nullptr));
    const int cnt = static_cast<int>(raw.size()) / d;
    ASSIGN_OWNER a(asg_create(&l.m, num.data(), d, k));
    std::vector<double> want(static_cast<size_t>(cnt) * c), got(want.size());
    asg_literal(a.get(), &l.m, raw.data(), cnt, want.data());
    ASSERT_EQ(asg_fast(a.get(), pool_of(3)), cs.applies);
    asg_points(a.get(), raw.data(), cnt, got.data(), pool_of(3));
    if (!cs.applies) {
      EXPECT_EQ(got, want);
      EXPECT_EQ(asg_fallback(a.get()), 0);
      continue;
    }
    EXPECT_LT(asg_fallback(a.get()), cnt / 5);
    CFND sums;
    std::vector<double> w;  // the weights, as the assigner makes them
    for (int j = 0; j < cs.g.n; j++)
      for (int q = 0; q < c; q++) {
        const double u = l.m.ptlset->rows[j][q], e = l.m.ptlset->msexp;
        w.push_back((e == 1 ? u : e == 2 ? u * u : std::pow(u, e)) + l.m.ptlset->msoff);
      }
    std::vector<double> obj;
    for (int j = 0; j < cs.g.n; j++)
      for (int i = d - 1; i >= 0; i--) obj.push_back(l.m.ptltab->tpls[j]->cols[l.m.map_fwd[i]].f);
    ASSERT_EQ(cfn_build(&sums, obj.data(), w.data(), cs.g.n, c, d, pool_of(2)), CFS_OK);
    for (int p = 0; p < cnt; p++) {
      SCOPED_TRACE("point " + std::to_string(p));
      EXPECT_EQ(rnd_dommeasure(got.data() + p * c, c).cluster, rnd_dommeasure(want.data() + p * c, c).cluster);
      for (int q = 0; q < c; q++) {
        EXPECT_NEAR(got[static_cast<size_t>(p * c + q)], want[static_cast<size_t>(p * c + q)], 1e-12);
      }
      std::vector<float> v;
      std::vector<double> pt;
      for (int i = 0; i < d; i++) v.push_back(asg_value(a.get(), i, raw[static_cast<size_t>(p * d + i)]));
      for (int i = d - 1; i >= 0; i--) pt.push_back(v[static_cast<size_t>(i)]);
      if (!std::all_of(pt.begin(), pt.end(), [](double x) { return std::isfinite(x); })) continue;
      std::vector<double> est(static_cast<size_t>(c)), lo(est.size()), hi(est.size());
      cfn_cost(&sums, pt.data(), est.data(), lo.data(), hi.data());
      const std::vector<double> lit = literal_costs(l.m, num, v);
      for (size_t q = 0; q < static_cast<size_t>(c); q++) {
        EXPECT_LE(lo[q], lit[q]);
        EXPECT_GE(hi[q], lit[q]);
        if (lit[q] <= 1e-6 || !std::isfinite(hi[q])) continue;
        EXPECT_LT(hi[q] - lo[q], 1e-10 * lit[q]);  // narrow: some n u
      }
    }
  }

  // The mirror: a0 = 0 gives equal costs in exact arithmetic.
  Loaded l;
  mirrored(100, dir, &l);
  const int num[2] = {0, 1};
  ASSIGN_OWNER a(asg_create(&l.m, num, 2, 0));
  std::vector<double> raw;
  for (int p = 0; p < 40; p++) raw.insert(raw.end(), {p % 2 ? 0.0 : 0.01 * p, 0.1 * p});
  std::vector<double> want(raw.size() / 2 * 3), got(want.size());
  asg_literal(a.get(), &l.m, raw.data(), 40, want.data());
  ASSERT_TRUE(asg_fast(a.get(), nullptr));
  asg_points(a.get(), raw.data(), 40, got.data(), nullptr);
  EXPECT_GE(asg_fallback(a.get()), 20);
  for (int p = 1; p < 40; p += 2)
    EXPECT_EQ(std::memcmp(got.data() + p * 3, want.data() + p * 3, 3 * sizeof(double)), 0) << "point " << p;
  for (int p = 0; p < 40; p++)
    EXPECT_EQ(rnd_dommeasure(got.data() + p * 3, 3).cluster, rnd_dommeasure(want.data() + p * 3, 3).cluster);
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
