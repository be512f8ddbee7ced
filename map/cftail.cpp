// The closed form less the objects a neighbour list leaves out (see
// cftail.h).
//
// Notation as in cfcost.cpp: u = 2^-53, gamma_k, E = sum_j w_j |o_j - p|^2
// over all n objects exactly, E^ the closed form's value, D its bound.
//
// 1. The list's literal cost L'.  What cfcost.cpp proves is that [lo, hi]
//    holds every E (1 + t) + z with |t| <= gamma_{n+4} and |z| <= tiny (a
//    lower end of 0 standing for no bound).  Its step 1 holds for any m <= n
//    of the terms added in any order: L' = sum_{j in list} w_j |o_j - p|^2
//    (1 + theta_j), |theta_j| <= gamma_{n+4}, within tiny.  With X the exact
//    sum of the left-out objects' w_j |o_j - p|^2 (>= 0) and E' = E - X,
//        L' >= E' (1 - gamma) - tiny = E (1 - gamma) - tiny - X (1 - gamma) >= lo - X,
//        L' <= E' (1 + gamma) + tiny = E (1 + gamma) + tiny - X (1 + gamma) <= hi - X,
//    and L' >= 0.
// 2. X from the left-out terms.  Each is t_j = fl(w_j fl(d_j)) = w_j |o_j -
//    p|^2 (1 + theta_j), |theta_j| <= gamma_5 (cfcost.cpp), and their sum S,
//    added in any order, is sum t_j (1 + eta_j), |eta_j| <= gamma_{e-1}: so
//    |S - X| <= gamma_{e+4} X, within tiny again (the underflows of e <= n
//    terms), and with g = gamma_{e+4} (>= 5u):
//        (S - tiny) / (1 + g) <= X <= (S + tiny) / (1 - g) <= (S + tiny)(1 + 2 g).
//    The factors are taken as 1 - 2g and 1 + 3g: the extra g covers the
//    three roundings of each end.
// 3. The new ends: for r = fl(lo - X_hi) > 0, fl(r (1 - 4u)) <= lo - X_hi,
//    else 0; for r = fl(hi - X_lo) > 0, fl(r (1 + 4u)) >= hi - X_lo, else 0
//    (a difference of doubles rounds to 0 only when it is 0); +inf stays.
#include "map/cftail.h"

#include <cassert>
#include <cmath>

void cft_pixel(const CFSUMS *s, const double *w, const double *d, const int *ids, int e, double *lo, double *hi,
               size_t stride, double *sums) {
  assert(e >= 0);
  const int c = s->c;
  const double g = cf_gamma(static_cast<double>(e) + 4), tiny = s->tiny;
  for (int q = 0; q < c; q++) sums[q] = 0;
  for (int i = 0; i < e; i++) {
    const double *wj = w + static_cast<size_t>(ids[i]) * c;
    for (int q = 0; q < c; q++) sums[q] += wj[q] * d[i];
  }
  for (int q = 0; q < c; q++) {
    const double xhi = (sums[q] + tiny) * (1 + 3 * g), xlo = (sums[q] - tiny) * (1 - 2 * g);
    double &l = lo[q * stride], &h = hi[q * stride];
    const double down = l - xhi, up = h - xlo;
    l = down > 0 ? down * (1 - 4 * CF_U) : 0;  // also 0 where lo is (no bound)
    if (h < INFINITY) h = up > 0 ? up * (1 + 4 * CF_U) : 0;
  }
}
