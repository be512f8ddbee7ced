// Drawing into RGB images with the pixel rules of the X server the viewer
// draws on.  Circles and lines are computed in exact integer arithmetic:
// offsets from a circle's centre are kept doubled, so that centres on pixel
// edges (odd diameters) stay integral.
#include "picture/image.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "widgets/shades.h"

namespace {

// Pixels x0 .. x1 of row y, clipped.
void span(IMAGE *img, long long x0, long long x1, long long y, IMGRGB c) {
  if (y < 0 || y >= img->height) return;
  x0 = std::max(x0, 0LL);
  x1 = std::min(x1, static_cast<long long>(img->width) - 1);
  if (x0 > x1) return;
  IMGRGB *row = img->pix.data() + static_cast<size_t>(y) * img->width;
  std::fill(row + x0, row + x1 + 1, c);
}

long long isqrt(long long t) {
  long long r = static_cast<long long>(std::sqrt(static_cast<double>(t)));
  while (r * r > t) r--;
  while ((r + 1) * (r + 1) <= t) r++;
  return r;
}

// The largest v of parity p (0 or 1) with v * v <= t, at least p.
long long below(long long t, long long p) {
  long long r = isqrt(t);
  if ((r & 1) != p) r--;
  return r < p ? p : r;
}

// Of the values of parity p, the one nearest to sqrt(t) (t >= 0); a tie
// goes to the larger one when up is set.
long long nearest(long long t, long long p, bool up) {
  long long v = below(t, p);
  long long mid = (v + 1) * (v + 1);
  return (mid < t || (up && mid == t)) ? v + 2 : v;
}

// The zero-width line between two points inside the 16-bit range.  Step i
// along the major axis (length n) moves the minor one by i * m / n rounded,
// halves up; only the steps that land inside the image are visited.
void line16(IMAGE *img, long long x0, long long y0, long long x1, long long y1, IMGRGB c) {
  long long dx = x1 - x0, dy = y1 - y0;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  long long adx = std::llabs(dx), ady = std::llabs(dy);
  bool xmajor = adx >= ady;
  long long n = xmajor ? adx : ady, m = xmajor ? ady : adx;
  long long major0 = xmajor ? x0 : y0;
  int smajor = xmajor ? sx : sy;
  long long limit = (xmajor ? img->width : img->height) - 1;
  // Steps whose major coordinate lies in 0 .. limit.
  long long lo = 0, hi = n;
  if (smajor > 0) {
    lo = std::max(lo, -major0);
    hi = std::min(hi, limit - major0);
  } else {
    lo = std::max(lo, major0 - limit);
    hi = std::min(hi, major0);
  }
  for (long long i = lo; i <= hi; i++) {
    long long j = n ? (2 * m * i + n) / (2 * n) : 0;
    if (xmajor) img_point(img, x0 + sx * i, y0 + sy * j, c);
    else img_point(img, x0 + sx * j, y0 + sy * i, c);
  }
}

}  // namespace

int img_init(IMAGE *img, int w, int h, IMGRGB c) {
  img->width = img->height = 0;
  img->pix.clear();
  if (w < 0 || h < 0) return -1;
  try {
    img->pix.assign(static_cast<size_t>(w) * static_cast<size_t>(h), c);
  } catch (const std::exception &) {  // out of memory, or more than a vector holds
    return -1;
  }
  img->width = w;
  img->height = h;
  return 0;
}

void img_point(IMAGE *img, long long x, long long y, IMGRGB c) {
  if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
  img->pix[static_cast<size_t>(y) * img->width + static_cast<size_t>(x)] = c;
}

void img_paste(IMAGE *img, int x, int y, const IMAGE *src) {
  for (int r = 0; r < src->height; r++)
    for (int c = 0; c < src->width; c++)
      img_point(img, static_cast<long long>(x) + c, static_cast<long long>(y) + r, img_get(src, c, r));
}

int img_shades(IMGSHADES *t, int palette, int colcnt, int white, int shdcnt, double angle) {
  if (colcnt < 0) colcnt = 0;
  int rows = colcnt > 0 ? colcnt : 1;
  int n = shd_count(shdcnt);
  t->colcnt = t->shdcnt = 0;
  t->rgb.clear();
  try {
    t->rgb.resize(static_cast<size_t>(rows) * n);
  } catch (const std::exception &) {
    return -1;
  }
  for (int i = 0; i < rows; i++)
    for (int k = 0; k < n; k++) {
      unsigned short rgb[3];
      shd_prgb(palette, colcnt, white, n, angle, i, k, rgb);
      t->rgb[static_cast<size_t>(i) * n + k] = {shd_channel8(rgb[0]), shd_channel8(rgb[1]), shd_channel8(rgb[2])};
    }
  t->colcnt = colcnt;
  t->shdcnt = n;
  return 0;
}

IMGRGB img_shade(const IMGSHADES *t, RNDPIX p) {
  int row = t->colcnt > 0 && p.cluster >= 0 && p.cluster < t->colcnt ? p.cluster : 0;
  int k = std::clamp(p.shade, 0, t->shdcnt - 1);
  return t->rgb[static_cast<size_t>(row) * t->shdcnt + k];
}

void img_map(IMAGE *img, RNDRECT a, const RNDPIX *map, const IMGSHADES *t) {
  for (int r = 0; r < a.h; r++)
    for (int c = 0; c < a.w; c++)
      img_point(img, static_cast<long long>(a.x) + c, static_cast<long long>(a.y) + r,
                img_shade(t, map[static_cast<size_t>(r) * a.w + c]));
}

void img_rect(IMAGE *img, RNDRECT r, IMGRGB c) {
  for (long long row = 0; row < r.h; row++) span(img, r.x, static_cast<long long>(r.x) + r.w - 1, r.y + row, c);
}

// Row py of the box is Y = 2 (py - y) - d from the centre, doubled; the
// pixels of the row are those with X of d's parity and X^2 + Y^2 < d^2, or
// on the edge with X < 0, or at the top point.
void img_fillcircle(IMAGE *img, int x, int y, int d, IMGRGB c) {
  if (d <= 0) return;
  long long dd = static_cast<long long>(d) * d, p = d & 1;
  long long top = std::max(0LL, -static_cast<long long>(y));
  long long bottom = std::min(static_cast<long long>(d), static_cast<long long>(img->height) - 1 - y);
  for (long long r = top; r <= bottom; r++) {
    long long Y = 2 * r - d, t = dd - Y * Y;
    long long left, right;  // doubled offsets of the first and last pixel
    if (t == 0) {
      if (p || Y >= 0) continue;  // only the top point of an even circle
      left = right = 0;
    } else {
      left = -below(t, p);
      right = below(t - 1, p);  // strictly inside (t is even for odd d)
    }
    span(img, x + (left + d) / 2, x + (right + d) / 2, y + r, c);
  }
}

// The outline takes, for each column of the box where the circle is flatter
// than 45 degrees, the nearest row above and below the centre (halves
// towards the centre), and for each row where it is steeper, the nearest
// column left and right (halves away from it, except on the diagonal).  The
// X server draws the 2 x 2 box's circle as the full ring around its centre.
void img_drawcircle(IMAGE *img, int x, int y, int d, IMGRGB c) {
  if (d <= 0) return;
  long long cx2 = 2LL * x + d, cy2 = 2LL * y + d;  // doubled centre
  if (d == 2) {
    for (int j = -1; j <= 1; j++)
      for (int i = -1; i <= 1; i++)
        if (i || j) img_point(img, cx2 / 2 + i, cy2 / 2 + j, c);
    return;
  }
  long long dd = static_cast<long long>(d) * d, p = d & 1;
  long long c0 = std::max(0LL, -static_cast<long long>(x));
  long long c1 = std::min(static_cast<long long>(d), static_cast<long long>(img->width) - 1 - x);
  for (long long col = c0; col <= c1; col++) {
    long long X = 2 * col - d, Y = nearest(dd - X * X, p, false);
    if (std::llabs(X) > Y) continue;
    img_point(img, x + col, (cy2 - Y) / 2, c);
    img_point(img, x + col, (cy2 + Y) / 2, c);
  }
  long long r0 = std::max(0LL, -static_cast<long long>(y));
  long long r1 = std::min(static_cast<long long>(d), static_cast<long long>(img->height) - 1 - y);
  for (long long row = r0; row <= r1; row++) {
    long long Y = 2 * row - d, t = dd - Y * Y, X = nearest(t, p, true);
    if (std::llabs(Y) > X) continue;
    long long inner = below(t, p);
    if ((inner + 1) * (inner + 1) == t && std::llabs(Y) >= inner) X = inner;
    img_point(img, (cx2 - X) / 2, y + row, c);
    img_point(img, (cx2 + X) / 2, y + row, c);
  }
}

void img_line(IMAGE *img, int x0, int y0, int x1, int y1, IMGRGB c) {
  int end[4];
  if (rnd_clipline(x0, y0, x1, y1, end)) line16(img, end[0], end[1], end[2], end[3], c);
}

namespace {

template <class FILL>
void markers(IMAGE *img, const int *xs, const int *ys, int n, int size, FILL fill, IMGRGB border) {
  for (int j = n - 1; j >= 0; j--) {
    int bx, by, d;
    if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], size, &bx, &by, &d)) continue;
    img_fillcircle(img, bx, by, d, fill(j));
    img_drawcircle(img, bx, by, d, border);
  }
}

}  // namespace

void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, IMGRGB fill, IMGRGB border) {
  markers(img, xs, ys, n, size, [fill](int) { return fill; }, border);
}

void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, const IMGRGB *fills, IMGRGB border) {
  markers(img, xs, ys, n, size, [fills](int j) { return fills[j]; }, border);
}
