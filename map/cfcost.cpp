// The closed form's cost intervals (see cfcost.h).
//
// Notation: u = 2^-53, gamma_k = k u / (1 - k u); fl() is a double
// operation rounded to nearest; p = (x, y) the pixel, o_j the objects,
// w_j >= 0 the cluster's weights; E = sum_j w_j |o_j - p|^2 exactly.
//
// 1. The literal sum L and E.  Each term of L is fl(w fl(fl(dx^2) +
//    fl(dy^2))) with dx = fl(x_j - x): one rounding in each difference
//    (two factors once squared), the add and the product, so it is
//    w |o_j - p|^2 (1 + theta), |theta| <= gamma_5 (both squares are >= 0,
//    so their sum's relative error is that of the larger factor).  L adds
//    m <= n such terms, all >= 0, one after the other from 0: the first add
//    is exact, each term passes through at most m - 1 more roundings.  So
//    L = sum_j w_j |o_j - p|^2 (1 + theta_j), |theta_j| <= gamma_{n+4}, and
//    |L - E| <= gamma_{n+4} E.  Terms left out because their distance is
//    0 have |o_j - p|^2 < 2^-1073 (their squares underflowed); they and
//    every other underflow are within `tiny` (cfsums.cpp).
//
// 2. The closed form.  With m the centre and W, A, B the exact sums about
//    it (cfsums.h), E = W |r|^2 - 2 r.A + B for r = p - m.  Computed:
//      rx = fl(x - mx), ry = fl(y - my)        |rx - Rx| <= u |rx|
//      s = fl(fl(rx^2) + fl(ry^2))             s = (rx^2 + ry^2)(1 + t2)
//      t1 = fl(W^ s)
//      t2 = fl(fl(rx Ax^) + fl(ry Ay^))
//      E^ = fl(fl(t1 - 2 t2) + B^)
//    and, with ew, eax, eay, eb the bounds of W^, A^, B^:
//    a. |t1 - W|R|^2| <= (gamma_3 W^ + (W^ + ew)(2u + u^2) + ew) S, S =
//       rx^2 + ry^2 <= s (1 + 4u), since |rx^2 - Rx^2| <= (2u + u^2) rx^2;
//       so <= (gamma_5 W^ + 2 ew) S <= (6u W^ + 3 ew) s.
//    b. |t2 - R.A| <= gamma_3 (|rx Ax^| + |ry Ay^|) + (1 + u)(|rx| eax +
//       |ry| eay), and |rx Ax^| <= |fl(rx Ax^)| (1 + u); twice that is at
//       most 8u (|fl(rx Ax^)| + |fl(ry Ay^)|) + 3 (|rx| eax + |ry| eay).
//    c. |B^ - B| <= eb.
//    d. the two last operations: <= gamma_2 (t1 + 2 |t2| + B^) <= 3u (..).
//    D_cf = (6u W^ + 3 ew) s + 8u (|fl(rx Ax^)| + |fl(ry Ay^)|)
//           + 3 (|rx| eax + |ry| eay) + eb + 3u (t1 + 2 |t2| + B^)
//    bounds |E^ - E|.
//
// 3. Together: E <= E^ + D_cf, so |L - E^| <= D = D_cf + gamma_{n+4}
//    (E^ + D_cf) + tiny, and L lies in [E^ - D, E^ + D] (and L >= 0).
//    Every piece of D has a relative slack of at least 2^-20 (gamma_k is
//    rounded up by that much, the constants above by far more): more than
//    the some twenty roundings of D's own evaluation can take away.  The
//    ends are rounded outwards: fl(fl(E^ + D)(1 + 4u)) >= E^ + D, and for
//    v = fl(E^ - D) > 0, fl(v (1 - 4u)) <= E^ - D.
//
// Size: D is about (n + 30) u E near the centre of the mass and for any
// pixel where W |p - m|^2 dominates: some 1.1e-10 relative at n = 10^6.
#include "map/cfcost.h"

#include <cassert>
#include <cmath>
#include <limits>

void cfc_row(const CFSUMS *s, const double *hx, int npx, double y, double *lo, double *hi) {
  assert(npx >= 0 && s->c >= 1);
  constexpr double U = CF_U, INF = std::numeric_limits<double>::infinity();
  const double g = cf_gamma(static_cast<double>(s->n) + 4), tiny = s->tiny;
  for (int q = 0; q < s->c; q++) {
    const CFCLUSTER &k = s->cl[static_cast<size_t>(q)];
    const double ry = y - k.my, sy = ry * ry, pya = ry * k.ay;
    const double cs = 6 * U * k.w + 3 * k.ew;
    const double fixed = 8 * U * std::fabs(pya) + 3 * std::fabs(ry) * k.eay + k.eb;
    double *l = lo + static_cast<size_t>(q) * npx, *h = hi + static_cast<size_t>(q) * npx;
    for (int p = 0; p < npx; p++) {
      const double rx = hx[p] - k.mx;
      const double sq = rx * rx + sy;
      const double t1 = k.w * sq;
      const double pxa = rx * k.ax;
      const double t2 = pxa + pya;
      const double e = (t1 - 2 * t2) + k.b;
      const double dcf = cs * sq + 8 * U * std::fabs(pxa) + 3 * std::fabs(rx) * k.eax + fixed +
                         3 * U * (t1 + 2 * std::fabs(t2) + std::fabs(k.b));
      const double d = dcf + g * (e + dcf) + tiny;
      const double up = (e + d) * (1 + 4 * U), down = e - d;
      l[p] = down > 0 ? down * (1 - 4 * U) : 0;
      h[p] = up <= CFC_LIMIT ? up : INF;
    }
  }
}
