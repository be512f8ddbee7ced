// The closed form's per-view sums (see cfsums.h): two passes over the
// objects in fixed pieces, the pieces' partial sums combined in piece order.
// The first pass gives W and the centres, the second A and B about them.
//
// Why the bounds hold (u = 2^-53, gamma_k = k u / (1 - k u)).
//
// Plain sums.  s = 0, s = fl(s + t) over the terms of a piece, then the
// pieces' sums added the same way in piece order: a term passes through at
// most Kr = CFS_PIECE + pieces roundings, so the result is sum t_i (1 +
// theta_i) with |theta_i| <= gamma_Kr, and every partial sum is at most
// (1 + gamma_Kr) sum |t_i| in magnitude.
//
// Compensated sums (TWOSUM).  Each TwoSum is error-free: the exact sum S =
// sum t_i equals the final s plus the sum of at most n + pieces error terms
// e_k, each |e_k| <= u |s_k| <= u (1 + gamma_Kr) sum |t|.  The e_k are
// added plainly (Kr roundings again), so their computed sum is within
// gamma_Kr (n + pieces) u (1 + gamma_Kr) sum |t| <= k2/2 sum |t| of theirs,
// k2 = 2 gamma_Kr (n + pieces + 2) u, and the result r = fl(s + e) has
// |r - S| <= u |r| + k2/2 sum |t|.  (k2 <= 2^-42 for n < 2^31.)
//
// The terms.
//   W: the weights themselves, exact and >= 0, so sum |t| = S <= r (1 + 2u)
//      and |W^ - W| <= u W^ + k2 W^ <= (3u + 4 k2) W^ = ew.
//   A: t_j = fl(w fl(x_j - m)) = w (x_j - m)(1 + theta), |theta| <= gamma_2,
//      so |sum t - A| <= gamma_2 / (1 - gamma_2) sum |t|; sum |t| is at most
//      the plain sum of |t| (Abs^) times 1 + 2 gamma_Kr.  Together |A^ - A|
//      <= u |A^| + (k2 + 2.1 u) Abs^ <= 2u |A^| + (6u + 4 k2) Abs^ = ea.
//   B: t_j = fl(w fl(fl(ax^2) + fl(ay^2))), ax = fl(x_j - m): one rounding in
//      each difference (squared: two factors), the add and the product give
//      w |o_j - m|^2 (1 + theta), |theta| <= gamma_5; with sum t <= r (1 +
//      2u), |B^ - B| <= (u + k2 + 5.1 u) B^ <= (9u + 4 k2) B^ = eb.
// Underflow: the relative model above fails only for products that land
// below 2^-1022, each off by at most 2^-1075; over n objects, times a
// weight at most, A and B are off by at most n (2 wmax + 1) 2^-1075 more.
// `tiny` = (4n + 64)(wmax + 1) 2^-1070 exceeds that many times over and is
// added to ea and eb (and, per pixel, to the whole bound: cfcost.cpp).  The
// weights are at most 2^600, so tiny stays below 2^-437, far under the 1e-12
// the costs are compared with, and no sum comes near overflow.
#include "map/cfsums.h"

#include "util/twosum.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr double WMAX = 0x1p600;  // larger weights: not applicable

struct Part1 {  // a piece's first pass, per cluster
  TWOSUM w;
  double sx, sy;
};
struct Part2 {  // a piece's second pass, per cluster
  TWOSUM ax, ay, b;
  double absx, absy;
};
struct PieceInfo {
  bool bad;      // a coordinate not finite, or a weight not in [0, WMAX]
  double wmax;
};

// fn(piece) for every piece, on the pool's workers or here.
template <class F>
void each_piece(POOL *pool, int pieces, F fn) {
  if (pool && pool_size(pool) > 1 && pieces > 1) pool_run(pool, pieces, [&](int t, int) { fn(t); });
  else
    for (int t = 0; t < pieces; t++) fn(t);
}

bool same_column(const double *w, int n, int c, int q, int r) {
  for (size_t j = 0; j < static_cast<size_t>(n); j++)
    if (std::memcmp(&w[j * c + q], &w[j * c + r], sizeof(double)) != 0) return false;
  return true;
}

int build(CFSUMS *s, const double *ox, const double *oy, const double *w, int n, int c, POOL *pool) {
  const int pieces = (n + CFS_PIECE - 1) / CFS_PIECE;
  const size_t pc = static_cast<size_t>(pieces) * c;
  std::vector<Part1> p1(pc);
  std::vector<Part2> p2(pc);
  std::vector<PieceInfo> info(static_cast<size_t>(pieces));
  s->cl.resize(static_cast<size_t>(c));
  s->group.resize(static_cast<size_t>(c));
  s->n = n;
  s->c = c;

  each_piece(pool, pieces, [&](int t) {
    const int j0 = t * CFS_PIECE, j1 = n - j0 < CFS_PIECE ? n : j0 + CFS_PIECE;
    Part1 *part = &p1[static_cast<size_t>(t) * c];
    PieceInfo pi{false, 0};
    for (int q = 0; q < c; q++) part[q] = Part1{{}, 0, 0};
    for (int j = j0; j < j1; j++) {
      const double x = ox[j], y = oy[j];
      pi.bad |= !(std::isfinite(x) && std::isfinite(y));
      const double *wj = w + static_cast<size_t>(j) * c;
      for (int q = 0; q < c; q++) {
        const double v = wj[q];
        pi.bad |= !(v >= 0 && v <= WMAX);
        if (v > pi.wmax) pi.wmax = v;
        part[q].w.add(v);
        part[q].sx += v * x;
        part[q].sy += v * y;
      }
    }
    info[static_cast<size_t>(t)] = pi;
  });
  double wmax = 0;
  for (const PieceInfo &pi : info) {
    if (pi.bad) return CFS_NOTAPPLICABLE;
    if (pi.wmax > wmax) wmax = pi.wmax;
  }
  for (int q = 0; q < c; q++) {
    TWOSUM sw;
    double sx = 0, sy = 0;
    for (int t = 0; t < pieces; t++) {
      const Part1 &part = p1[static_cast<size_t>(t) * c + q];
      sw.merge(part.w);
      sx += part.sx;
      sy += part.sy;
    }
    CFCLUSTER &k = s->cl[static_cast<size_t>(q)];
    k.w = sw.value();
    // The weighted mean, roughly: any centre keeps the identity exact.
    k.mx = k.w > 0 ? sx / k.w : 0;
    k.my = k.w > 0 ? sy / k.w : 0;
    if (!std::isfinite(k.mx) || !std::isfinite(k.my)) return CFS_NOTAPPLICABLE;
  }

  each_piece(pool, pieces, [&](int t) {
    const int j0 = t * CFS_PIECE, j1 = n - j0 < CFS_PIECE ? n : j0 + CFS_PIECE;
    Part2 *part = &p2[static_cast<size_t>(t) * c];
    for (int q = 0; q < c; q++) part[q] = Part2{{}, {}, {}, 0, 0};
    for (int j = j0; j < j1; j++) {
      const double x = ox[j], y = oy[j];
      const double *wj = w + static_cast<size_t>(j) * c;
      for (int q = 0; q < c; q++) {
        const CFCLUSTER &k = s->cl[static_cast<size_t>(q)];
        const double v = wj[q], ax = x - k.mx, ay = y - k.my;
        const double tx = v * ax, ty = v * ay;
        part[q].ax.add(tx);
        part[q].ay.add(ty);
        part[q].absx += std::fabs(tx);
        part[q].absy += std::fabs(ty);
        part[q].b.add(v * (ax * ax + ay * ay));
      }
    }
  });

  const double kr = static_cast<double>(CFS_PIECE) + pieces;
  const double k2 = 2 * cf_gamma(kr) * ((static_cast<double>(n) + pieces + 2) * CF_U);
  s->tiny = (wmax + 1) * 0x1p-1000 * (4.0 * n + 64) * 0x1p-70;
  for (int q = 0; q < c; q++) {
    TWOSUM ax, ay, b;
    double absx = 0, absy = 0;
    for (int t = 0; t < pieces; t++) {
      const Part2 &part = p2[static_cast<size_t>(t) * c + q];
      ax.merge(part.ax);
      ay.merge(part.ay);
      b.merge(part.b);
      absx += part.absx;
      absy += part.absy;
    }
    CFCLUSTER &k = s->cl[static_cast<size_t>(q)];
    k.ax = ax.value();
    k.ay = ay.value();
    k.b = b.value();
    k.ew = (3 * CF_U + 4 * k2) * k.w;
    k.eax = 2 * CF_U * std::fabs(k.ax) + (6 * CF_U + 4 * k2) * absx + s->tiny;
    k.eay = 2 * CF_U * std::fabs(k.ay) + (6 * CF_U + 4 * k2) * absy + s->tiny;
    k.eb = (9 * CF_U + 4 * k2) * k.b + s->tiny;
    const double all[] = {k.w, k.ax, k.ay, k.b, k.ew, k.eax, k.eay, k.eb};
    for (double v : all)
      if (!std::isfinite(v)) return CFS_NOTAPPLICABLE;
  }

  // Tie groups: each cluster against the lowest of every group so far.
  for (int q = 0; q < c; q++) {
    s->group[static_cast<size_t>(q)] = q;
    for (int r = 0; r < q; r++)
      if (s->group[static_cast<size_t>(r)] == r && same_column(w, n, c, q, r)) {
        s->group[static_cast<size_t>(q)] = r;
        break;
      }
  }
  return CFS_OK;
}

}  // namespace

int cfs_build(CFSUMS *s, const double *ox, const double *oy, const double *w, int n, int c, POOL *pool) {
  assert(n >= 1 && c >= 1);
  try {
    return build(s, ox, oy, w, n, c, pool);
  } catch (const std::bad_alloc &) {
    return CFS_NOMEM;
  }
}
