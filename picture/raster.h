// The X server's pixel rules for the viewer's drawing requests, over any
// pixel store: zero-width lines, filled circles and circle outlines.  The
// image (image.h) and the viewer's picture in pixel values (pixbuf.h) both
// draw through these, so a picture drawn into memory has the pixels a
// 24-bit TrueColor server sets for the same requests.  Everything is exact
// integer arithmetic: offsets from a circle's centre are kept doubled, so
// that centres on pixel edges (odd diameters) stay integral.
//
// A target T says where the pixels go and what may be touched:
//   long long x0, y0, x1, y1;                           the clip box, inclusive (empty when x0 > x1)
//   void span(long long xa, long long xb, long long y);  pixels xa .. xb of row y, all inside the box
//   void point(long long x, long long y);                one pixel inside the box
// The rules call span and point only for pixels inside the box, so the work
// of a drawing grows with the pixels it sets there, not with its size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "map/render.h"

namespace raster {

inline long long isqrt(long long t) {
  long long r = static_cast<long long>(std::sqrt(static_cast<double>(t)));
  while (r * r > t) r--;
  while ((r + 1) * (r + 1) <= t) r++;
  return r;
}

// The largest v of parity p (0 or 1) with v * v <= t, at least p.
inline long long below(long long t, long long p) {
  long long r = isqrt(t);
  if ((r & 1) != p) r--;
  return r < p ? p : r;
}

// Of the values of parity p, the one nearest to sqrt(t) (t >= 0); a tie
// goes to the larger one when up is set.
inline long long nearest(long long t, long long p, bool up) {
  long long v = below(t, p);
  long long mid = (v + 1) * (v + 1);
  return (mid < t || (up && mid == t)) ? v + 2 : v;
}

// Floor and ceiling of a / b for b > 0.
inline long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

template <class T>
void point_clipped(T &t, long long x, long long y) {
  if (x >= t.x0 && x <= t.x1 && y >= t.y0 && y <= t.y1) t.point(x, y);
}

template <class T>
void span_clipped(T &t, long long xa, long long xb, long long y) {
  if (y < t.y0 || y > t.y1) return;
  xa = std::max(xa, t.x0);
  xb = std::min(xb, t.x1);
  if (xa <= xb) t.span(xa, xb, y);
}

// The zero-width line between two points inside the 16-bit range.  Step i
// along the major axis (length n) moves the minor one by j(i) = i * m / n
// rounded, halves up (away from the start): j(i) = floor((2 m i + n) / 2n).
// Only the steps whose pixel lies in the box are visited: those whose
// major coordinate lies in the box, and, as j grows with i, those between
// the first and the last step whose minor coordinate does.
template <class T>
void line16(T &t, long long x0, long long y0, long long x1, long long y1) {
  const long long dx = x1 - x0, dy = y1 - y0;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const long long adx = std::llabs(dx), ady = std::llabs(dy);
  const bool xmajor = adx >= ady;
  const long long n = xmajor ? adx : ady, m = xmajor ? ady : adx;
  const long long major0 = xmajor ? x0 : y0, minor0 = xmajor ? y0 : x0;
  const int smajor = xmajor ? sx : sy, sminor = xmajor ? sy : sx;
  const long long mlo = xmajor ? t.x0 : t.y0, mhi = xmajor ? t.x1 : t.y1;  // major clip
  const long long nlo = xmajor ? t.y0 : t.x0, nhi = xmajor ? t.y1 : t.x1;  // minor clip
  // Steps whose major coordinate major0 + smajor i lies in mlo .. mhi.
  long long lo = 0, hi = n;
  if (smajor > 0) lo = std::max(lo, mlo - major0), hi = std::min(hi, mhi - major0);
  else lo = std::max(lo, major0 - mhi), hi = std::min(hi, major0 - mlo);
  // The minor offsets j allowed, then the steps that give them.
  const long long jlo = sminor > 0 ? nlo - minor0 : minor0 - nhi;
  const long long jhi = sminor > 0 ? nhi - minor0 : minor0 - nlo;
  if (m == 0) {
    if (jlo > 0 || jhi < 0) return;
  } else {
    lo = std::max(lo, ceil_div(2 * n * jlo - n, 2 * m));           // j(i) >= jlo
    hi = std::min(hi, floor_div(2 * n * (jhi + 1) - n - 1, 2 * m));  // j(i) <= jhi
  }
  if (lo > hi) return;
  // j(i) step by step: the numerator 2 m i + n grows by 2 m, j by one each
  // time it passes a multiple of 2 n (at most once a step, as m <= n).
  const long long den = n ? 2 * n : 1;
  long long j = n ? (2 * m * lo + n) / den : 0, rest = n ? (2 * m * lo + n) - den * j : 0;
  for (long long i = lo; i <= hi; i++) {
    if (xmajor) t.point(x0 + sx * i, y0 + sy * j);
    else t.point(x0 + sx * j, y0 + sy * i);
    if ((rest += 2 * m) >= den) rest -= den, j++;
  }
}

}  // namespace raster

// The zero-width line from (x0, y0) to (x1, y1), both ends included, as
// the viewer draws it: ends beyond the protocol's 16-bit coordinates are
// first moved along the line into that range (rnd_clipline).
template <class T>
void ras_line(T &t, int x0, int y0, int x1, int y1) {
  int end[4];
  if (t.x0 <= t.x1 && t.y0 <= t.y1 && rnd_clipline(x0, y0, x1, y1, end))
    raster::line16(t, end[0], end[1], end[2], end[3]);
}

// XFillArc of a full circle in the d x d box with its top left corner at
// (x, y): centre (x + d/2, y + d/2), diameter d.  Row py of the box is
// Y = 2 (py - y) - d from the centre, doubled; its pixels are those with X
// of d's parity and X^2 + Y^2 < d^2, or on the edge with X < 0, or at the
// top point.  Nothing for d <= 0.
template <class T>
void ras_fillcircle(T &t, int x, int y, int d) {
  if (d <= 0) return;
  const long long dd = static_cast<long long>(d) * d, p = d & 1;
  const long long top = std::max(0LL, t.y0 - y), bottom = std::min(static_cast<long long>(d), t.y1 - y);
  for (long long r = top; r <= bottom; r++) {
    long long Y = 2 * r - d, u = dd - Y * Y;
    long long left, right;  // doubled offsets of the first and last pixel
    if (u == 0) {
      if (p || Y >= 0) continue;  // only the top point of an even circle
      left = right = 0;
    } else {
      left = -raster::below(u, p);
      right = raster::below(u - 1, p);  // strictly inside (u is even for odd d)
    }
    raster::span_clipped(t, x + (left + d) / 2, x + (right + d) / 2, y + r);
  }
}

// XDrawArc of the same circle: one pixel wide and 8-connected.  For each
// column of the box where the circle is flatter than 45 degrees, the
// nearest row above and below the centre (halves towards the centre), and
// for each row where it is steeper, the nearest column left and right
// (halves away from it, except on the diagonal).  The server draws the
// 2 x 2 box's circle as the full ring around its centre.
template <class T>
void ras_drawcircle(T &t, int x, int y, int d) {
  if (d <= 0) return;
  const long long cx2 = 2LL * x + d, cy2 = 2LL * y + d;  // doubled centre
  if (d == 2) {
    for (int j = -1; j <= 1; j++)
      for (int i = -1; i <= 1; i++)
        if (i || j) raster::point_clipped(t, cx2 / 2 + i, cy2 / 2 + j);
    return;
  }
  const long long dd = static_cast<long long>(d) * d, p = d & 1;
  const long long c0 = std::max(0LL, t.x0 - x), c1 = std::min(static_cast<long long>(d), t.x1 - x);
  for (long long col = c0; col <= c1; col++) {
    long long X = 2 * col - d, Y = raster::nearest(dd - X * X, p, false);
    if (std::llabs(X) > Y) continue;
    raster::point_clipped(t, x + col, (cy2 - Y) / 2);
    raster::point_clipped(t, x + col, (cy2 + Y) / 2);
  }
  const long long r0 = std::max(0LL, t.y0 - y), r1 = std::min(static_cast<long long>(d), t.y1 - y);
  for (long long row = r0; row <= r1; row++) {
    long long Y = 2 * row - d, u = dd - Y * Y, X = raster::nearest(u, p, true);
    if (std::llabs(Y) > X) continue;
    long long inner = raster::below(u, p);
    if ((inner + 1) * (inner + 1) == u && std::llabs(Y) >= inner) X = inner;
    raster::point_clipped(t, (cx2 - X) / 2, y + row);
    raster::point_clipped(t, (cx2 + X) / 2, y + row);
  }
}
