// Fuzzy c-means: labels of separated groups recovered, the objective never
// rising, rows of degrees summing to 1, the same bits for any thread count,
// restarts keeping the best run, and the degenerate records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "cluster/fcm.h"
#include "util/pool.h"

namespace {

// Seeded groups around given centres; labels say which group made a record.
struct Blobs {
  std::vector<double> x;
  std::vector<int> label;
  int n = 0, p = 0;
};

Blobs make_blobs(uint32_t seed, const std::vector<std::vector<double>> &centres, double spread, int per) {
  std::mt19937 gen(seed);
  auto normal = [&] {  // Irwin-Hall: twelve uniforms, mean 6, variance 1
    double s = 0.0;
    for (int i = 0; i < 12; i++) s += gen() / 4294967296.0;
    return s - 6.0;
  };
  Blobs b;
  b.p = static_cast<int>(centres[0].size());
  for (int i = 0; i < per; i++)
    for (size_t g = 0; g < centres.size(); g++) {  // interleaved, so no group is one chunk
      for (double v : centres[g]) b.x.push_back(v + spread * normal());
      b.label.push_back(static_cast<int>(g));
    }
  b.n = static_cast<int>(b.label.size());
  return b;
}

// Adjusted Rand index of two labellings.
double adjusted_rand(const std::vector<int> &a, const std::vector<int> &b) {
  std::map<std::pair<int, int>, double> both;
  std::map<int, double> ra, rb;
  for (size_t i = 0; i < a.size(); i++) both[{a[i], b[i]}]++, ra[a[i]]++, rb[b[i]]++;
  auto pairs = [](double v) { return v * (v - 1) / 2; };
  double sij = 0, sa = 0, sb = 0;
  for (auto &[k, v] : both) sij += pairs(v);
  for (auto &[k, v] : ra) sa += pairs(v);
  for (auto &[k, v] : rb) sb += pairs(v);
  double expected = sa * sb / pairs(static_cast<double>(a.size()));
  return (sij - expected) / ((sa + sb) / 2 - expected);
}

FCMPARAMS params(int c, double m) {
  FCMPARAMS par;
  par.clusters = c;
  par.m = m;
  return par;
}

const std::vector<std::vector<double>> four_groups = {{0, 0, 0}, {6, 0, 1}, {0, 7, -1}, {5, 6, 4}};

TEST(Fcm, RecoversTheGroupsOfSeededBlobs) {
  struct Case {
    uint32_t seed;
    double m;
    int restarts;
  };
  for (Case k : {Case{1u, 2.0, 1}, Case{2u, 1.5, 3}, Case{3u, 3.0, 2}}) {
    Blobs b = make_blobs(k.seed, four_groups, 1.0, 150);
    FCMRESULT res;
    ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, params(4, k.m), k.seed, k.restarts, &res), FCM_OK);
    EXPECT_TRUE(res.converged) << k.seed;
    EXPECT_GE(adjusted_rand(fcm_harden(res.degrees, 4), b.label), 0.95) << "seed " << k.seed << " m " << k.m;
  }
}

// Five separated groups of equal size, one run for each of 200 seeds.  A
// single draw per seed centre puts two centres in one group for about one
// seed in eight here, and the run then ends with two groups merged and one
// split; the best of several draws leaves that to about one in a hundred.
TEST(Fcm, SeedsRarelyShareAGroup) {
  const std::vector<std::vector<double>> five = {
      {0, 0, 0, 0}, {6, 9, 12, 0}, {12, 3, 9, 0}, {3, 12, 6, 0}, {9, 6, 3, 0}};
  Blobs b = make_blobs(2024u, five, 1.5, 200);
  int missed = 0;
  for (uint32_t seed = 1; seed <= 200; seed++) {
    FCMRESULT res;
    ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, params(5, 2.0), seed, 1, &res), FCM_OK);
    missed += adjusted_rand(fcm_harden(res.degrees, 5), b.label) < 0.9;
  }
  EXPECT_LE(missed, 5);
}

TEST(Fcm, ObjectiveNeverIncreasesAndRowsSumToOne) {
  // Overlapping groups take many iterations; every fuzzifier path runs.
  Blobs b = make_blobs(7u, four_groups, 2.5, 300);
  for (double m : {2.0, 1.3, 2.7}) {
    std::vector<double> objective;
    FCMPARAMS par = params(4, m);
    par.tol = 1e-10;
    FCMRESULT res;
    ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, par, 11u, 1, &res,
                          [&](const FCMSTEP &s) { objective.push_back(s.objective); }),
              FCM_OK);
    ASSERT_GT(objective.size(), 10u) << m;
    EXPECT_EQ(static_cast<int>(objective.size()), res.iterations);
    EXPECT_EQ(objective.back(), res.objective);
    // Near the minimum consecutive values agree to the last bits, so a
    // step may only exceed its predecessor by rounding.
    for (size_t t = 1; t < objective.size(); t++)
      EXPECT_LE(objective[t], objective[t - 1] * (1 + 1e-13)) << "m " << m << " iteration " << t + 1;
    for (int j = 0; j < b.n; j++) {
      double s = 0.0;
      for (int q = 0; q < 4; q++) {
        double u = res.degrees[static_cast<size_t>(j) * 4 + q];
        EXPECT_TRUE(u >= 0.0 && u <= 1.0) << u;
        s += u;
      }
      ASSERT_NEAR(s, 1.0, 1e-12) << "m " << m << " record " << j;
    }
  }
}

TEST(Fcm, TheSameBitsForAnyThreadCount) {
  // Several chunks, one of them short.
  Blobs b = make_blobs(5u, four_groups, 1.8, 1300);
  ASSERT_GT(b.n, 5 * FCM_CHUNK);
  for (double m : {2.0, 1.7}) {
    FCMRESULT ref;
    ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, params(4, m), 3u, 2, &ref), FCM_OK);
    for (int threads : {1, 2, 5, 16}) {
      POOL *pool = pool_create(threads);
      ASSERT_NE(pool, nullptr);
      FCMPARAMS par = params(4, m);
      par.pool = pool;
      FCMRESULT res;
      ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, par, 3u, 2, &res), FCM_OK);
      pool_delete(pool);
      ASSERT_EQ(res.degrees.size(), ref.degrees.size());
      EXPECT_EQ(std::memcmp(res.degrees.data(), ref.degrees.data(), ref.degrees.size() * sizeof(double)), 0)
          << threads << " threads, m " << m;
      EXPECT_EQ(std::memcmp(res.centres.data(), ref.centres.data(), ref.centres.size() * sizeof(double)), 0);
      EXPECT_EQ(res.iterations, ref.iterations);
      EXPECT_EQ(std::memcmp(&res.objective, &ref.objective, sizeof(double)), 0);
    }
  }
}

TEST(Fcm, RestartsKeepTheLowestObjective) {
  // Many small groups for few clusters: the runs end in different minima.
  Blobs b = make_blobs(9u, {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {0, 3}, {3, 3}, {6, 3}, {9, 3}, {1, 6}, {8, 6}}, 0.4, 10);
  std::map<int, double> last;  // restart -> final objective
  FCMRESULT res;
  ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, params(6, 2.0), 4u, 8, &res,
                        [&](const FCMSTEP &s) { last[s.restart] = s.objective; }),
            FCM_OK);
  ASSERT_EQ(last.size(), 8u);
  int best = 0;
  for (auto &[r, obj] : last)
    if (obj < last[best]) best = r;
  EXPECT_EQ(res.restart, best);
  EXPECT_EQ(res.objective, last[best]);
  double worst = 0.0;
  for (auto &[r, obj] : last) worst = std::fmax(worst, obj);
  EXPECT_GT(worst, res.objective * 1.01) << "the restarts should not all meet the same minimum";

  // One run of the same seed is the first restart.
  FCMRESULT one;
  ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, params(6, 2.0), 4u, 1, &one), FCM_OK);
  EXPECT_EQ(one.objective, last[0]);
}

// Runs side by side on the pool, in batches or all at once, end exactly
// as the runs made one after another from the same generator: the one of
// lowest objective kept, the earliest of equal ones.
// Runs from seedings one after another of one generator, the best kept as
// fcm_cluster keeps it; *best the run kept, objective each run's.
FCMRESULT one_by_one(const Blobs &b, const FCMPARAMS &par, uint64_t seed, int restarts, int *best,
                     std::vector<double> *objective = nullptr) {
  FCMRNG *rng = fcm_rng_create(seed);
  FCMRESULT want;
  *best = -1;
  for (int r = 0; r < restarts; r++) {
    std::vector<double> init(static_cast<size_t>(par.clusters) * b.p);
    EXPECT_EQ(fcm_seed(b.x.data(), b.n, b.p, par.clusters, rng, init.data()), FCM_OK);
    FCMRESULT one;
    EXPECT_EQ(fcm_run(b.x.data(), b.n, b.p, par, init.data(), &one), FCM_OK);
    if (objective) objective->push_back(one.objective);
    if (*best < 0 || one.objective < want.objective) {
      want = one;
      *best = r;
    }
  }
  fcm_rng_delete(rng);
  return want;
}

TEST(Fcm, RestartsSideBySideAreTheRunsOneByOne) {
  // Many small groups for fewer clusters: the runs end in different
  // minima.  Iterations of 3000 records in 6 clusters are too small for
  // the pool (a run per thread); those of 6000 in 10 are not (side by side).
  const std::vector<std::vector<double>> groups = {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {0, 3},  {3, 3},
                                                   {6, 3}, {9, 3}, {1, 6}, {8, 6}, {4, 8}, {12, 1}};
  struct Data {
    int groups, per, c;
  };
  for (Data dt : {Data{10, 300, 6}, Data{12, 500, 10}}) {
    Blobs b = make_blobs(6u, {groups.begin(), groups.begin() + dt.groups}, 0.4, dt.per);
    const int c = dt.c, restarts = 7;
    SCOPED_TRACE(testing::Message() << b.n << " records, " << c << " clusters");
    ASSERT_EQ(static_cast<double>(b.n) * c * (b.p + 3) >= FCM_POOL_WORK, c == 10);
    FCMPARAMS par = params(c, 2.0);
    par.tol = 1e-5;
    int best;
    std::vector<double> objective;
    const FCMRESULT want = one_by_one(b, par, 21, restarts, &best, &objective);
    EXPECT_GT(*std::max_element(objective.begin(), objective.end()), want.objective * 1.001) << "one minimum only";
    struct Case {
      int threads, together;
    };
    for (Case k : {Case{7, 0}, Case{7, 3}, Case{3, 1}}) {
      POOL *pool = pool_create(k.threads);
      ASSERT_NE(pool, nullptr);
      par.pool = pool;
      par.together = k.together;
      FCMRESULT res;
      std::vector<int> iters(restarts);
      ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, par, 21, restarts, &res,
                            [&](const FCMSTEP &s) { iters[static_cast<size_t>(s.restart)] = s.iter; }),
                FCM_OK);
      pool_delete(pool);
      SCOPED_TRACE(testing::Message() << k.threads << " threads, " << k.together << " together");
      EXPECT_EQ(res.restart, best);
      EXPECT_EQ(res.iterations, want.iterations);
      EXPECT_EQ(iters[static_cast<size_t>(best)], want.iterations);
      EXPECT_TRUE(res.degrees == want.degrees);
      EXPECT_TRUE(res.centres == want.centres);
      EXPECT_EQ(std::memcmp(&res.objective, &want.objective, sizeof(double)), 0);
    }
  }
}

TEST(Fcm, SeedsAreRecordsAndRepeatable) {
  Blobs b = make_blobs(2u, four_groups, 1.0, 20);
  std::vector<double> c1(4 * 3), c2(4 * 3);
  FCMRNG *r1 = fcm_rng_create(99), *r2 = fcm_rng_create(99);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r1, c1.data()), FCM_OK);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r2, c2.data()), FCM_OK);
  EXPECT_EQ(c1, c2);
  std::vector<double> c3(4 * 3);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r1, c3.data()), FCM_OK);  // the generator moved on
  EXPECT_NE(c1, c3);
  // A seeding that runs out of records to draw (every record on a centre)
  // takes as many draws as any: the generator is left where it is left
  // otherwise.
  const std::vector<double> two = {1, 1, 2, 1};
  std::vector<double> c4(4 * 3), c5(4 * 3), scratch(4);
  FCMRNG *r3 = fcm_rng_create(7), *r4 = fcm_rng_create(7);
  ASSERT_EQ(fcm_seed(two.data(), 4, 1, 4, r3, scratch.data()), FCM_OK);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r4, c4.data()), FCM_OK);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r3, c4.data()), FCM_OK);
  ASSERT_EQ(fcm_seed(b.x.data(), b.n, b.p, 4, r4, c5.data()), FCM_OK);
  EXPECT_EQ(c4, c5);
  fcm_rng_delete(r3);
  fcm_rng_delete(r4);
  fcm_rng_delete(r1);
  fcm_rng_delete(r2);
  for (int q = 0; q < 4; q++) {
    bool found = false;
    for (int j = 0; j < b.n && !found; j++)
      found = std::equal(c1.begin() + q * 3, c1.begin() + q * 3 + 3, b.x.begin() + j * 3);
    EXPECT_TRUE(found) << "centre " << q << " is no record";
  }
}

TEST(Fcm, DegenerateRecords) {
  struct Case {
    const char *what;
    std::vector<double> x;  // one value per record
    int c;
    double m;
  };
  const Case cases[] = {
      // Every record on the first centre: the second cluster has no weight
      // and keeps its centre instead of becoming 0/0.
      {"all equal", {3, 3, 3, 3}, 2, 2.0},
      {"all equal, m 1.5", {3, 3, 3, 3}, 2, 1.5},
      // Fewer distinct records than clusters: centres coincide.
      {"two values, three clusters", {1, 1, 2, 2, 1}, 3, 2.0},
      // Squared distances near 1e-310: 1 / d would overflow.
      {"tiny distances", {0, 1e-155, 3e-155, 4e-155, 9e-155, 1e-154}, 2, 2.0},
      {"one record", {5}, 1, 2.0},
      {"steep fuzzifier", {0, 1, 2, 10, 11, 12}, 2, 1.05},
  };
  POOL *pool = pool_create(4);
  ASSERT_NE(pool, nullptr);
  for (const Case &k : cases) {
    FCMRESULT res;
    int n = static_cast<int>(k.x.size());
    FCMPARAMS par = params(k.c, k.m);
    par.pool = pool;
    ASSERT_EQ(fcm_cluster(k.x.data(), n, 1, par, 1u, 3, &res), FCM_OK) << k.what;
    // Seedings that run out of records to draw take their usual draws, so
    // the starts drawn at once are still those drawn one after another.
    Blobs b;
    b.x = k.x;
    b.n = n;
    b.p = 1;
    int best;
    EXPECT_TRUE(one_by_one(b, params(k.c, k.m), 1u, 3, &best).degrees == res.degrees) << k.what;
    EXPECT_FALSE(std::isnan(res.objective)) << k.what;
    for (double v : res.centres) EXPECT_TRUE(std::isfinite(v)) << k.what;
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      for (int q = 0; q < k.c; q++) s += res.degrees[static_cast<size_t>(j * k.c + q)];
      EXPECT_NEAR(s, 1.0, 1e-12) << k.what << " record " << j;
    }
  }
  pool_delete(pool);
}

TEST(Fcm, StopsAtTheToleranceOrTheIterationLimit) {
  Blobs b = make_blobs(4u, four_groups, 2.0, 100);
  FCMPARAMS par = params(4, 2.0);
  par.max_iter = 3;
  par.tol = 0.0;
  FCMRESULT res;
  ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, par, 1u, 1, &res), FCM_OK);
  EXPECT_EQ(res.iterations, 3);
  EXPECT_FALSE(res.converged);
  par.max_iter = 1000;
  par.tol = 1e-3;
  ASSERT_EQ(fcm_cluster(b.x.data(), b.n, b.p, par, 1u, 1, &res), FCM_OK);
  EXPECT_TRUE(res.converged);
  EXPECT_LT(res.change, 1e-3);
  EXPECT_LT(res.iterations, 1000);
}

TEST(Fcm, BadArguments) {
  std::vector<double> x = {1, 2, 3};
  FCMRESULT res;
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(4, 2.0), 1, 1, &res), FCM_ARGS);  // more clusters than records
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(0, 2.0), 1, 1, &res), FCM_ARGS);
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(2, 1.0), 1, 1, &res), FCM_ARGS);
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(2, NAN), 1, 1, &res), FCM_ARGS);
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(2, 2.0), 1, 0, &res), FCM_ARGS);
  EXPECT_EQ(fcm_cluster(x.data(), 3, 0, params(2, 2.0), 1, 1, &res), FCM_ARGS);
  EXPECT_EQ(fcm_cluster(x.data(), 3, 1, params(3, 2.0), 1, 1, &res), FCM_OK);
}

}  // namespace
