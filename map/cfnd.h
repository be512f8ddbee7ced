// The closed form over d attributes, for the memberships of new points
// (map/assign.h): per-cluster sums of the objects from which a point's
// cost follows in O(c d) instead of O(n c), with an interval sure to hold
// the literal cost.  It is map/cfsums.h and map/cfcost.h with d coordinates
// in place of two; their derivations carry over with the constants that
// depend on d (cfnd.cpp).
//
// For the objects o_j, the weights w_jq = u_jq^alpha + beta >= 0 of
// cluster q and any centre m_q, in exact arithmetic
//
//   E_q(p) = sum_j w_jq |o_j - p|^2 = W_q |p - m_q|^2 - 2 (p - m_q) . A_q + B_q,
//   W_q = sum_j w_jq,  A_q = sum_j w_jq (o_j - m_q),  B_q = sum_j w_jq |o_j - m_q|^2.
//
// The centre is near the weighted mean, so that nothing cancels for objects
// far from the origin with a small spread.
//
// Invariants of a built CFND: every number finite; |computed - exact| <=
// the bound for each of W, A (per coordinate) and B; the same bits for any
// pool and thread count (fixed pieces of objects, combined in their order).
//
// Thread contract: cfn_build writes the record and uses the pool's
// workers, which must not be in use; a built record is read-only and may
// be read by any number of threads (cfn_cost).
#pragma once

#include <vector>

#include "map/cfcost.h"
#include "map/cfsums.h"
#include "util/pool.h"

struct CFND {
  int n = 0, c = 0, d = 0;
  std::vector<double> m;       // c * d centres
  std::vector<double> w, b;    // c: computed W and B
  std::vector<double> a;       // c * d: computed A
  std::vector<double> ew, eb;  // c: bounds of |computed - exact| of W and B
  std::vector<double> ea;      // c * d: of A
  // group[q]: the lowest cluster whose weight column is bit for bit that of
  // q (CFSUMS::group).
  std::vector<int> group;
  double tiny = 0;  // an absolute slack that covers every underflow
};

// The sums of the n objects (obj: d coordinates each, in the order
// dv_fromtab visits the attributes, as map/assign lays them out) and the n
// * c weights w (object after object), in pieces of CFS_PIECE objects on
// the workers of pool (null: here).  n, c, d >= 1.  CFS_OK, or a reason the
// record is not usable (CFS_NOTAPPLICABLE: a coordinate not finite, a
// weight negative, not a number or above 2^600, a sum not finite;
// CFS_NOMEM).
int cfn_build(CFND *s, const double *obj, const double *w, int n, int c, int d, POOL *pool);

// The costs of the point p (d finite coordinates, floats widened): the
// closed form's value of cluster q in est[q], and an interval sure to hold
// the literal cost (the sum the membership computation forms over all n
// objects in their order, whatever its rounding) in lo[q] .. hi[q], 0 <=
// lo <= hi (hi +inf beyond CFC_LIMIT).
void cfn_cost(const CFND *s, const double *p, double *est, double *lo, double *hi);
