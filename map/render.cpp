// Headless half of the membership map (see render.h).
#include "map/render.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float FLOAT_LIMIT = std::numeric_limits<float>::max();  // an empty range's ends

// A position in pixels truncated towards zero, or RND_HIDDEN when it is not
// a number or lies outside the 32-bit range (tested in double, so the
// conversion itself is always defined).
int to_pixel(double t) {
  // The lower bound is one below INT_MIN because truncation moves towards zero: -2147483648.5
  // still converts. The negated test also catches NaN, for which both comparisons are false.
  if (!(t > -2147483649.0 && t < 2147483648.0)) return RND_HIDDEN;
  return static_cast<int>(t);
}

}  // namespace

float rnd_float(double v) {
  // 0x1.ffffffp127 is half-way between the largest float and 2^128; from
  // there on the rounding goes up.
  if (v >= 0x1.ffffffp127) return std::numeric_limits<float>::infinity();
  if (v <= -0x1.ffffffp127) return -std::numeric_limits<float>::infinity();
  // Values between the largest float and the half-way point round down to that float, but
  // converting them directly would be undefined.
  if (v > FLOAT_LIMIT) return FLOAT_LIMIT;
  if (v < -FLOAT_LIMIT) return -FLOAT_LIMIT;
  return static_cast<float>(v);
}

void rnd_interval(float min, float max, double *lo, double *hi) {
  double l = min <= -FLOAT_LIMIT ? -std::numeric_limits<double>::infinity() : static_cast<double>(min);
  double h = max >= FLOAT_LIMIT ? std::numeric_limits<double>::infinity() : static_cast<double>(max);
  // Returning here avoids forming a difference of two infinities.
  if (std::isinf(l) && std::isinf(h)) {
    *lo = l;
    *hi = h;
    return;
  }
  // The width is rounded to single precision, as the range itself is.
  float w = rnd_float(h - l);
  // An empty range arrives as min = FLOAT_LIMIT and max = -FLOAT_LIMIT. Neither is turned into an
  // infinity above, and the negative width marks it.
  if (w < 0) {
    *lo = 0;
    *hi = 1;
  } else if (w == 0) {
    *lo = l - 1;
    *hi = h + 1;
  } else {
    // A range of 2 .. 12 gets a margin of 0.5 and shows 1.5 .. 12.5. With just one end infinite
    // the width and margin are infinite too, so both ends come out infinite.
    double m = 0.05 * static_cast<double>(w);
    *lo = l - m;
    *hi = h + m;
  }
}

void rnd_setmarks(ATTSET *set, int hatt, int vatt) {
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = i == hatt ? 0 : i == vatt ? 1 : -1;
}

void rnd_geometry(RNDGEOM *g, const RNDAXES *ax, int w, int h, const double *norm) {
  // w and h must be at least 2, as the steps are divided by one less than the pixel count.
  g->sx = (ax->hmax - ax->hmin) / (w - 1);
  g->sy = (ax->vmax - ax->vmin) / (h - 1);
  g->hmin = ax->hmin;
  g->vmax = ax->vmax;
  if (norm) {
    // Normalising hmin + px * sx gives h0 + px * hs: the term enters the start only, since it
    // cancels out of a step. With factor 2, term -1, hmin 3 and sx 0.5, h0 is 5 and hs is 1, so
    // column 4 stands for 9, the normalised 5.
    g->h0 = norm[0] * ax->hmin + norm[1];
    g->hs = norm[0] * g->sx;
    g->v0 = norm[2] * ax->vmax + norm[3];
    g->vs = norm[2] * g->sy;
  } else {
    g->h0 = ax->hmin;
    g->hs = g->sx;
    g->v0 = ax->vmax;
    g->vs = g->sy;
  }
}

// Computed from px directly rather than by adding up steps, so a pixel has the same value
// whichever area it is painted with.
float rnd_colval(const RNDGEOM *g, int px) { return rnd_float(g->h0 + px * g->hs); }
float rnd_rowval(const RNDGEOM *g, int py) { return rnd_float(g->v0 - py * g->vs); }

RNDDOM rnd_dommeasure(const double *degs, int c) {
  double top = 0, sum = 0;
  int k = 0;
  // Going down from the last cluster with a strict comparison overall would favour the highest
  // index, which is how ties are settled.
  for (int q = c - 1; q >= 0; q--) {
    sum += degs[q];
    if (degs[q] > top) {
      top = degs[q];
      k = q;
    }
  }
  double a = 1.0 / c;
  double b = c > 1 ? static_cast<double>(c) / (c - 1) : 1.0;
  // Degrees 0.7, 0.1, 0.1, 0.1 give (0.7 - 0.25) * 4/3 = 0.6. A NaN sum fails the test and yields
  // 0. A single cluster always gives 0, as its share equals 1/c.
  return {k, sum > 0 ? (top / sum - a) * b : 0.0};
}

RNDPIX rnd_dominance(const double *degs, int c, int shdcnt) {
  const RNDDOM dom = rnd_dommeasure(degs, c);
  // Limited in double before the conversion: a NaN or huge product must
  // not reach the int conversion.
  double t = dom.m * shdcnt;
  int shade;
  // With 16 shades, m = 0.6 gives 9.6 and so shade 9, while m = 1 gives 16, which is limited to
  // 15. NaN falls into the first case.
  if (!(t > 0)) shade = 0;
  else if (t >= shdcnt) shade = shdcnt - 1;
  else shade = static_cast<int>(t);
  return {dom.cluster, shade};
}

bool rnd_ctxvalid(const RNDCTX *ctx) {
  const ATTSET *set = ctx->attset;
  if (!set || !ctx->ptlset || !ctx->ptltab) return false;
  // The indices are checked before the marks below are read through them.
  if (ctx->hatt < 0 || ctx->hatt >= set->cnt || ctx->vatt < 0 || ctx->vatt >= set->cnt) return false;
  const size_t n = static_cast<size_t>(ctx->ptltab->cnt), c = static_cast<size_t>(ctx->ptlset->clusters);
  return ctx->ptltab->cnt == ctx->ptlset->objects && ctx->dists.size() >= n + c && ctx->nbids.size() >= n &&
         ctx->shdcnt >= 1 && ctx->shdcnt <= 256 && set->atts[ctx->hatt]->mark >= 0 &&
         set->atts[ctx->vatt]->mark >= 0;
}

RNDPIX rnd_pixel(const RNDCTX *ctx, float hval, float vval) {
  assert(rnd_ctxvalid(ctx));
  ATT **atts = ctx->attset->atts;
  atts[ctx->hatt]->inst.f = hval;
  atts[ctx->vatt]->inst.f = vval;  // when both axes are one attribute, this one counts
  int n = ctx->ptltab->cnt;
  // The degrees share the buffer with the distances, starting right behind them, which is where
  // rnd_area picks them up.
  double *degs = ctx->dists.data() + n;
  // The null tuple stands for the attribute set's current values, written just above. This call
  // must precede ptl_exec, which turns the distances and ids into degrees.
  dv_fromtab(ctx->dists.data(), n, ctx->nbids.data(), ctx->nbcnt, ctx->ptltab, nullptr);
  ptl_exec(ctx->ptlset, ctx->dists.data(), ctx->nbids.data(), ctx->nbcnt, degs);
  return rnd_dominance(degs, ctx->ptlset->clusters, ctx->shdcnt);
}

RNDPIX rnd_pixelat(const RNDCTX *ctx, TUPLE *point, float hval, float vval) {
  // The column count covers both axis writes below, because rnd_ctxvalid keeps the axis indices
  // under attset->cnt.
  assert(rnd_ctxvalid(ctx) && point && !point->table && point->ncols >= ctx->attset->cnt);
  point->cols[ctx->hatt].f = hval;
  point->cols[ctx->vatt].f = vval;  // when both axes are one attribute, this one counts
  int n = ctx->ptltab->cnt;
  double *degs = ctx->dists.data() + n;
  dv_fromtab(ctx->dists.data(), n, ctx->nbids.data(), ctx->nbcnt, ctx->ptltab, point);
  ptl_exec(ctx->ptlset, ctx->dists.data(), ctx->nbids.data(), ctx->nbcnt, degs);
  return rnd_dominance(degs, ctx->ptlset->clusters, ctx->shdcnt);
}

void rnd_area(const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, RNDPIX *out, double *degs) {
  const int n = ctx->ptltab->cnt, c = ctx->ptlset->clusters;
  for (int py = a.y; py < a.y + a.h; py++) {
    float v = rnd_rowval(g, py);
    for (int px = a.x + a.w - 1; px >= a.x; px--) {
      // The index is relative to the area: with a.x = 10 and a.w = 4, column 13 of the second row
      // is entry 7.
      size_t at = static_cast<size_t>(py - a.y) * a.w + (px - a.x);
      out[at] = rnd_pixel(ctx, rnd_colval(g, px), v);
      // The copy has to be made before the next pixel, whose computation overwrites the same
      // buffer.
      if (degs) std::memcpy(degs + at * c, ctx->dists.data() + n, sizeof(double) * c);
    }
  }
}

void rnd_markers(const TABLE *table, const RNDAXES *ax, const RNDGEOM *g, int *xs, int *ys) {
  rnd_markers_of(table, ax, g, 0, table->cnt, xs, ys);
}

void rnd_markers_of(const TABLE *table, const RNDAXES *ax, const RNDGEOM *g, int j0, int j1, int *xs, int *ys) {
  assert(0 <= j0 && j0 <= j1 && j1 <= table->cnt);
  for (int j = j0; j < j1; j++) {
    const CELL *cols = table->tpls[j]->cols;
    double u = cols[ax->hatt].f, v = cols[ax->vatt].f;
    // Hidden is set first, so each early continue leaves the record hidden. Entries are indexed by
    // record number, not relative to j0, so pieces can fill the same arrays.
    xs[j] = RND_HIDDEN;
    ys[j] = 0;
    if (std::isnan(u) || std::isnan(v)) continue;
    // This inverts the column formula with raw values, not the normalised h0 and hs, as table
    // cells are compared with the raw axis here. Adding 0.5 before truncation picks the nearest
    // column: 25.7 becomes 26.
    int x = to_pixel((u - g->hmin) / g->sx + 0.5);
    int y = to_pixel((g->vmax - v) / g->sy + 0.5);
    if (x == RND_HIDDEN || y == RND_HIDDEN) continue;
    xs[j] = x;
    ys[j] = y;
  }
}

void rnd_edges(const DISTMAT *dm, int n, const int *xs, RNDEDGEFN fn, void *data) {
  rnd_edges_of(dm, n, xs, 0, n, fn, data);
}

void rnd_edges_of(const DISTMAT *dm, int n, const int *xs, int j0, int j1, RNDEDGEFN fn, void *data) {
  assert(0 <= j0 && j0 <= j1 && j1 <= n);
  bool lists = dm && dm->neighbours > 0;
  // Records run downwards, so pieces reproduce the whole sequence only when the piece with the
  // highest records is taken first.
  for (int j = j1 - 1; j >= j0; j--) {
    if (xs[j] == RND_HIDDEN) continue;
    if (lists) {
      if (j >= dm->tuples) continue;  // a matrix made for fewer records has no row for j
      int k = dm->neighbours < 0 ? -dm->neighbours : dm->neighbours;
      for (int i = k - 1; i >= 0; i--) {
        // Starting at -1 makes an entry that receives no id fail the test below.
        int t = -1;
        dm_getdist(dm, j, i, &t);
        if (t >= 0 && t < n && xs[t] != RND_HIDDEN) fn(j, t, data);
      }
    } else {
      // Three drawn records give the pairs (2, 1), (2, 0) and (1, 0).
      for (int t = j - 1; t >= 0; t--)
        if (xs[t] != RND_HIDDEN) fn(j, t, data);
    }
  }
}

namespace {

// Whether the pixel interval lo .. hi (inclusive, in 64 bits so that no
// end overflows) meets the area's from .. from + size - 1.
bool meets(long long lo, long long hi, int from, int size) {
  // An area from 10 of size 5 covers 10 .. 14, so 14 .. 20 meets it and 15 .. 20 does not.
  return size > 0 && lo <= static_cast<long long>(from) + size - 1 && hi >= from;
}

}  // namespace

bool rnd_clipline(int x0, int y0, int x1, int y1, int end[4]) {
  auto inside = [](int c) { return c >= RND_MIN16 && c <= RND_MAX16; };
  if (inside(x0) && inside(y0) && inside(x1) && inside(y1)) {
    end[0] = x0, end[1] = y0, end[2] = x1, end[3] = y1;
    return true;
  }
  // The parameter interval [t0, t1] of the line that meets every bound
  // p * t <= q.
  double t0 = 0, t1 = 1;
  // Narrows [t0, t1] by one edge. A negative p means the line enters there and may raise t0, a
  // positive p that it leaves and may lower t1. With p = 0 it runs parallel to the edge, and q
  // alone tells whether it is inside. False means nothing of the line is left.
  auto bound = [&t0, &t1](double p, double q) {
    if (p == 0) return q >= 0;
    double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  // The differences are taken in double because those of two ints can overflow.
  double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
  if (!bound(-dx, x0 - static_cast<double>(RND_MIN16)) || !bound(dx, RND_MAX16 - static_cast<double>(x0)) ||
      !bound(-dy, y0 - static_cast<double>(RND_MIN16)) || !bound(dy, RND_MAX16 - static_cast<double>(y0)))
    return false;
  // A line from (0, 0) to (65534, 0) is cut at t1 = 0.5 and ends at (32767, 0).
  end[0] = static_cast<int>(x0 + t0 * dx), end[1] = static_cast<int>(y0 + t0 * dy);
  end[2] = static_cast<int>(x0 + t1 * dx), end[3] = static_cast<int>(y0 + t1 * dy);
  return true;
}

bool rnd_markerbox(int x, int y, int size, int *bx, int *by, int *d) {
  long long dd = size > RND_MAX16 ? RND_MAX16 : size, half = dd / 2;
  long long cx = static_cast<long long>(x) - half, cy = static_cast<long long>(y) - half;
  // Only the corner is tested, so the box itself may extend past the range. A marker of size 7 at
  // (100, 50) has its corner at (97, 47).
  if (cx < RND_MIN16 || cx > RND_MAX16 || cy < RND_MIN16 || cy > RND_MAX16) return false;
  *bx = static_cast<int>(cx), *by = static_cast<int>(cy), *d = static_cast<int>(dd);
  return true;
}

bool rnd_marker_touches(const RNDRECT *r, int x, int y, int d) {
  long long bx = static_cast<long long>(x) - d / 2, by = static_cast<long long>(y) - d / 2;
  // For d = 7 at x = 100 the box starts at 97, the outline reaches 104, and the spare pixels make
  // the tested interval 96 .. 105.
  return meets(bx - 1, bx + d + 1, r->x, r->w) && meets(by - 1, by + d + 1, r->y, r->h);
}

bool rnd_line_touches(const RNDRECT *r, int x0, int y0, int x1, int y1) {
  auto lo = [](int a, int b) { return static_cast<long long>(a < b ? a : b) - 1; };
  auto hi = [](int a, int b) { return static_cast<long long>(a > b ? a : b) + 1; };
  // Testing the box and not the line itself errs towards true: a diagonal may pass the area by
  // while its box meets it.
  return meets(lo(x0, x1), hi(x0, x1), r->x, r->w) && meets(lo(y0, y1), hi(y0, y1), r->y, r->h);
}

double rnd_work(double pixels, int n, int nbcnt, int threads, double lines) {
  double per_pixel = nbcnt > 0 && nbcnt < n ? RND_SEARCH_TERMS : static_cast<double>(n);
  // Only the pixel work is divided among the threads. A million pixels over 10000 objects on 4
  // threads make 2.5e9 terms, and the lines are added in full.
  return pixels * per_pixel / (threads > 1 ? threads : 1) + lines * RND_LINE_TERMS;
}

double rnd_graph_lines(int n, int nbcnt) {
  if (n < 2) return 0;
  // Converted to double before multiplying, since the product can exceed the int range.
  if (nbcnt > 0 && nbcnt < n) return static_cast<double>(n) * nbcnt;
  return static_cast<double>(n) * (n - 1) / 2;
}

bool rnd_graph_fits(int n, const int *xs, int nbcnt, double *lines, double *most) {
  double drawn = 0;
  for (int j = 0; j < n; j++) drawn += xs[j] != RND_HIDDEN;
  // Whether lists are kept depends on all n records, while the lines counted are those of drawn
  // ones only.
  const double count = nbcnt > 0 && nbcnt < n ? drawn * nbcnt : drawn * (drawn - 1) / 2;
  const double budget = drawn > RND_GRAPH_BUDGET ? drawn : RND_GRAPH_BUDGET;
  if (lines) *lines = count < 0 ? 0 : count;
  // With 50000 drawn records the answer is 400, as 400 * 50000 just meets the budget of 2e7. With
  // none drawn the division is skipped.
  if (most) *most = drawn > 0 ? std::floor(budget / drawn) : budget;
  return count <= budget;
}
