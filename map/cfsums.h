// The closed form's per-view sums.  For the n objects o_j = (x_j, y_j)
// and the weights w_jq = u_jq^alpha + beta >= 0 of cluster q, the literal
// cost of a point p is, in exact arithmetic,
//
//   E_q(p) = sum_j w_jq |o_j - p|^2 = W_q |p - m_q|^2 - 2 (p - m_q) . A_q + B_q,
//   W_q = sum_j w_jq,  A_q = sum_j w_jq (o_j - m_q),  B_q = sum_j w_jq |o_j - m_q|^2,
//
// for ANY centre m_q (expand |(o_j - m) - (p - m)|^2).  The centre is a
// pair of doubles near the weighted mean, so that A_q is small and nothing
// cancels for objects far from the origin with a small spread; it is then
// exact by definition, and only W, A and B carry errors, bounded here.
//
// Invariants of a built CFSUMS: every number finite; |computed - exact|
// <= the bound for each of W, A (per axis) and B; the same bits for any
// pool and thread count (fixed pieces of objects, combined in their order).
//
// Thread contract: cfs_build writes the record and uses the pool's
// workers, which must not be in use; a built record is read-only and may
// be read by any number of threads.
#pragma once

#include <vector>

#include "util/pool.h"

// Unit roundoff of double: |fl(z) - z| <= CF_U |z| and <= CF_U |fl(z)| for
// a result z in the normal range, rounded to nearest.
constexpr double CF_U = 0x1p-53;

// gamma_k = k u / (1 - k u), rounded up: for k u <= 2^-21 (k up to 2^32),
// 1 / (1 - k u) <= 1 + 2 k u <= 1 + 2^-20, and the factor 1 + 2^-19 leaves
// room for the rounding of the product (k u itself is exact).
constexpr double cf_gamma(double k) { return k * CF_U * (1 + 0x1p-19); }

struct CFCLUSTER {
  double mx, my;       // the centre m
  double w, ax, ay, b; // computed W, A = (ax, ay), B
  double ew, eax, eay, eb;  // bounds of |computed - exact| of each
};

struct CFSUMS {
  int n = 0, c = 0;
  std::vector<CFCLUSTER> cl;  // c clusters
  // group[q]: the lowest cluster whose weight column is bit for bit that of
  // q.  Such clusters get bit-identical costs on every path, so their ties
  // are exact.
  std::vector<int> group;
  // An absolute slack that covers every underflow of the closed form and of
  // the literal sum, (4n + 64) (wmax + 1) 2^-1070 (see cfsums.cpp).
  double tiny = 0;
};

// Results of cfs_build.
enum {
  CFS_OK = 0,
  CFS_NOTAPPLICABLE = 1,  // a coordinate not finite, a weight negative, not a
                          // number or above 2^600, or a sum not finite
  CFS_NOMEM = 2,
};

// The sums of the n objects (ox, oy: their axis values) and the n * c
// weights w (object after object), in pieces of CFS_PIECE objects on the
// workers of pool (null: here).  n >= 1, c >= 1.  CFS_OK, or a reason the
// record is not usable (its contents are then unspecified).
constexpr int CFS_PIECE = 4096;
int cfs_build(CFSUMS *s, const double *ox, const double *oy, const double *w, int n, int c, POOL *pool);
