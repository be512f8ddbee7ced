// Membership degrees of a point from its distances to the objects.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "cluster/ptlset.h"
#include "cluster_support.h"

namespace {

struct Result {
  int win;
  std::vector<double> out;
};

Result exec(const PTLSET *ps, const std::vector<double> &d, const int *ids, int k) {
  std::vector<double> out(static_cast<size_t>(ps->clusters), -7.0);
  int w = ptl_exec(ps, d.data(), ids, k, out.data());
  return {w, out};
}

TEST(Membership, TwoObjectsTwoClusters) {
  PTLSET *ps = ptl_make(2, 2, 0, 1, {1, 0, 0, 1});
  Result r = exec(ps, {1, 4}, nullptr, 0);
  EXPECT_EQ(r.win, 0);
  EXPECT_DOUBLE_EQ(r.out[0], 0.8);
  EXPECT_DOUBLE_EQ(r.out[1], 0.2);
  // The same point seen the other way round.
  r = exec(ps, {4, 1}, nullptr, 0);
  EXPECT_EQ(r.win, 1);
  EXPECT_DOUBLE_EQ(r.out[0], 0.2);
  ptl_delete(ps);
}

TEST(Membership, ZeroDistancesGiveEqualShares) {
  PTLSET *ps = ptl_make(3, 2, 0, 1, {1, 0, 0, 0, 1, 0, 0.2, 0.3, 0.5});
  for (const auto &d : {std::vector<double>{0, 0, 0}, std::vector<double>{0, -1, -0.0}}) {
    Result r = exec(ps, d, nullptr, 0);
    EXPECT_EQ(r.win, 0);
    for (double v : r.out) EXPECT_DOUBLE_EQ(v, 1.0 / 3);
  }
  ptl_delete(ps);
}

TEST(Membership, CrispAssignmentAndTies) {
  PTLSET *crisp = ptl_make(3, 1, 0, 0, {0.5, 0.2, 0.3, 0.1, 0.6, 0.3});
  Result r = exec(crisp, {2, 3}, nullptr, 0);
  // Costs 1.3, 2.2, 1.5: cluster 0 is cheapest.
  EXPECT_EQ(r.win, 0);
  EXPECT_EQ(r.out, (std::vector<double>{1, 0, 0}));
  ptl_delete(crisp);

  PTLSET *tie = ptl_make(3, 1, 0, 1, {0.4, 0.2, 0.2});
  r = exec(tie, {5}, nullptr, 0);  // costs 2, 1, 1
  EXPECT_EQ(r.win, 1);  // equal costs: the lower index
  EXPECT_DOUBLE_EQ(r.out[1], r.out[2]);
  ptl_delete(tie);
}

TEST(Membership, TinyAndBadCostsInvertTo1e12) {
  // A negative offset makes cluster 1's cost negative; it wins with 1e12.
  PTLSET *neg = ptl_make(3, 1, -0.5, 0, {0.9, 0.1, 0.7});
  Result r = exec(neg, {2}, nullptr, 0);
  EXPECT_EQ(r.win, 1);
  ptl_delete(neg);
  // Unless an earlier cluster has 1e12 as well.
  PTLSET *both = ptl_make(3, 1, -0.5, 0, {0.1, 0.1, 0.7});
  EXPECT_EQ(exec(both, {2}, nullptr, 0).win, 0);
  ptl_delete(both);

  // A not-a-number distance poisons every cost: all become 1e12.
  PTLSET *ps = ptl_make(2, 2, 0, 1, {1, 0, 0, 1});
  r = exec(ps, {NAN, 1}, nullptr, 0);
  EXPECT_EQ(r.win, 0);
  EXPECT_DOUBLE_EQ(r.out[0], 0.5);
  EXPECT_DOUBLE_EQ(r.out[1], 0.5);

  // Costs 1 and 1e13: the second share, 1e-13, is cut to exactly 0.
  PTLSET *far = ptl_make(2, 1, 0, 1, {1, 0, 0, 1});
  r = exec(far, {1, 1e13}, nullptr, 0);
  EXPECT_EQ(r.out[1], 0.0);
  EXPECT_LT(r.out[0] + r.out[1], 1.0);
  ptl_delete(far);
  ptl_delete(ps);
}

TEST(Membership, NeighbourEntriesNameTheirObjects) {
  // Five objects, each all in one of two clusters.
  PTLSET *ps = ptl_make(2, 2, 0, 1, {1, 0, 1, 0, 1, 0, 0, 1, 0, 1});
  const int ids[] = {3, 1};
  Result r = exec(ps, {1, 4}, ids, 2);  // object 3 (cluster 1) is the nearer
  EXPECT_EQ(r.win, 1);
  EXPECT_DOUBLE_EQ(r.out[1], 0.8);
  EXPECT_EQ(exec(ps, {1, 4}, ids, -2).out, r.out);
  // k = n: by object index, ids not consulted (null would crash otherwise).
  r = exec(ps, {1, 4, 4, 1, 1}, nullptr, 5);
  Result all = exec(ps, {1, 4, 4, 1, 1}, nullptr, 0);
  EXPECT_EQ(r.out, all.out);
  EXPECT_EQ(exec(ps, {1, 4, 4, 1, 1}, nullptr, -7).out, all.out);
  // Costs: cluster 0 gets 1 + 4 + 4, cluster 1 gets 1 + 1.
  EXPECT_EQ(all.win, 1);
  EXPECT_DOUBLE_EQ(all.out[1], (1 / 2.0) / (1 / 2.0 + 1 / 9.0));
  ptl_delete(ps);
}

// The computation written out literally, one power call per term.
int reference_exec(const PTLSET *ps, const double *dists, const int *ids, int k, double *out) {
  int c = ps->clusters, n = ps->objects;
  for (int q = 0; q < c; q++) out[q] = 0;
  bool nb = k != 0 && std::abs(k) < n;
  int m = nb ? std::abs(k) : n;
  for (int i = 0; i < m; i++) {
    double d = dists[i];
    if (d <= 0) continue;
    int j = nb ? ids[i] : i;
    for (int q = 0; q < c; q++) {
      double u = ps->rows[j][q];
      double p = ps->msexp == 2 ? u * u : ps->msexp == 1 ? u : std::pow(u, ps->msexp);
      out[q] += (p + ps->msoff) * d;
    }
  }
  int win = 0;
  for (int q = 0; q < c; q++) {
    out[q] = out[q] >= 1e-12 ? 1 / out[q] : 1e12;
    if (out[q] > out[win]) win = q;
  }
  if (ps->trexp <= 0) {
    for (int q = 0; q < c; q++) out[q] = q == win ? 1 : 0;
    return win;
  }
  double s = 0;
  for (int q = 0; q < c; q++) {
    if (ps->trexp == 2) out[q] = out[q] * out[q];
    else if (ps->trexp != 1) out[q] = std::pow(out[q], ps->trexp);
    s += out[q];
  }
  if (s > 0 && s != 1)
    for (int q = 0; q < c; q++) out[q] *= 1 / s;
  for (int q = 0; q < c; q++)
    if (out[q] < 1e-12) out[q] = 0;
  return win;
}

TEST(Membership, SameBitsAsTheLiteralComputation) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  const double alphas[] = {1, 2, 0.5, 3.25}, betas[] = {0, 0.125, -0.3}, gammas[] = {0, 1, 2, 1.5};
  for (double a : alphas)
    for (double b : betas)
      for (double g : gammas) {
        int c = 1 + static_cast<int>(rng() % 11), n = 1 + static_cast<int>(rng() % 40);  // 1 to 11 clusters
        std::vector<double> degs(static_cast<size_t>(c * n));
        for (double &u : degs) u = rng() % 7 == 0 ? 0.0 : unit(rng);
        PTLSET *ps = ptl_make(c, a, b, g, degs);
        for (int k : {0, 1, 3, -2, n, n + 1}) {
          std::vector<double> d(static_cast<size_t>(n));
          std::vector<int> ids(static_cast<size_t>(n));
          for (int i = 0; i < n; i++) {
            d[i] = rng() % 9 == 0 ? 0.0 : unit(rng) * 50;
            ids[i] = static_cast<int>(rng() % static_cast<unsigned>(n));
          }
          std::vector<double> got(static_cast<size_t>(c)), want(static_cast<size_t>(c));
          int wg = ptl_exec(ps, d.data(), ids.data(), k, got.data());
          int ww = reference_exec(ps, d.data(), ids.data(), k, want.data());
          EXPECT_EQ(wg, ww);
          EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
              << "alpha " << a << " beta " << b << " gamma " << g << " k " << k;
        }
        ptl_delete(ps);
      }
}

}  // namespace
