// The closed form's last steps on intervals (see cfdecide.h).
//
// Why it is sound.  Every IEEE operation +, -, *, / rounded to nearest is
// monotone in each argument (non-decreasing, or non-increasing where the
// exact operation is, as 1/x for x > 0), also through underflow and
// overflow.  So a chain of them, evaluated on the lower ends and on the
// upper ends of its arguments in the literal's own order, encloses every
// value the literal can compute from arguments within those intervals.
// The steps of ptl_degrees and rnd_dominance, in order:
//
//   invert   L >= 1e-12 ? 1/L : 1e12.  [lo, hi] all >= 1e-12: [fl(1/hi),
//            fl(1/lo)]; all below: the point 1e12; across: the union
//            [fl(1/hi), max(1e12, fl(1/1e-12))], as any L >= 1e-12 gives at
//            most fl(1/1e-12).
//   crisp    (gamma <= 0) the winner of ptl_degrees is the lowest cluster
//            of greatest inverted cost; the degrees are then one 1 and zeros,
//            whose shade is fixed (crisp_shade).
//   power    gamma 1: nothing; 2: v * v, monotone for v >= 0.  Other gamma:
//            std::pow, which need not be monotone nor correctly rounded.
//            Assumed: for results above 2^-1000, pow is within 2^-46 of the
//            exact power (64 units in the last place; glibc's is within 1).
//            Then for v in [a, b] the literal's pow(v) lies in [pow(a) (1 -
//            2^-44), pow(b) (1 + 2^-44)], both products rounded: the exact
//            power is monotone, and the two roundings and relative errors
//            take less than 2^-45 + 2^-52.  A result below 2^-1000 at the
//            lower end widens it to 0, at the upper end to 2^-999 (past any
//            absolute error of a subnormal result).  A point interval (an
//            exact 1e12, or equal ends) gives exactly the literal's value:
//            the same call on the same bits.
//   sum      ascending, from 0, lower ends and upper ends: [sl, sh].
//   scale    sum > 0 and sum != 1: out *= fl(1/sum).  sl > 0 is needed (else
//            undecided).  [a fl(1/sh), b fl(1/sl)] holds the scaled degree;
//            when 1 lies in [sl, sh], fl(1/sh) <= 1 <= fl(1/sl), so the same
//            interval also holds the unscaled one: no case is left
//            undecided for a sum that may be 1.  Only the point sum 1 keeps
//            the degrees unscaled for sure.
//   floor    x < 1e-12 ? 0 : x, monotone.
//   winner   rnd_dominance: the highest cluster among the greatest degrees
//            (cluster 0 when none is above 0).  With Lm the greatest lower
//            end, the clusters whose upper end reaches Lm are the only ones
//            that can be greatest; if they are all certainly equal to each
//            other, they are exactly the greatest, and the winner is the
//            highest of them.  Certainly equal: the same tie group (weight
//            columns bit for bit the same, hence the same costs on every
//            path), or both the same point after inverting (as two costs
//            below 1e-12, both exactly 1e12): from there on every step does
//            the same operations on the same bits.  Lm > 0 is needed.
//   shade    T (summed from the last cluster to the first), M / T, (M / T -
//            a) * b, * S, the truncation and the clamps are each monotone:
//            the shade is certain when both ends give the same index.
//            (One cluster: M / T is 1, or T is 0, so the result is always
//            cluster 0, shade 0.)
// The scaling and M / T treat a degree and the sum it is part of as
// independent, which costs about a factor 2 in width: nothing for the
// narrow intervals of the closed form (some n u), but an interval across
// 1e-12, a factor 2 or more wide, decides a winner, not a shade.
#include "map/cfdecide.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace {

constexpr double FLOOR = 1e-12, TINY_COST = 1e-12, BIG = 1e12;
constexpr double INV_EDGE = 1 / TINY_COST;  // the largest inverse of a cost >= 1e-12
constexpr double POW_LOW = 0x1p-1000, POW_WIDE = 0x1p-44;
constexpr double DMAX = std::numeric_limits<double>::max();

// rnd_dominance's shade of t = m * S: truncated, limited to 0 .. S-1.
int shade_of(double t, int shdcnt) {
  if (!(t > 0)) return 0;
  if (t >= shdcnt) return shdcnt - 1;
  return static_cast<int>(t);
}

bool same_value(const CFDECIDE *d, const double *pv, int q, int r) {
  return d->group[q] == d->group[r] || pv[q] == pv[r];  // pv: NaN unless a point
}

// The cluster ptl_degrees (lowest: true) or rnd_dominance (highest) picks
// among the greatest of the values in [va, vb], or -1 when not certain.
int certain_top(const CFDECIDE *d, const double *va, const double *vb, const double *pv, bool lowest) {
  double lm = va[0];
  for (int q = 1; q < d->c; q++)
    if (va[q] > lm) lm = va[q];
  int first = -1, last = -1;
  for (int q = 0; q < d->c; q++) {
    if (!(vb[q] >= lm)) continue;
    if (first < 0) first = q;
    else if (!same_value(d, pv, first, q)) return -1;
    last = q;
  }
  return lowest ? first : last;
}

}  // namespace

void cfd_init(CFDECIDE *d, const PTLSET *ps, const int *group, int shdcnt) {
  assert(ps->clusters >= 1 && shdcnt >= 1 && std::isfinite(ps->trexp));
  const int c = ps->clusters;
  const double gamma = ps->trexp;
  d->c = c;
  d->shdcnt = shdcnt;
  d->gamma = gamma;
  d->power = gamma <= 0 ? 0 : gamma == 1 ? 1 : gamma == 2 ? 2 : 3;
  d->a = 1.0 / c;
  d->b = c > 1 ? static_cast<double>(c) / (c - 1) : 1.0;
  d->crisp_shade = shade_of((1.0 / 1.0 - d->a) * d->b * shdcnt, shdcnt);
  d->group = group;
}

bool cfd_pixel(const CFDECIDE *d, const double *lo, const double *hi, size_t stride, double *scratch,
               RNDPIX *out) {
  const int c = d->c;
  if (c == 1) {  // M / T is 1 (or T is 0): m is 0 whatever the cost
    *out = {0, 0};
    return true;
  }
  double *va = scratch, *vb = scratch + c, *pv = scratch + 2 * c;
  for (int q = 0; q < c; q++) {
    const double l = lo[q * stride], h = hi[q * stride];
    if (!(l >= 0 && h >= l)) return false;  // h may be +inf: then 1/h = 0
    if (h < TINY_COST) {
      va[q] = vb[q] = BIG;
    } else {
      va[q] = 1 / h;
      vb[q] = l >= TINY_COST ? 1 / l : (BIG > INV_EDGE ? BIG : INV_EDGE);
    }
    pv[q] = va[q] == vb[q] ? va[q] : std::numeric_limits<double>::quiet_NaN();
  }

  if (d->power == 0) {
    const int win = certain_top(d, va, vb, pv, true);
    if (win < 0) return false;
    *out = {win, d->crisp_shade};
    return true;
  }

  double sl = 0, sh = 0;
  for (int q = 0; q < c; q++) {
    if (d->power == 2) {
      va[q] = va[q] * va[q];
      vb[q] = vb[q] * vb[q];
    } else if (d->power == 3) {
      if (va[q] == vb[q]) {
        va[q] = vb[q] = std::pow(va[q], d->gamma);
      } else {
        const double pl = std::pow(va[q], d->gamma), ph = std::pow(vb[q], d->gamma);
        va[q] = pl < POW_LOW ? 0 : pl * (1 - POW_WIDE);
        vb[q] = (ph < POW_LOW ? 2 * POW_LOW : ph) * (1 + POW_WIDE);
      }
    }
    sl += va[q];
    sh += vb[q];
  }
  if (!(sl > 0 && sh <= DMAX)) return false;
  if (!(sl == 1 && sh == 1)) {
    const double fl = 1 / sh, fh = 1 / sl;
    for (int q = 0; q < c; q++) {
      va[q] *= fl;
      vb[q] *= fh;
    }
  }
  for (int q = 0; q < c; q++) {
    if (!(vb[q] <= DMAX)) return false;
    if (va[q] < FLOOR) va[q] = 0;
    if (vb[q] < FLOOR) vb[q] = 0;
  }

  const int k = certain_top(d, va, vb, pv, false);
  if (k < 0 || !(va[k] > 0)) return false;
  double tl = 0, th = 0;
  for (int q = c - 1; q >= 0; q--) {
    tl += va[q];
    th += vb[q];
  }
  const double ml = (va[k] / th - d->a) * d->b, mh = (vb[k] / tl - d->a) * d->b;
  const int s = shade_of(ml * d->shdcnt, d->shdcnt);
  if (s != shade_of(mh * d->shdcnt, d->shdcnt)) return false;
  *out = {k, s};
  return true;
}
