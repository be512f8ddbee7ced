// The closed form over d attributes (see cfnd.h).  The sums are made as
// map/cfsums.cpp makes them, the costs as map/cfcost.cpp makes them, with d
// coordinates; the bounds follow their derivations (u = 2^-53, gamma_k = k
// u / (1 - k u), rounded up by cf_gamma), where only these steps depend on
// the number of coordinates:
//
// Sums.  W and each coordinate of A are as in cfsums.cpp.  A term of B is
// fl(w fl(sum_i fl(a_i^2))), a_i = fl(x_i - m_i): one rounding in each
// difference (squared: two factors), one in each square, d - 1 in the sum
// and one in the product, so it is w |o - m|^2 (1 + theta), |theta| <=
// gamma_{d+3}; with Kr and k2 of cfsums.cpp, |B^ - B| <= (u + k2 +
// 1.1 (d + 3) u) B^ <= ((2 d + 5) u + 4 k2) B^ = eb (2d + 5 = 9 for two).
// Underflow: a term of A or B is off by at most (d wmax + 1) 2^-1075 where
// its products underflow, so `tiny` = (4n + 64)(wmax + 1)(d + 1) 2^-1070.
//
// Costs, for r = p - m computed as r_i = fl(p_i - m_i) (|r_i - R_i| <= u
// |r_i|):
//   s = fl(sum_i fl(r_i^2)) = (sum r_i^2)(1 + theta), |theta| <= gamma_d, so
//     S = |R|^2 <= s (1 + (d + 2) u) to first order;
//   t1 = fl(W^ s): |t1 - W |R|^2| <= (gamma_{d+3} W^ + 2 ew) S <= ((d + 4) u
//     W^ + 3 ew) s;
//   t2 = fl(sum_i fl(r_i A_i^)): twice |t2 - R.A| <= (2 d + 4) u sum_i
//     |fl(r_i A_i^)| + 3 sum_i |r_i| ea_i (gamma_{d+1} for the products and
//     the sum, u for r_i);
//   |B^ - B| <= eb, and the last two operations <= 3 u (t1 + 2 |t2| + B^);
// so D_cf = ((d + 4) u W^ + 3 ew) s + (2 d + 4) u sum |fl(r_i A_i^)| + 3 sum
// |r_i| ea_i + eb + 3 u (t1 + 2 |t2| + B^) bounds |E^ - E|.  The literal
// sum: each term is w |o_j - p|^2 (1 + theta), |theta| <= gamma_{d+3} (as a
// term of B), and at most n - 1 roundings follow it, so |L - E| <=
// gamma_{n+d+2} E (plus underflows within tiny).  Hence L lies in [E^ - D,
// E^ + D], D = D_cf + gamma_{n+d+2} (E^ + D_cf) + tiny, and the ends are
// rounded outwards as in cfcost.cpp.  Every piece keeps the relative slack
// of at least 2^-20 of cfcost.cpp against the roundings of D's own
// evaluation (some 3 d + 20 of them), for d below 2^20.
#include "map/cfnd.h"

#include "util/twosum.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr double WMAX = 0x1p600;  // larger weights: not applicable

// A piece's sums of one cluster: the first pass (W, the weighted sums of
// the coordinates), then the second (A, |A|'s terms, B).
struct Part {
  TWOSUM w, b;
  std::vector<double> sx;      // d
  std::vector<TWOSUM> ax;      // d
  std::vector<double> absx;    // d
  bool bad = false;            // a coordinate not finite, or a weight not in [0, WMAX]
  double wmax = 0;
};

template <class F>
void each_piece(POOL *pool, int pieces, F fn) {
  if (pool && pool_size(pool) > 1 && pieces > 1) pool_run(pool, pieces, [&](int t, int) { fn(t); });
  else
    for (int t = 0; t < pieces; t++) fn(t);
}

int build(CFND *s, const double *obj, const double *w, int n, int c, int d, POOL *pool) {
  const int pieces = (n + CFS_PIECE - 1) / CFS_PIECE;
  const size_t cd = static_cast<size_t>(c) * d;
  std::vector<Part> parts(static_cast<size_t>(pieces) * c);
  for (Part &p : parts) {
    p.sx.assign(static_cast<size_t>(d), 0.0);
    p.ax.assign(static_cast<size_t>(d), TWOSUM{});
    p.absx.assign(static_cast<size_t>(d), 0.0);
  }
  s->n = n, s->c = c, s->d = d;
  s->m.assign(cd, 0.0);
  s->a.assign(cd, 0.0);
  s->ea.assign(cd, 0.0);
  s->w.assign(static_cast<size_t>(c), 0.0);
  s->b.assign(static_cast<size_t>(c), 0.0);
  s->ew.assign(static_cast<size_t>(c), 0.0);
  s->eb.assign(static_cast<size_t>(c), 0.0);
  s->group.assign(static_cast<size_t>(c), 0);
  auto piece = [&](int t, int &j0, int &j1) {
    j0 = t * CFS_PIECE;
    j1 = n - j0 < CFS_PIECE ? n : j0 + CFS_PIECE;
  };

  each_piece(pool, pieces, [&](int t) {
    int j0, j1;
    piece(t, j0, j1);
    Part *part = &parts[static_cast<size_t>(t) * c];
    for (int j = j0; j < j1; j++) {
      const double *x = obj + static_cast<size_t>(j) * d;
      bool finite = true;
      for (int i = 0; i < d; i++) finite &= std::isfinite(x[i]);
      const double *wj = w + static_cast<size_t>(j) * c;
      for (int q = 0; q < c; q++) {
        Part &p = part[q];
        const double v = wj[q];
        p.bad |= !finite || !(v >= 0 && v <= WMAX);
        if (v > p.wmax) p.wmax = v;
        p.w.add(v);
        for (int i = 0; i < d; i++) p.sx[static_cast<size_t>(i)] += v * x[i];
      }
    }
  });
  double wmax = 0;
  for (int q = 0; q < c; q++) {
    TWOSUM sw;
    std::vector<double> sx(static_cast<size_t>(d), 0.0);
    for (int t = 0; t < pieces; t++) {
      const Part &p = parts[static_cast<size_t>(t) * c + q];
      if (p.bad) return CFS_NOTAPPLICABLE;
      if (p.wmax > wmax) wmax = p.wmax;
      sw.merge(p.w);
      for (int i = 0; i < d; i++) sx[static_cast<size_t>(i)] += p.sx[static_cast<size_t>(i)];
    }
    s->w[static_cast<size_t>(q)] = sw.value();
    // The weighted mean, roughly: any centre keeps the identity exact.
    const double wq = s->w[static_cast<size_t>(q)];
    for (int i = 0; i < d; i++) {
      double &mi = s->m[static_cast<size_t>(q) * d + i];
      mi = wq > 0 ? sx[static_cast<size_t>(i)] / wq : 0;
      if (!std::isfinite(mi)) return CFS_NOTAPPLICABLE;
    }
  }

  each_piece(pool, pieces, [&](int t) {
    int j0, j1;
    piece(t, j0, j1);
    Part *part = &parts[static_cast<size_t>(t) * c];
    for (int j = j0; j < j1; j++) {
      const double *x = obj + static_cast<size_t>(j) * d;
      const double *wj = w + static_cast<size_t>(j) * c;
      for (int q = 0; q < c; q++) {
        Part &p = part[q];
        const double v = wj[q], *mq = s->m.data() + static_cast<size_t>(q) * d;
        double sq = 0;
        for (int i = 0; i < d; i++) {
          const double ai = x[i] - mq[i], ti = v * ai;
          p.ax[static_cast<size_t>(i)].add(ti);
          p.absx[static_cast<size_t>(i)] += std::fabs(ti);
          sq += ai * ai;
        }
        p.b.add(v * sq);
      }
    }
  });

  const double U = CF_U;
  const double kr = static_cast<double>(CFS_PIECE) + pieces;
  const double k2 = 2 * cf_gamma(kr) * ((static_cast<double>(n) + pieces + 2) * U);
  s->tiny = (wmax + 1) * 0x1p-1000 * (4.0 * n + 64) * (d + 1.0) * 0x1p-70;
  for (int q = 0; q < c; q++) {
    TWOSUM b;
    std::vector<TWOSUM> ax(static_cast<size_t>(d));
    std::vector<double> absx(static_cast<size_t>(d), 0.0);
    for (int t = 0; t < pieces; t++) {
      const Part &p = parts[static_cast<size_t>(t) * c + q];
      b.merge(p.b);
      for (int i = 0; i < d; i++) {
        ax[static_cast<size_t>(i)].merge(p.ax[static_cast<size_t>(i)]);
        absx[static_cast<size_t>(i)] += p.absx[static_cast<size_t>(i)];
      }
    }
    const size_t qi = static_cast<size_t>(q);
    s->b[qi] = b.value();
    s->ew[qi] = (3 * U + 4 * k2) * s->w[qi];
    s->eb[qi] = ((2.0 * d + 5) * U + 4 * k2) * s->b[qi] + s->tiny;
    bool finite = std::isfinite(s->b[qi]) && std::isfinite(s->ew[qi]) && std::isfinite(s->eb[qi]) &&
                  std::isfinite(s->w[qi]);
    for (int i = 0; i < d; i++) {
      const size_t at = qi * d + i;
      s->a[at] = ax[static_cast<size_t>(i)].value();
      s->ea[at] = 2 * U * std::fabs(s->a[at]) + (6 * U + 4 * k2) * absx[static_cast<size_t>(i)] + s->tiny;
      finite = finite && std::isfinite(s->a[at]) && std::isfinite(s->ea[at]);
    }
    if (!finite) return CFS_NOTAPPLICABLE;
  }

  // Tie groups: each cluster against the lowest of every group so far.
  for (int q = 0; q < c; q++) {
    s->group[static_cast<size_t>(q)] = q;
    for (int r = 0; r < q; r++) {
      if (s->group[static_cast<size_t>(r)] != r) continue;
      bool same = true;
      for (size_t j = 0; j < static_cast<size_t>(n) && same; j++)
        same = std::memcmp(&w[j * c + q], &w[j * c + r], sizeof(double)) == 0;
      if (same) {
        s->group[static_cast<size_t>(q)] = r;
        break;
      }
    }
  }
  return CFS_OK;
}

}  // namespace

int cfn_build(CFND *s, const double *obj, const double *w, int n, int c, int d, POOL *pool) {
  assert(n >= 1 && c >= 1 && d >= 1);
  try {
    return build(s, obj, w, n, c, d, pool);
  } catch (const std::bad_alloc &) {
    return CFS_NOMEM;
  }
}

void cfn_cost(const CFND *s, const double *p, double *est, double *lo, double *hi) {
  constexpr double U = CF_U, INF = std::numeric_limits<double>::infinity();
  const int d = s->d;
  const double g = cf_gamma(static_cast<double>(s->n) + d + 2), tiny = s->tiny;
  for (int q = 0; q < s->c; q++) {
    const size_t qi = static_cast<size_t>(q);
    const double *m = s->m.data() + qi * d, *a = s->a.data() + qi * d, *ea = s->ea.data() + qi * d;
    double sq = 0, t2 = 0, pabs = 0, rerr = 0;
    for (int i = 0; i < d; i++) {
      const double r = p[i] - m[i], pa = r * a[i];
      sq += r * r;
      t2 += pa;
      pabs += std::fabs(pa);
      rerr += std::fabs(r) * ea[i];
    }
    const double w = s->w[qi], b = s->b[qi];
    const double t1 = w * sq;
    const double e = (t1 - 2 * t2) + b;
    const double dcf = ((d + 4.0) * U * w + 3 * s->ew[qi]) * sq + (2.0 * d + 4) * U * pabs + 3 * rerr + s->eb[qi] +
                       3 * U * (t1 + 2 * std::fabs(t2) + std::fabs(b));
    const double dd = dcf + g * (e + dcf) + tiny;
    const double up = (e + dd) * (1 + 4 * U), down = e - dd;
    est[q] = e;
    lo[q] = down > 0 ? down * (1 - 4 * U) : 0;
    hi[q] = up <= CFC_LIMIT ? up : INF;
  }
}
