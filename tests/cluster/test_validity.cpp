// Validity indices: values worked out by hand on a tiny partition, the
// same values from a plain all-pairs computation on tables of several
// chunks for any thread count, the undefined cases, the sample, and the
// rule that calls a result degenerate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "cluster/fcm.h"
#include "cluster/validity.h"
#include "tests/cluster/validity_formulas.h"
#include "util/pool.h"

namespace {

VALIDX indices(const std::vector<double> &x, int p, const std::vector<double> &u, int c, double m,
               const std::vector<int> &sample = {}, POOL *pool = nullptr) {
  VALIDX v;
  const int n = static_cast<int>(x.size()) / p;
  EXPECT_EQ(val_indices(x.data(), n, p, u.data(), c, m, sample, pool, &v), VAL_OK);
  return v;
}

// Four records on a line at 0, 2, 1, 1 with degrees (1, 0), (0, 1),
// (1/2, 1/2), (1/2, 1/2) and m = 2:
//   PC = (1 + 1 + 1/2 + 1/2) / 4 = 3/4, MPC = 1 - 2 (1/4) = 1/2,
//   PE = -(4 (1/2) ln(1/2)) / 4 = ln(2) / 2;
//   centres (0 + 1/4 + 1/4) / (3/2) = 1/3 and (2 + 1/4 + 1/4) / (3/2) = 5/3,
//   J = 1/9 + 1/9 + 2/9 + 2/9 = 2/3, XB = (2/3) / (4 (4/3)^2) = 3/32;
//   the crisp clusters {0, 2, 3} (a tie goes to the first) and {1}:
//   s_0 = (2 - 1) / 2, s_1 = 0 (alone), weights 1, 1, 0, 0: FS = 1/4.
TEST(Validity, AWorkedExample) {
  const std::vector<double> x = {0, 2, 1, 1};
  const std::vector<double> u = {1, 0, 0, 1, 0.5, 0.5, 0.5, 0.5};
  VALIDX v = indices(x, 1, u, 2, 2.0);
  EXPECT_DOUBLE_EQ(v.index[VAL_PC], 0.75);
  EXPECT_DOUBLE_EQ(v.index[VAL_MPC], 0.5);
  EXPECT_DOUBLE_EQ(v.index[VAL_PE], std::log(2.0) / 2);
  EXPECT_DOUBLE_EQ(v.index[VAL_XB], 3.0 / 32);
  EXPECT_DOUBLE_EQ(v.index[VAL_FS], 0.25);
  EXPECT_EQ(v.sampled, 4);
  EXPECT_EQ(v.crisp, (std::vector<int>{3, 1}));
  EXPECT_EQ(v.size, (std::vector<double>{2, 2}));
  EXPECT_DOUBLE_EQ(v.objective, 2.0 / 3);
  EXPECT_DOUBLE_EQ(v.separation, 16.0 / 9);
  EXPECT_EQ(v.close[0], 0);
  EXPECT_EQ(v.close[1], 1);
}

TEST(Validity, AsTheFormulasOverEveryPairForAnyThreadCount) {
  struct Case {
    int n, p, c;
    double m;
  };
  // One chunk, and several with a short last one.
  for (Case k : {Case{300, 2, 3, 2.0}, Case{2600, 3, 4, 1.6}}) {
    SCOPED_TRACE(testing::Message() << k.n << " records, m " << k.m);
    std::mt19937_64 gen(static_cast<uint64_t>(k.n));
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<size_t>(k.n) * k.p);
    for (int j = 0; j < k.n; j++)
      for (int a = 0; a < k.p; a++) x[static_cast<size_t>(j) * k.p + a] = 4.0 * ((j * (a + 1)) % k.c) + noise(gen);
    FCMPARAMS par;
    par.clusters = k.c;
    par.m = k.m;
    FCMRESULT res;
    ASSERT_EQ(fcm_cluster(x.data(), k.n, k.p, par, 5, 1, &res), FCM_OK);
    const std::array<double, VAL_COUNT> want = indices_by_formulas(x, k.p, res.degrees, k.c, k.m);
    const VALIDX one = indices(x, k.p, res.degrees, k.c, k.m);
    for (int i = 0; i < VAL_COUNT; i++)
      EXPECT_NEAR(one.index[i], want[static_cast<size_t>(i)], 1e-12 * std::fabs(want[static_cast<size_t>(i)]))
          << val_names[i].key;
    for (int threads : {2, 7}) {
      POOL *pool = pool_create(threads);
      ASSERT_NE(pool, nullptr);
      VALIDX many = indices(x, k.p, res.degrees, k.c, k.m, {}, pool);
      pool_delete(pool);
      EXPECT_EQ(std::memcmp(many.index, one.index, sizeof one.index), 0) << threads << " threads";
      EXPECT_EQ(many.size, one.size);
      EXPECT_EQ(many.crisp, one.crisp);
    }
  }
}

TEST(Validity, TheSilhouetteOverASample) {
  // The silhouette of a sample is that of the sampled records alone.
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 400, c = 3;
  std::vector<double> x(static_cast<size_t>(n) * 2), u;
  for (double &v : x) v = unit(gen);
  for (int j = 0; j < n; j++) {
    double a = unit(gen), b = unit(gen) * (1 - a);
    u.insert(u.end(), {a, b, 1 - a - b});
  }
  const std::vector<int> sample = val_sample(n, 50, 9);
  std::vector<double> xs, us;
  for (int j : sample) {
    xs.insert(xs.end(), x.begin() + 2 * j, x.begin() + 2 * j + 2);
    us.insert(us.end(), u.begin() + c * j, u.begin() + c * j + c);
  }
  VALIDX v = indices(x, 2, u, c, 2.0, sample);
  EXPECT_EQ(v.sampled, 50);
  EXPECT_EQ(v.index[VAL_FS], indices(xs, 2, us, c, 2.0).index[VAL_FS]);
  EXPECT_EQ(v.index[VAL_PC], indices(x, 2, u, c, 2.0).index[VAL_PC]);  // the others over every record

  const std::vector<int> bad[] = {{0, 0}, {3, 2}, {-1}, {n}};
  for (const std::vector<int> &s : bad)
    EXPECT_EQ(val_indices(x.data(), n, 2, u.data(), c, 2.0, s, nullptr, &v), VAL_ARGS);
}

TEST(Validity, SamplesAreSeededUniformAndIncreasing) {
  EXPECT_EQ(val_sample(4, 4, 1), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(val_sample(3, 10, 1), (std::vector<int>{0, 1, 2}));
  const int n = 100000, k = 5000;
  const std::vector<int> s = val_sample(n, k, 42);
  ASSERT_EQ(s.size(), static_cast<size_t>(k));
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()) && std::adjacent_find(s.begin(), s.end()) == s.end());
  EXPECT_GE(s.front(), 0);
  EXPECT_LT(s.back(), n);
  EXPECT_EQ(val_sample(n, k, 42), s);
  EXPECT_NE(val_sample(n, k, 43), s);
  // Each tenth of the records holds about a tenth of the sample (500, with
  // a standard deviation near 21).
  std::vector<int> tenth(10, 0);
  for (int j : s) tenth[static_cast<size_t>(j / (n / 10))]++;
  for (int t : tenth) EXPECT_NEAR(t, k / 10, 100) << "a tenth of the records";
}

TEST(Validity, UndefinedAndInfiniteValues) {
  // One cluster: only the coefficient and the entropy.
  VALIDX one = indices({1, 2, 3}, 1, {1, 1, 1}, 1, 2.0);
  EXPECT_EQ(one.index[VAL_PC], 1.0);
  EXPECT_EQ(one.index[VAL_PE], 0.0);
  for (int i : {VAL_MPC, VAL_XB, VAL_FS}) EXPECT_TRUE(std::isnan(one.index[i])) << val_names[i].key;
  // Even degrees: no record's top degree leads, and both centres are the
  // same point.
  VALIDX even = indices({1, 2, 3, 5}, 1, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 2, 2.0);
  EXPECT_TRUE(std::isnan(even.index[VAL_FS]));
  EXPECT_EQ(even.index[VAL_XB], INFINITY);
  EXPECT_EQ(even.index[VAL_MPC], 0.0);
  EXPECT_TRUE(val_verdict(even, 4).coincide);
  // Two records alike, each in a cluster of its own: the objective is 0,
  // and so is the distance of their centres.
  VALIDX alike = indices({1, 1, 2}, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 2.0);
  EXPECT_EQ(alike.objective, 0.0);
  EXPECT_EQ(alike.index[VAL_PC], 1.0);
  EXPECT_TRUE(val_verdict(alike, 3).coincide);
  EXPECT_EQ(alike.close[0], 0);
  EXPECT_EQ(alike.close[1], 1);
  // A cluster without weight has no centre.
  VALIDX none = indices({1, 2, 3}, 1, {1, 0, 1, 0, 1, 0}, 2, 2.0);
  EXPECT_TRUE(std::isnan(none.index[VAL_XB]));
  EXPECT_EQ(none.crisp, (std::vector<int>{3, 0}));

  VALIDX v;
  const double x[] = {1, 2}, u[] = {1, 1};
  EXPECT_EQ(val_indices(x, 2, 0, u, 1, 2.0, {}, nullptr, &v), VAL_ARGS);
  EXPECT_EQ(val_indices(x, 0, 1, u, 1, 2.0, {}, nullptr, &v), VAL_ARGS);
  EXPECT_EQ(val_indices(x, 2, 1, u, 1, 1.0, {}, nullptr, &v), VAL_ARGS);
  EXPECT_EQ(val_indices(x, 2, 1, u, 0, 2.0, {}, nullptr, &v), VAL_ARGS);
}

TEST(Validity, DegenerateResults) {
  struct Case {
    const char *what;
    double pc;
    std::vector<int> crisp;
    std::vector<double> size;
    double separation;  // of the closest centres, against an objective of 1000
    bool even;
    std::vector<int> empty;
    bool coincide;
  };
  // n = 1000 records; an even share of 4 clusters is 250, the least size
  // 0.25; the objective per record is 1, the least separation 1e-6.
  const std::vector<int> even4 = {250, 250, 250, 250};
  const std::vector<double> even4f = {250, 250, 250, 250};
  const Case cases[] = {
      {"clear", 0.8, even4, even4f, 2.0, false, {}, false},
      {"even", 0.25 + 0.9e-3, even4, even4f, 2.0, true, {}, false},
      {"nearly even", 0.25 + 1.1e-3, even4, even4f, 2.0, false, {}, false},
      {"even from below", 0.25 - 0.5e-3, {400, 0, 0, 600}, even4f, 2.0, true, {1, 2}, false},
      {"owns no record", 0.7, {300, 0, 350, 350}, {300, 50, 325, 325}, 2.0, false, {1}, false},
      {"a record but next to no weight", 0.7, {332, 1, 333, 334}, {333, 0.2, 333.3, 333.5}, 2.0, false, {1}, false},
      {"small but there", 0.7, {332, 1, 333, 334}, {333, 0.3, 333.2, 333.5}, 2.0, false, {}, false},
      {"two centres in one", 0.6, even4, even4f, 0.9e-6, false, {}, true},
      {"two centres close", 0.6, even4, even4f, 1.1e-6, false, {}, false},
      {"no centres", 0.6, even4, even4f, NAN, false, {}, false},
  };
  for (const Case &k : cases) {
    VALIDX v;
    v.index[VAL_PC] = k.pc;
    v.crisp = k.crisp;
    v.size = k.size;
    v.objective = 1000;
    v.separation = k.separation;
    if (!std::isnan(k.separation)) v.close[0] = 1, v.close[1] = 2;
    VALVERDICT r = val_verdict(v, 1000);
    EXPECT_EQ(r.even, k.even) << k.what;
    EXPECT_EQ(r.empty, k.empty) << k.what;
    EXPECT_EQ(r.coincide, k.coincide) << k.what;
    EXPECT_EQ(r.degenerate(), k.even || !k.empty.empty() || k.coincide) << k.what;
  }
  // One cluster is never even.
  VALIDX single;
  single.index[VAL_PC] = 1.0;
  single.crisp = {5};
  single.size = {5};
  EXPECT_FALSE(val_verdict(single, 5).degenerate());
}

TEST(Validity, BetterValues) {
  EXPECT_TRUE(val_better(VAL_FS, 0.6, 0.5));
  EXPECT_FALSE(val_better(VAL_FS, 0.5, 0.5));
  EXPECT_TRUE(val_better(VAL_XB, 0.1, 0.2));
  EXPECT_TRUE(val_better(VAL_PE, 0.1, 0.2));
  EXPECT_TRUE(val_better(VAL_MPC, 0.3, 0.2));
  EXPECT_FALSE(val_better(VAL_FS, NAN, 0.5));
  EXPECT_TRUE(val_better(VAL_FS, -0.5, NAN));
  EXPECT_TRUE(val_better(VAL_XB, 5.0, INFINITY));
  EXPECT_EQ(std::string(val_names[VAL_FS].key), "fs");
}

}  // namespace
